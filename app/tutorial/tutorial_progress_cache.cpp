/*
 * Turns progress into JSON text for a file store and back, with one entry per user. load is
 * loadStored without the save time. Nothing here puts overlapping saves in order; the tracker does
 * that by running its writes through a chain.
 */
#include "app/tutorial/tutorial_progress_cache.h"

#include "platform/runtime/errors.h"
#include "platform/runtime/json.h"

namespace quorvel_app::tutorial {

TutorialProgressCache::TutorialProgressCache(offline::FileWorkspaceStore store) : _store(std::move(store)) {}

QString TutorialProgressCache::key(const QString& userId) {
    return QStringLiteral("tutorial_progress_") + userId;
}

QCoro::Task<> TutorialProgressCache::save(QString userId, TutorialProgress progress,
                                          std::optional<qint64> savedAtMicros) {
    // Without a save time the key is left out altogether, and newer then ranks the copy below one
    // that has a time.
    const rt::Map map = savedAtMicros ? tutorial_progress::storedMap(progress, *savedAtMicros) : progress.toMap();
    const QString text = rt::json::encodeText(map);
    QCoro::Task<> writing = _store.write(key(userId), text);
    co_await std::move(writing);
}

QCoro::Task<std::optional<TutorialProgress>> TutorialProgressCache::load(QString userId) {
    QCoro::Task<std::optional<StoredTutorialProgress>> reading = loadStored(std::move(userId));
    const std::optional<StoredTutorialProgress> stored = co_await std::move(reading);
    if (!stored) co_return std::nullopt;
    co_return stored->progress;
}

QCoro::Task<std::optional<StoredTutorialProgress>> TutorialProgressCache::loadStored(QString userId) {
    auto reading = _store.read(key(userId));
    const std::optional<QString> text = co_await std::move(reading);
    if (!text) co_return std::nullopt;
    rt::Value root;
    // Only the decoding is guarded: damaged text counts as no progress, while a failure of the
    // store's read above reaches the caller.
    try {
        root = rt::json::decodeText(*text);
    } catch (const rt::FormatException&) {
        co_return std::nullopt;
    }
    // Valid JSON of another kind, such as a list or a number, also counts as no progress.
    const rt::Map* map = root.ifMap();
    if (map == nullptr) co_return std::nullopt;
    co_return tutorial_progress::readStored(*map);
}

}  // namespace quorvel_app::tutorial

#include "app/tutorial/tutorial_progress_cache.h"

#include "platform/runtime/errors.h"
#include "platform/runtime/json.h"

TutorialProgressCache::TutorialProgressCache(FileWorkspaceStore store) : _store(std::move(store)) {}

QString TutorialProgressCache::_key(const QString& userId) {
    return QStringLiteral("tutorial_progress_") + userId;
}

QCoro::Task<> TutorialProgressCache::save(QString userId, TutorialProgress progress) {
    const QString text = rt::json::encodeText(progress.toMap());
    co_await _store.write(_key(userId), text);
}

QCoro::Task<std::optional<TutorialProgress>> TutorialProgressCache::load(QString userId) {
    const std::optional<QString> text = co_await _store.read(_key(userId));
    if (!text) co_return std::nullopt;
    rt::Value root;
    try {
        root = rt::json::decodeText(*text);
    } catch (const rt::FormatException&) {
        co_return std::nullopt;
    }
    const rt::Map* map = root.ifMap();
    if (map == nullptr) co_return std::nullopt;
    co_return TutorialProgress::fromStoredMap(*map);
}

#include "app/offline/queue_damage.h"

#include "app/model/count_text.h"
#include "platform/runtime/json.h"
#include "platform/runtime/value.h"

#include <QDir>

#include <algorithm>
#include <exception>

namespace quorvel_app::offline {

namespace {

const QString kLost = QStringLiteral("lost");
const QString kLostUncounted = QStringLiteral("lostUncounted");
const QString kKeptForReview = QStringLiteral("keptForReview");
const QString kKeptAt = QStringLiteral("keptAt");

int count(const rt::Map& map, const QString& key) {
    const auto* value = map.value(key).ifInt();
    return value ? int(std::clamp<qint64>(*value, 0, 1000000000)) : 0;
}

}  // namespace

rt::Map QueueDamageNotice::toMap() const {
    return rt::Map{
        {kLost, qint64(lost)},
        {kLostUncounted, lostUncounted},
        {kKeptForReview, qint64(keptForReview)},
        {kKeptAt, keptAt},
    };
}

QueueDamageNotice QueueDamageNotice::fromMap(const rt::Map& map) {
    QueueDamageNotice notice;
    notice.lost = count(map, kLost);
    notice.lostUncounted = map.value(kLostUncounted) == rt::Value(true);
    notice.keptForReview = count(map, kKeptForReview);
    if (const QString* path = map.value(kKeptAt).ifText()) notice.keptAt = *path;
    return notice;
}

const QList<QueueDamageNotice>& DamageNotices::of(const QString& queueKey) const {
    static const QList<QueueDamageNotice> none;
    return queueKey == _key ? _notices : none;
}

void DamageNotices::hold(const QString& queueKey, QList<QueueDamageNotice> notices) {
    if (queueKey == _key && notices == _notices) return;
    const bool told = !_notices.isEmpty() || !notices.isEmpty();
    _key = queueKey;
    _notices = std::move(notices);
    if (told) emit _signal.noticesChanged();
}

void DamageNotices::rebound() {
    if (!_notices.isEmpty()) emit _signal.noticesChanged();
}

QCoro::Task<> DamageNotices::write(FileWorkspaceStore& store, QString queueKey, QList<QueueDamageNotice> notices) {
    auto writing = store.writeBytes(queue_damage::noticesKey(queueKey), queue_damage::encodeNotices(notices));
    co_await std::move(writing);
}

QCoro::Task<std::optional<QString>> DamageNotices::afterRead(FileWorkspaceStore& store,
                                                             UnreadableQueueBackup& unreadable, QString queueKey,
                                                             QueueDamageNotice found,
                                                             QList<QueueDamageNotice> onFile) {
    const bool toTell = found.lost > 0 || found.lostUncounted || found.keptForReview > 0;
    auto keeping = unreadable.keepNow(store, queueKey);
    const std::optional<QString> keptAt = co_await std::move(keeping);
    const bool damaged = keptAt && toTell;
    if (damaged) {
        found.keptAt = *keptAt;
        onFile.append(found);
        auto writing = write(store, queueKey, onFile);
        co_await std::move(writing);
    }
    hold(queueKey, std::move(onFile));
    if (damaged) emit _signal.damageFound(found);
    co_return keptAt;
}

namespace queue_damage {

QByteArray encodeNotices(const QList<QueueDamageNotice>& notices) {
    rt::List list;
    for (const QueueDamageNotice& notice : notices) list.append(notice.toMap());
    return rt::json::encode(list);
}

QList<QueueDamageNotice> decodeNotices(const std::optional<QByteArray>& bytes) {
    QList<QueueDamageNotice> notices;
    if (!bytes) return notices;
    try {
        const rt::Value value = rt::json::decode(*bytes);
        const rt::List* list = value.ifList();
        if (!list) return notices;
        for (const rt::Value& item : *list)
            if (const rt::Map* map = item.ifMap()) notices.append(QueueDamageNotice::fromMap(*map));
    } catch (const std::exception&) {
        // A notices file that does not read tells nothing; the queue is unaffected.
    }
    return notices;
}

QString summary(const QueueDamageNotice& notice, const Noun& noun) {
    using count_text::countText;
    const QString queued = QStringLiteral("queued ");
    QString lost;
    if (notice.lost > 0)
        lost = countText(notice.lost, queued + noun.singular, queued + noun.plural) +
               QStringLiteral(" could not be read");
    else if (notice.lostUncounted)
        lost = QStringLiteral("Some ") + queued + noun.plural + QStringLiteral(" could not be read");
    if (notice.keptForReview <= 0) return lost + u'.';
    const bool one = notice.keptForReview == 1;
    if (lost.isEmpty())
        return countText(notice.keptForReview, queued + noun.singular, queued + noun.plural) +
               (one ? QStringLiteral(" was damaged and is kept for review.")
                    : QStringLiteral(" were damaged and are kept for review."));
    return lost + QStringLiteral(" and %1 %2 kept for review.").arg(notice.keptForReview).arg(one ? "was" : "were");
}

QString details(const QueueDamageNotice& notice, const Noun& noun) {
    QString text = summary(notice, noun);
    text += QStringLiteral(" A copy of the damaged queue file is kept at %1.").arg(QDir::toNativeSeparators(notice.keptAt));
    if (notice.keptForReview > 0)
        text += QStringLiteral(" Check what each %1 kept for review records, then press \"Send kept entries\" to send it.")
                    .arg(noun.singular);
    if (notice.lost > 0 || notice.lostUncounted)
        text += QStringLiteral(" Compare the copy with what was done on this computer and enter again any %1 that is "
                               "missing, or give the copy to the business owner.")
                    .arg(noun.singular);
    return text;
}

}  // namespace queue_damage

}  // namespace quorvel_app::offline

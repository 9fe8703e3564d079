/*
 * Carries the news of a damaged queue file from the read that found it to the sentences a cashier
 * sees. afterRead has the damaged content copied aside, appends the new notice to those on file,
 * stores the list through write and takes it into memory with hold, which raises noticesChanged.
 * markSent and acknowledge go the same way later: file first, then hold. Memory has room for one
 * key and one list, so notices answers for a single queue at a time. The free functions turn
 * notices into JSON bytes and back, count entries the queue's own counts miss, and build the
 * wording.
 */
#include "app/offline/queue_damage.h"

#include "app/model/count_text.h"
#include "platform/runtime/json.h"
#include "platform/runtime/logger.h"
#include "platform/runtime/value.h"

#include <QDir>

#include <algorithm>
#include <exception>

namespace quorvel_app::offline {

namespace {

// These strings are the keys in the stored notices file. fromMap reads a key it does not find as
// zero, false or empty, so renaming one would blank that part of notices already on disk.
const QString kLost = QStringLiteral("lost");
const QString kLostUncounted = QStringLiteral("lostUncounted");
const QString kKeptForReview = QStringLiteral("keptForReview");
const QString kKeptAt = QStringLiteral("keptAt");
const QString kKept = QStringLiteral("kept");
const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kSent = QStringLiteral("sent");

// A missing or non-integer value gives 0. The clamp works on 64 bits before the cast, so the
// narrowing to int cannot overflow: -5 becomes 0 and 5000000000 becomes 1000000000.
int count(const rt::Map& map, const QString& key) {
    const auto* value = map.value(key).ifInt();
    return value ? int(std::clamp<qint64>(*value, 0, 1000000000)) : 0;
}

}  // namespace

rt::Map QueueDamageNotice::toMap() const {
    rt::Map map{
        {kLost, qint64(lost)},
        {kLostUncounted, lostUncounted},
        {kKeptForReview, qint64(keptForReview)},
        {kKeptAt, keptAt},
    };
    if (!kept.isEmpty()) {
        rt::List list;
        for (const Kept& entry : kept) list.append(rt::Map{{kId, entry.id}, {kName, entry.name}, {kSent, entry.sent}});
        map.insert(kKept, list);
    }
    return map;
}

QueueDamageNotice QueueDamageNotice::fromMap(const rt::Map& map) {
    QueueDamageNotice notice;
    notice.lost = count(map, kLost);
    notice.lostUncounted = map.value(kLostUncounted) == rt::Value(true);
    notice.keptForReview = count(map, kKeptForReview);
    if (const QString* path = map.value(kKeptAt).ifText()) notice.keptAt = *path;
    if (const rt::List* list = map.value(kKept).ifList()) {
        for (const rt::Value& item : *list) {
            const rt::Map* entry = item.ifMap();
            const QString* id = entry ? entry->value(kId).ifText() : nullptr;
            // An entry without a text id is dropped, since markSent and uncountedEntries match by
            // id. keptForReview stays as stored, so it can be larger than the list.
            if (!id) continue;
            const QString* name = entry->value(kName).ifText();
            notice.kept.append({*id, name ? *name : QString(), entry->value(kSent) == rt::Value(true)});
        }
    }
    return notice;
}

// Counts down from keptForReview instead of counting unsent entries, so a notice without a list
// still reports its whole count: 3 kept and no list gives 3, 3 kept with one marked sent gives 2.
// The floor at 0 covers a stored count below the number of sent marks, such as 1 against 2.
int QueueDamageNotice::keptWaiting() const {
    const auto sent = std::count_if(kept.begin(), kept.end(), [](const Kept& entry) { return entry.sent; });
    return std::max(0, keptForReview - int(sent));
}

// The static empty list lets a foreign key get a reference too. A reference to the held list shows
// whatever hold puts there next, so a caller that needs the present state must copy it.
const QList<QueueDamageNotice>& QueueDamageKeeper::notices(const QString& queueKey) const {
    static const QList<QueueDamageNotice> none;
    return queueKey == _key ? _notices : none;
}

void QueueDamageKeeper::hold(const QString& queueKey, QList<QueueDamageNotice> notices) {
    if (queueKey == _key && notices == _notices) return;
    // Worked out before the assignments because it needs the old list: clearing the last notice
    // must still signal. Moving between two queues without notices changes the key silently.
    const bool told = !_notices.isEmpty() || !notices.isEmpty();
    _key = queueKey;
    _notices = std::move(notices);
    if (told) emit _signal.noticesChanged();
}

void QueueDamageKeeper::rebound() {
    if (!_notices.isEmpty()) emit _signal.noticesChanged();
}

// Stores the complete list, so callers pass the earlier notices along with a new one.
// Acknowledging writes an empty list in their place.
QCoro::Task<> QueueDamageKeeper::write(FileWorkspaceStore& store, QString queueKey, QList<QueueDamageNotice> notices) {
    auto writing = store.writeBytes(queue_damage::noticesKey(queueKey), queue_damage::encodeNotices(notices));
    co_await std::move(writing);
}

QCoro::Task<> QueueDamageKeeper::acknowledge(FileWorkspaceStore& store, QString queueKey) {
    auto writing = write(store, queueKey, {});
    co_await std::move(writing);
    // Reached when the write succeeded; an exception from it leaves the notices in memory, so they
    // stay on show.
    hold(queueKey, {});
}

QCoro::Task<> QueueDamageKeeper::markSent(FileWorkspaceStore& store, QString queueKey, QSet<QString> ids) {
    if (queueKey != _key || ids.isEmpty()) co_return;
    // The marks go on a copy. Set in _notices itself, they would make hold find no difference and
    // return without a signal.
    QList<QueueDamageNotice> next = _notices;
    bool changed = false;
    for (QueueDamageNotice& notice : next) {
        for (QueueDamageNotice::Kept& kept : notice.kept) {
            // Entries marked earlier are passed over, so repeating a call with the same ids ends
            // without another write.
            if (kept.sent || !ids.contains(kept.id)) continue;
            kept.sent = true;
            changed = true;
        }
    }
    if (!changed) co_return;
    try {
        // write takes its list by value, so next is still whole for the hold below, which also
        // runs after a logged failure.
        auto writing = write(store, queueKey, next);
        co_await std::move(writing);
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("note the sent entries in a queue's damage notices"), error);
    }
    hold(queueKey, std::move(next));
}

QCoro::Task<std::optional<QString>> QueueDamageKeeper::afterRead(FileWorkspaceStore& store, QString queueKey,
                                                                 QueueDamageNotice found,
                                                                 QList<QueueDamageNotice> onFile) {
    // A read can note a file for keeping with all three of these at zero, for example when a
    // removal record does not decode. keepNow still makes the copy then, but no notice is added.
    const bool toTell = found.lost > 0 || found.lostUncounted || found.keptForReview > 0;
    auto keeping = _unreadable.keepNow(store, queueKey);
    const std::optional<QString> keptAt = co_await std::move(keeping);
    const bool damaged = keptAt && toTell;
    if (damaged) {
        found.keptAt = *keptAt;
        onFile.append(found);
        // A failed write leaves by exception before hold and damageFound. Once written, the list
        // is held before damageFound goes out, so a listener that asks notices() finds the new one
        // there.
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

// Lost 2 with kept entries a and b, while counted holds a, gives 2 + 0 + 1 = 3. The sent mark
// plays no part: a sent entry whose id is no longer in counted adds one until its notice is
// acknowledged.
int uncountedEntries(const QList<QueueDamageNotice>& notices, const QSet<QString>& counted) {
    int entries = 0;
    for (const QueueDamageNotice& notice : notices) {
        entries += notice.lost > 0 ? notice.lost : notice.lostUncounted ? 1 : 0;
        // Without a list there are no ids to look up in counted, so the stored number goes in
        // whole.
        if (notice.kept.isEmpty()) {
            entries += notice.keptForReview;
            continue;
        }
        for (const QueueDamageNotice::Kept& kept : notice.kept) entries += counted.contains(kept.id) ? 0 : 1;
    }
    return entries;
}

namespace {

// " (receipt A-1)", " (receipts A-1, B-2)": the kept entries that were sent,
// or those still kept, by their names; empty when none has a name.
QString keptNames(const QueueDamageNotice& notice, const Noun& noun, bool sent) {
    QStringList names;
    for (const QueueDamageNotice::Kept& kept : notice.kept)
        if (kept.sent == sent && !kept.name.isEmpty()) names.append(kept.name);
    // The noun follows the number of names found, not of entries: three kept entries with one name
    // among them still give the singular.
    if (names.isEmpty() || noun.nameSingular.isEmpty()) return {};
    // Both values go in through one arg call, so a name that itself contains "%2" is not filled in
    // again.
    return QStringLiteral(" (%1 %2)").arg(names.size() == 1 ? noun.nameSingular : noun.namePlural, names.join(u", "));
}

}  // namespace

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
    const int waiting = notice.keptWaiting();
    // Taken as the remainder, so both parts add up to keptForReview: 3 kept with one marked sent
    // gives waiting 2 and sent 1.
    const int sent = notice.keptForReview - waiting;
    const QString waitingNames = keptNames(notice, noun, false);
    const QString sentNames = keptNames(notice, noun, true);
    if (waiting > 0 && sent > 0) {
        // Some sent since, some still kept.
        const QString kept = QStringLiteral("%1 %2 kept for review%3 and %4 %5 sent%6.")
                                 .arg(QString::number(waiting), waiting == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                                      waitingNames, QString::number(sent),
                                      sent == 1 ? QStringLiteral("was") : QStringLiteral("were"), sentNames);
        // The fixed plural "were" fits because both parts are at least 1 here, which makes
        // keptForReview 2 or more.
        if (lost.isEmpty())
            return countText(notice.keptForReview, queued + noun.singular, queued + noun.plural) +
                   QStringLiteral(" were damaged: ") + kept;
        return lost + QStringLiteral("; ") + kept;
    }
    // The mixed case has returned, so from here the kept entries are either all waiting or all
    // sent, and one of the two name lists is enough.
    if (lost.isEmpty()) {
        const QString head = countText(notice.keptForReview, queued + noun.singular, queued + noun.plural);
        if (sent > 0)
            return head + (one ? QStringLiteral(" was damaged, kept for review and sent")
                               : QStringLiteral(" were damaged, kept for review and sent")) +
                   sentNames + u'.';
        return head + (one ? QStringLiteral(" was damaged and is kept for review")
                           : QStringLiteral(" were damaged and are kept for review")) +
               waitingNames + u'.';
    }
    // With 2 lost and 1 kept that has since gone: "2 queued sales could not be read and 1 was kept
    // for review and sent (receipt A-1)."
    return lost + QStringLiteral(" and %1 %2 kept for review%3%4.")
                      .arg(QString::number(notice.keptForReview), one ? QStringLiteral("was") : QStringLiteral("were"),
                           sent > 0 ? QStringLiteral(" and sent") : QString(), sent > 0 ? sentNames : waitingNames);
}

QString details(const QueueDamageNotice& notice, const Noun& noun) {
    QString text = summary(notice, noun);
    // Every added sentence is filled in before it is appended, so a percent sign in the path is
    // not taken for a placeholder by a later arg.
    text += QStringLiteral(" A copy of the damaged queue file is kept at %1.").arg(QDir::toNativeSeparators(notice.keptAt));
    if (notice.keptWaiting() > 0)
        text += QStringLiteral(" Each %1 kept for review is shown below with what its record reads: \"Send kept "
                               "entries\" sends this device's own copy of it where the device holds one, and any "
                               "other once you have ticked that you checked it.")
                    .arg(noun.singular);
    if (notice.lost > 0 || notice.lostUncounted)
        text += QStringLiteral(" Compare the copy with what was done on this computer and enter again any %1 that is "
                               "missing, or give the copy to the business owner.")
                    .arg(noun.singular);
    return text;
}

}  // namespace queue_damage

}  // namespace quorvel_app::offline

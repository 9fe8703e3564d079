/*
 * Keeps running totals of the entries still owed to the cloud, moved by one entry at a time. The
 * entry's state picks which totals move, so a changed entry must be counted out with its old tally
 * before the new one is counted in.
 */
#include "app/offline/outbox_counts.h"

namespace quorvel_app::offline {

void OutboxCounts::add(const EntryTally& entry, int sign) {
    if (entry.state == EntryTally::State::done) return;
    const bool in = sign > 0;
    if (!entry.id.isEmpty()) {
        if (in)
            unconfirmedIds.insert(entry.id);
        else
            unconfirmedIds.remove(entry.id);
    }
    if (entry.state == EntryTally::State::refused) {
        refused += sign;
        if (entry.id.isEmpty()) return;
        if (in)
            refusedIds.insert(entry.id);
        else
            refusedIds.remove(entry.id);
        if (!entry.kept) return;
        if (in)
            keptIds.insert(entry.id);
        else
            keptIds.remove(entry.id);
        return;
    }
    waiting += sign;
    int& ofBusiness = waitingByBusiness[entry.businessId];
    ofBusiness += sign;
    // Zero counts are dropped, so that equal contents compare equal whatever came and went before.
    if (ofBusiness <= 0) waitingByBusiness.remove(entry.businessId);
    if (entry.tags.isEmpty()) return;
    QHash<QString, int>& tags = waitingTags[entry.businessId];
    // The set makes a tag listed twice in one entry count once, both in and out.
    for (const QString& tag : QSet<QString>(entry.tags.begin(), entry.tags.end())) {
        int& count = tags[tag];
        count += sign;
        if (count <= 0) tags.remove(tag);
    }
    // The lookup above creates a missing business, so an emptied one is removed again.
    if (tags.isEmpty()) waitingTags.remove(entry.businessId);
}

QSet<QString> OutboxCounts::waitingTagsOf(const QString& businessId) const {
    QSet<QString> tags;
    const auto found = waitingTags.constFind(businessId);
    if (found == waitingTags.cend()) return tags;
    for (auto it = found->cbegin(); it != found->cend(); ++it) tags.insert(it.key());
    return tags;
}

}  // namespace quorvel_app::offline

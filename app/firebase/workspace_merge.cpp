/*
 * Settles which copy of a business survives when cached and cloud versions meet, working on plain
 * workspace maps. The comparisons first reduce a map to the keys that count, through comparable or
 * businessCore, and then compare normalized content hashes. The merge builds on them: it looks for
 * a conflict in the cached businesses before it takes any of them over. It expects cloud maps that
 * overlayChildChanges has already gone over; otherwise a change still waiting in the queue would
 * look like a difference between the two sides.
 */
#include "app/firebase/workspace_merge.h"

#include "app/model/business_content_hash.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace quorvel_app::firebase {

namespace workspace_merge {
namespace {

using firestore_business_repository::normalizedBusinessChildId;
using firestore_business_repository::normalizedBusinessContentHash;
using firestore_business_repository::normalizedListItemHash;

// Gives 0 for a missing or non-numeric value and cuts a double towards zero, so 7.9 counts as 7.
// NaN and infinity are ruled out first because casting them to an integer is undefined.
qint64 wholeNumber(const rt::Value& value) {
    if (const auto* i = value.ifInt()) return *i;
    if (const auto* d = value.ifDouble(); d && std::isfinite(*d)) return static_cast<qint64>(*d);
    return 0;
}

// A missing id and one that is not text both come back empty, so callers that must tell them from
// an empty text id test isText() themselves.
QString idOf(const rt::Map& map) {
    const QString* id = map.value(QStringLiteral("id")).ifText();
    return id ? *id : QString();
}

// Keys that only say how a copy is synchronised, never what it holds.
const QStringList& syncKeys() {
    static const QStringList keys{QStringLiteral("_revision"), QStringLiteral("_clientUpdatedAt"),
                                  QStringLiteral("_schemaVersion"), QStringLiteral("_catalogSyncCursor"),
                                  QStringLiteral("ownerId")};
    return keys;
}

// Fields of list records that the cloud processing writes after a sale or a
// stock command; a difference there is not an edit of another terminal.
const QHash<QString, QStringList>& processedRecordKeys() {
    // Keyed by the workspace field that holds the list. A field without an entry yields an empty
    // list in sortedByHash, so its records are compared whole.
    static const QHash<QString, QStringList> keys{
        {QStringLiteral("products"),
         {QStringLiteral("stockQuantity"), QStringLiteral("warehouseQuantity"), QStringLiteral("costLayers")}},
        {QStringLiteral("purchaseOrders"), {QStringLiteral("receipts"), QStringLiteral("status")}},
    };
    return keys;
}

// Puts a list in an order that depends only on its content. The processed fields go before the
// hash is taken: two copies of a product that differ only in stockQuantity, 5 against 3, get the
// same hash and the same place.
rt::List sortedByHash(const QString& field, const rt::List& list) {
    const QStringList dropped = processedRecordKeys().value(field);
    std::vector<std::pair<QString, rt::Value>> items;
    items.reserve(static_cast<size_t>(list.size()));
    for (const rt::Value& item : list) {
        rt::Value copy = item;
        if (!dropped.isEmpty() && copy.isMap()) {
            for (const QString& key : dropped) copy.asMap().remove(key);
        }
        // The hash is complete before the pair takes over the contents of `copy`, since std::move
        // by itself moves nothing.
        items.emplace_back(normalizedListItemHash(copy), std::move(copy));
    }
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    rt::List sorted;
    sorted.reserve(list.size());
    for (auto& [hash, item] : items) sorted.append(std::move(item));
    return sorted;
}

// Only lists directly under the workspace are reordered here; a list nested inside a record is
// handed to the hash as it stands.
rt::Map comparable(const rt::Map& workspace) {
    rt::Map result;
    result.reserve(workspace.size());
    for (const auto& [key, value] : workspace) {
        if (syncKeys().contains(key) || key == u"recentSales" || key == u"auditLog") continue;
        if (const rt::List* list = value.ifList()) {
            result.insert(key, sortedByHash(key, *list));
        } else {
            result.insert(key, value);
        }
    }
    return result;
}

}  // namespace

// Strictly greater: cloud 5 against cached 4 is newer, 5 against 5 is not, and a cloud copy
// without a revision does not beat a cached one at 0.
bool cloudBusinessIsNewer(const rt::Map& cloud, const rt::Map& cached) {
    return wholeNumber(cloud.value(QStringLiteral("_revision"))) > wholeNumber(cached.value(QStringLiteral("_revision")));
}

bool businessWorkspacesMeaningfullyDiffer(const rt::Map& a, const rt::Map& b) {
    return normalizedBusinessContentHash(comparable(a)) != normalizedBusinessContentHash(comparable(b));
}

rt::Map businessCore(const rt::Map& workspace) {
    rt::Map core;
    core.reserve(workspace.size());
    // A workspace without a category counts as not a service: it keeps salesModel and
    // businessIndustry and loses serviceType.
    const bool service = workspace.value(QStringLiteral("businessCategory")) == rt::Value(QStringLiteral("service"));
    for (const auto& [key, value] : workspace) {
        if (syncKeys().contains(key) || firestore_business_repository::isChildField(key)) continue;
        if (service && (key == u"salesModel" || key == u"businessIndustry")) continue;
        if (!service && key == u"serviceType") continue;
        core.insert(key, value);
    }
    return core;
}

// Child lists play no part here, so two workspaces that differ only in a child field count as
// equal.
bool businessWorkspaceCoresMeaningfullyDiffer(const rt::Map& a, const rt::Map& b) {
    return normalizedBusinessContentHash(businessCore(a)) != normalizedBusinessContentHash(businessCore(b));
}

// Changes apply in queue order, so the last one for a child decides: a record set and then deleted
// ends up absent. A changed record moves to the end of its list, which the later comparison does
// not mind because it sorts lists by hash.
QList<rt::Map> overlayChildChanges(QList<rt::Map> maps, const QList<offline::PendingBusinessChildMutation>& changes) {
    QHash<QString, qsizetype> positions;
    for (qsizetype i = 0; i < maps.size(); ++i) {
        const QString id = idOf(maps[i]);
        // With duplicate ids the first map receives the changes and the later ones stay as they
        // are.
        if (!id.isEmpty() && !positions.contains(id)) positions.insert(id, i);
    }
    for (const offline::PendingBusinessChildMutation& change : changes) {
        const auto found = positions.constFind(change.businessId);
        if (found == positions.cend()) continue;
        rt::Map& map = maps[*found];
        // A field that is missing or not a list starts out empty, so a change can create it; a
        // deletion then leaves an empty list.
        rt::List kept;
        if (const rt::List* list = map.value(change.field).ifList()) {
            kept.reserve(list->size() + 1);
            for (const rt::Value& item : *list) {
                const rt::Map* record = item.ifMap();
                if (!record) continue;
                // Each record with this child id is dropped, so duplicates shrink to the single
                // copy appended below.
                if (normalizedBusinessChildId(change.field, *record, 0) == change.childId) continue;
                kept.append(*record);
            }
        }
        if (!change.isDelete) kept.append(change.value);
        map.insert(change.field, std::move(kept));
    }
    return maps;
}

SignInMerge mergeWithPendingCache(const QList<rt::Map>& cloud, const QList<rt::Map>& cached) {
    // The pointers lead into the argument lists, which must stay unchanged while the merge runs.
    // For a repeated id the last map wins, though it is placed where the id first appears.
    QHash<QString, const rt::Map*> cloudById;
    QHash<QString, const rt::Map*> cachedById;
    for (const rt::Map& map : cloud)
        if (map.value(QStringLiteral("id")).isText()) cloudById.insert(idOf(map), &map);
    for (const rt::Map& map : cached)
        if (map.value(QStringLiteral("id")).isText()) cachedById.insert(idOf(map), &map);

    SignInMerge merge;
    // This pass finishes before anything is merged, so a conflict returns with `merged` and
    // `uploadIds` still empty. The revision test comes first and spares hashing both workspaces
    // when the cloud is not newer.
    for (auto it = cachedById.cbegin(); it != cachedById.cend(); ++it) {
        const rt::Map* remote = cloudById.value(it.key());
        if (remote && cloudBusinessIsNewer(*remote, **it) && businessWorkspacesMeaningfullyDiffer(**it, *remote)) {
            merge.conflict = true;
            return merge;
        }
    }
    QSet<QString> taken;
    const auto take = [&](const QString& id) {
        if (taken.contains(id)) return;
        taken.insert(id);
        const rt::Map* remote = cloudById.value(id);
        const rt::Map* local = cachedById.value(id);
        // Each id passed in comes from one of the two lists, so without a local copy `remote`
        // cannot be null.
        if (!local) {
            merge.merged.append(*remote);
        } else if (remote && cloudBusinessIsNewer(*remote, *local)) {
            // Newer in the cloud but the same content: the cloud copy carries
            // the later revision and what other terminals sold meanwhile.
            merge.merged.append(*remote);
        } else {
            // Reached when the revisions are equal, the cached one is higher, or the cloud lacks
            // the business. Cloud 4 against cached 4 keeps the cached copy and queues its core for
            // upload, even if nothing in it was edited.
            merge.merged.append(*local);
            merge.uploadIds.append(id);
        }
    };
    // The cloud's pass runs first to fix the order: cloud B, A and cached A, C give B, A, C.
    for (const rt::Map& map : cloud)
        if (map.value(QStringLiteral("id")).isText()) take(idOf(map));
    for (const rt::Map& map : cached)
        if (map.value(QStringLiteral("id")).isText()) take(idOf(map));
    return merge;
}

// Unknown or empty values fall to the last label of their group: any service type but "spa" is the
// other service business, any other sales model is retail and wholesale.
QString legacyBusinessTypeLabel(const QString& category, const QString& salesModel, const QString& serviceType) {
    if (category == u"service") {
        return serviceType == u"spa" ? QStringLiteral("Spa") : QStringLiteral("Other service business");
    }
    if (salesModel == u"retail_only") return QStringLiteral("Retail only");
    if (salesModel == u"wholesale_only") return QStringLiteral("Wholesale only");
    return QStringLiteral("Retail and wholesale");
}

// Only the version number is raised, no other field is converted: 1 becomes 2, while 3 stays 3.
bool upgradeWorkspaceVersionIfNeeded(QList<BusinessWorkspace>& workspaces) {
    bool changed = false;
    for (BusinessWorkspace& workspace : workspaces) {
        if (workspace.dataVersion < 2) {
            workspace.dataVersion = 2;
            changed = true;
        }
    }
    return changed;
}

}  // namespace workspace_merge

}  // namespace quorvel_app::firebase

#include "platform/cloud_sdk/access_rules.h"

#include "platform/cloud_sdk/value_order.h"

#include <QStringList>

namespace cloud_sdk::detail {

const QString AccessRules::kRefused = QStringLiteral("Missing or insufficient permissions.");

namespace {

// How the owner and the members may write a business collection's documents.
enum class Writes {
    Freely,       // records the terminals keep
    SaleChanges,  // a sale the processing wrote: only its returns and later payments change
    CreateOnly,   // submitted work: written once, answered by the processing
    Nobody,       // what the processing alone writes
};

struct CollectionRule {
    const char* collection;
    Writes writes;
};

// The collections below businesses/{b}.
constexpr CollectionRule kBusinessCollections[] = {
    {"products", Writes::Freely},          {"suppliers", Writes::Freely},
    {"purchaseOrders", Writes::Freely},    {"stockTransfers", Writes::Freely},
    {"stockDispositions", Writes::Freely}, {"stockCounts", Writes::Freely},
    {"customers", Writes::Freely},         {"expenses", Writes::Freely},
    {"ownerWithdrawals", Writes::Freely},  {"spaServices", Writes::Freely},
    {"spaStaff", Writes::Freely},          {"spaResources", Writes::Freely},
    {"spaAppointments", Writes::Freely},   {"productDeletions", Writes::Freely},
    {"sales", Writes::SaleChanges},        {"saleSubmissions", Writes::CreateOnly},
    {"inventoryCommands", Writes::CreateOnly}, {"catalogImports", Writes::CreateOnly},
    {"auditEntries", Writes::Nobody},      {"inventoryMovements", Writes::Nobody},
    {"dailySummaries", Writes::Nobody},    {"summaries", Writes::Nobody},
};

// What a return or a later payment changes in a sale.
const QStringList kSaleChangeKeys{QStringLiteral("returns"), QStringLiteral("creditPayments")};

// A business's settings: only its owner and a Manager change them.
const QStringList kSettingsKeys{
    QStringLiteral("name"),         QStringLiteral("address"),          QStringLiteral("phone"),
    QStringLiteral("location"),     QStringLiteral("timeZone"),         QStringLiteral("currency"),
    QStringLiteral("businessType"), QStringLiteral("businessCategory"), QStringLiteral("salesModel"),
    QStringLiteral("businessIndustry"), QStringLiteral("serviceType"),  QStringLiteral("taxRates"),
    QStringLiteral("logoBase64"),   QStringLiteral("logoName"),
};

const QString kBusinesses = QStringLiteral("businesses");
const QString kMembers = QStringLiteral("business_members");
const QString kBookingProfiles = QStringLiteral("publicBookingProfiles");
const QString kPreferences = QStringLiteral("user_preferences");
const QString kOwnerId = QStringLiteral("ownerId");

// The rule of a business collection; none for a collection the project does not know.
std::optional<Writes> collectionWrites(const QStringList& segments) {
    // businesses/{b}/{collection}, or businesses/{b}/catalogImports/{job}/chunks
    if (segments.size() == 5 && segments[2] == QLatin1String("catalogImports") &&
        segments[4] == QLatin1String("chunks"))
        return Writes::CreateOnly;
    if (segments.size() != 3) return std::nullopt;
    for (const CollectionRule& rule : kBusinessCollections)
        if (segments[2] == QLatin1String(rule.collection)) return rule.writes;
    return std::nullopt;
}

const FieldValue* fieldOf(const MapFieldValue& map, const QString& key) {
    const auto it = map.find(key);
    return it == map.end() || it->second.isNull() ? nullptr : &it->second;
}

QString textOf(const std::optional<MapFieldValue>& document, const QString& key) {
    if (!document) return {};
    const FieldValue* value = fieldOf(*document, key);
    return value && value->isString() ? value->asString() : QString();
}

bool sameField(const MapFieldValue& a, const MapFieldValue& b, const QString& key) {
    const auto x = a.find(key);
    const auto y = b.find(key);
    if (x == a.end() || y == b.end()) return x == a.end() && y == b.end();
    return valuesEqual(x->second, y->second);
}

// Whether the two versions differ in `keys` at most.
bool differsOnlyIn(const MapFieldValue& before, const MapFieldValue& after, const QStringList& keys) {
    for (const MapFieldValue* side : {&before, &after})
        for (const auto& [key, value] : *side)
            if (!keys.contains(key) && !sameField(before, after, key)) return false;
    return true;
}

// A filter that holds only documents whose ownerId is `uid`, at the top or in an AND.
bool requiresOwner(const FilterSpec& filter, const QString& uid) {
    if (filter.kind == FilterSpec::Kind::And) {
        for (const FilterPtr& child : filter.children)
            if (requiresOwner(*child, uid)) return true;
        return false;
    }
    return filter.kind == FilterSpec::Kind::Field && filter.op == Operator::Equal &&
           filter.field == FieldPath{kOwnerId} && filter.value.isString() && filter.value.asString() == uid;
}

}  // namespace

bool isActiveMembership(const MapFieldValue& membership, const QString& ownerId, const QString& businessId) {
    if (const FieldValue* active = fieldOf(membership, QStringLiteral("active"));
        active && !(active->isBool() && active->asBool()))
        return false;
    const FieldValue* owner = fieldOf(membership, kOwnerId);
    if (!owner || !owner->isString() || owner->asString() != ownerId) return false;
    if (const FieldValue* ids = fieldOf(membership, QStringLiteral("businessIds"))) {
        if (!ids->isArray()) return false;
        for (const FieldValue& id : ids->asArray())
            if (id.isString() && id.asString() == businessId) return true;
        return false;
    }
    const FieldValue* id = fieldOf(membership, QStringLiteral("businessId"));
    return id && id->isString() && id->asString() == businessId;
}

AccessRules::AccessRules(Requester requester, RuleDocuments& documents)
    : _requester(std::move(requester)), _documents(documents) {}

AccessRules::BusinessAccess AccessRules::accessTo(const QString& businessId) {
    if (const auto known = _businesses.constFind(businessId); known != _businesses.cend()) return *known;
    BusinessAccess access;
    const std::optional<MapFieldValue> core = _documents.after(kBusinesses + QLatin1Char('/') + businessId);
    const QString owner = textOf(core, kOwnerId);
    const QString& uid = _requester.uid;
    access.exists = core.has_value();
    if (!owner.isEmpty() && owner == uid) {
        access.owner = true;
    } else if (!owner.isEmpty() && !uid.contains(QLatin1Char('/'))) {
        const std::optional<MapFieldValue> membership = _documents.after(kMembers + QLatin1Char('/') + uid);
        access.member = membership && isActiveMembership(*membership, owner, businessId);
        access.manager = access.member && textOf(membership, QStringLiteral("role")) == QLatin1String("Manager");
    }
    _businesses.insert(businessId, access);
    return access;
}

bool AccessRules::isOwnerFilter(const QuerySpec& query) const {
    for (const FilterPtr& filter : query.filters)
        if (requiresOwner(*filter, _requester.uid)) return true;
    return false;
}

QString AccessRules::readRefusal(const QString& documentPath) {
    if (_requester.service) return {};
    const QStringList segments = documentPath.split(QLatin1Char('/'));
    const QString& top = segments.front();
    if (segments.size() == 2 && top == kBookingProfiles) return {};
    if (_requester.uid.isEmpty()) return kRefused;
    if (top == kBusinesses) {
        const BusinessAccess access = accessTo(segments[1]);
        if (segments.size() == 2) return !access.exists || access.owner || access.member ? QString() : kRefused;
        if (!collectionWrites(segments.mid(0, segments.size() - 1))) return kRefused;
        return access.owner || access.member ? QString() : kRefused;
    }
    if (segments.size() != 2) return kRefused;
    if (top == kMembers) {
        if (segments[1] == _requester.uid) return {};
        const std::optional<MapFieldValue> membership = _documents.before(documentPath);
        return !membership || textOf(membership, kOwnerId) == _requester.uid ? QString() : kRefused;
    }
    if (top == kPreferences) return segments[1] == _requester.uid ? QString() : kRefused;
    return kRefused;
}

QString AccessRules::queryRefusal(const QuerySpec& query) {
    if (_requester.service) return {};
    if (query.collectionGroup) return kRefused;
    const QStringList segments = query.path.split(QLatin1Char('/'));
    if (segments.size() == 1 && segments.front() == kBookingProfiles) return {};
    if (_requester.uid.isEmpty()) return kRefused;
    if (segments.size() == 1)
        return (segments.front() == kBusinesses || segments.front() == kMembers) && isOwnerFilter(query) ? QString()
                                                                                                        : kRefused;
    if (segments.front() != kBusinesses || !collectionWrites(segments)) return kRefused;
    const BusinessAccess access = accessTo(segments[1]);
    return access.owner || access.member ? QString() : kRefused;
}

QString AccessRules::writeRefusal(const QString& documentPath) {
    if (_requester.service) return {};
    if (_requester.uid.isEmpty()) return kRefused;
    const QStringList segments = documentPath.split(QLatin1Char('/'));
    const QString& top = segments.front();
    if (top == kBusinesses) {
        if (segments.size() == 2) return coreWriteRefusal(segments[1]);
        const std::optional<Writes> writes = collectionWrites(segments.mid(0, segments.size() - 1));
        const BusinessAccess access = accessTo(segments[1]);
        if (!writes || !(access.owner || access.member)) return kRefused;
        switch (*writes) {
        case Writes::Freely: return {};
        case Writes::Nobody: return kRefused;
        case Writes::CreateOnly:
            return !_documents.before(documentPath) && _documents.after(documentPath) ? QString() : kRefused;
        case Writes::SaleChanges: {
            const std::optional<MapFieldValue> before = _documents.before(documentPath);
            const std::optional<MapFieldValue> after = _documents.after(documentPath);
            return before && after && differsOnlyIn(*before, *after, kSaleChangeKeys) ? QString() : kRefused;
        }
        }
        return kRefused;
    }
    if (segments.size() != 2) return kRefused;
    if (top == kMembers) return membershipWriteRefusal(segments[1]);
    if (top == kBookingProfiles) {
        const BusinessAccess access = accessTo(segments[1]);
        return access.owner || access.member ? QString() : kRefused;
    }
    if (top == kPreferences) return segments[1] == _requester.uid ? QString() : kRefused;
    return kRefused;
}

QString AccessRules::coreWriteRefusal(const QString& businessId) {
    const QString path = kBusinesses + QLatin1Char('/') + businessId;
    const std::optional<MapFieldValue> before = _documents.before(path);
    const std::optional<MapFieldValue> after = _documents.after(path);
    const QString& uid = _requester.uid;
    if (!before) return after && textOf(after, kOwnerId) == uid ? QString() : kRefused;
    const QString owner = textOf(before, kOwnerId);
    if (!after) return owner == uid ? QString() : kRefused;
    if (owner.isEmpty() || textOf(after, kOwnerId) != owner) return kRefused;
    if (owner == uid) return {};
    const BusinessAccess access = accessTo(businessId);
    if (!access.member) return kRefused;
    if (!access.manager)
        for (const QString& key : kSettingsKeys)
            if (!sameField(*before, *after, key)) return kRefused;
    return {};
}

QString AccessRules::membershipWriteRefusal(const QString& memberId) {
    const QString& uid = _requester.uid;
    if (memberId == uid) return kRefused;
    const QString path = kMembers + QLatin1Char('/') + memberId;
    const std::optional<MapFieldValue> before = _documents.before(path);
    const std::optional<MapFieldValue> after = _documents.after(path);
    if (before && textOf(before, kOwnerId) != uid) return kRefused;
    if (after && textOf(after, kOwnerId) != uid) return kRefused;
    // Staff get new accounts; an owner's account never becomes someone's staff.
    if (!before && after && _documents.ownsBusiness(memberId)) return kRefused;
    return {};
}

}  // namespace cloud_sdk::detail

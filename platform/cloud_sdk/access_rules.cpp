#include "platform/cloud_sdk/access_rules.h"

#include "platform/cloud_sdk/value_order.h"
#include "platform/runtime/money.h"

#include <QStringList>

#include <cmath>

namespace cloud_sdk::detail {

const QString AccessRules::kRefused = QStringLiteral("Missing or insufficient permissions.");

namespace {

// How a business collection's documents are written.
enum class Writes {
    Freely,       // records the terminals keep
    SaleChanges,  // a sale the processing wrote: only its returns and later payments change
    CreateOnly,   // submitted work: written once, answered by the processing
    Nobody,       // what the processing alone writes
};

struct CollectionRule {
    const char* collection;
    Writes writes;
    // Who of the staff writes a record of the list: the holders of one of these
    // permissions, the pages that change it. Submitted work is checked by its kind.
    const char* permissions;
};

// The collections below businesses/{b}.
constexpr CollectionRule kBusinessCollections[] = {
    {"products", Writes::Freely, "products inventory"},
    {"productDeletions", Writes::Freely, "products"},
    {"suppliers", Writes::Freely, "suppliers purchases"},
    {"purchaseOrders", Writes::Freely, "purchases"},
    {"stockTransfers", Writes::Nobody, ""},
    {"stockDispositions", Writes::Freely, "inventory"},
    {"stockCounts", Writes::Freely, "inventory"},
    {"customers", Writes::Freely, "customers pointOfSale"},
    {"expenses", Writes::Freely, "expenses"},
    {"ownerWithdrawals", Writes::Freely, "expenses"},
    {"spaServices", Writes::Freely, "services"},
    {"spaStaff", Writes::Freely, "spaStaff"},
    {"spaResources", Writes::Freely, "resources"},
    {"spaAppointments", Writes::Freely, "appointments calendar checkout"},
    {"sales", Writes::SaleChanges, ""},
    {"saleSubmissions", Writes::CreateOnly, ""},
    {"inventoryCommands", Writes::CreateOnly, ""},
    {"catalogImports", Writes::CreateOnly, ""},
    {"auditEntries", Writes::Nobody, ""},
    {"inventoryMovements", Writes::Nobody, ""},
    {"dailySummaries", Writes::Nobody, ""},
    {"summaries", Writes::Nobody, ""},
};

// The pages that share the booking link: the appointment pages.
constexpr const char* kBookingLinkPermissions = "appointments calendar checkout";

// What a return or a later payment changes in a sale.
const QString kReturns = QStringLiteral("returns");
const QString kCreditPayments = QStringLiteral("creditPayments");
const QStringList kSaleChangeKeys{kReturns, kCreditPayments};

// A product's stock, which the processing keeps once the product exists.
const QStringList kStockKeys{QStringLiteral("stockQuantity"), QStringLiteral("warehouseQuantity"),
                             QStringLiteral("costLayers")};

// A business's settings: only its owner and a Manager change them.
const QStringList kSettingsKeys{
    QStringLiteral("name"),         QStringLiteral("address"),          QStringLiteral("phone"),
    QStringLiteral("location"),     QStringLiteral("timeZone"),         QStringLiteral("currency"),
    QStringLiteral("businessType"), QStringLiteral("businessCategory"), QStringLiteral("salesModel"),
    QStringLiteral("businessIndustry"), QStringLiteral("serviceType"),  QStringLiteral("taxRates"),
    QStringLiteral("logoBase64"),   QStringLiteral("logoName"),         QStringLiteral("printerEndpoint"),
    QStringLiteral("printerType"),  QStringLiteral("scannerListening"),
};

// The classification, fixed once the lock is set; the lock itself stays.
const QString kLocked = QStringLiteral("businessClassificationLocked");
const QStringList kClassificationKeys{QStringLiteral("businessCategory"), QStringLiteral("salesModel"),
                                      QStringLiteral("businessIndustry"), QStringLiteral("serviceType")};

// The largest amount the program writes (the bound of the catalogue import).
constexpr double kMaxAmount = 1e12;

// The product categories of the catalogue.
const QString kCategories = QStringLiteral("customCategories");

const QString kBusinesses = QStringLiteral("businesses");
const QString kMembers = QStringLiteral("business_members");
const QString kBookingProfiles = QStringLiteral("publicBookingProfiles");
const QString kPreferences = QStringLiteral("user_preferences");
const QString kOwnerId = QStringLiteral("ownerId");
const QString kSaleSubmissions = QStringLiteral("saleSubmissions");
const QString kCashierId = QStringLiteral("cashierId");

const CollectionRule kImportChunks{"catalogImports", Writes::CreateOnly, ""};

// The rule of a business collection; none for a collection the project does not know.
const CollectionRule* collectionRule(const QStringList& segments) {
    // businesses/{b}/{collection}, or businesses/{b}/catalogImports/{job}/chunks
    if (segments.size() == 5 && segments[2] == QLatin1String("catalogImports") &&
        segments[4] == QLatin1String("chunks"))
        return &kImportChunks;
    if (segments.size() != 3) return nullptr;
    for (const CollectionRule& rule : kBusinessCollections)
        if (segments[2] == QLatin1String(rule.collection)) return &rule;
    return nullptr;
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

bool isTrue(const std::optional<MapFieldValue>& document, const QString& key) {
    if (!document) return false;
    const FieldValue* value = fieldOf(*document, key);
    return value && value->isBool() && value->asBool();
}

// Whether the two versions differ in any of `keys`.
bool differsIn(const MapFieldValue& before, const MapFieldValue& after, const QStringList& keys) {
    for (const QString& key : keys)
        if (!sameField(before, after, key)) return true;
    return false;
}

// Whether the two versions differ in `keys` at most.
bool differsOnlyIn(const MapFieldValue& before, const MapFieldValue& after, const QStringList& keys) {
    for (const MapFieldValue* side : {&before, &after})
        for (const auto& [key, value] : *side)
            if (!keys.contains(key) && !sameField(before, after, key)) return false;
    return true;
}

// A finite number under `key` of the map `value` (0 when absent), within the
// bound of the program's amounts; none for anything else.
std::optional<double> amountOf(const FieldValue& value, const QString& key) {
    if (!value.isMap()) return std::nullopt;
    const FieldValue* amount = fieldOf(value.asMap(), key);
    if (!amount) return 0.0;
    if (!amount->isNumber()) return std::nullopt;
    const double number = amount->isInt() ? static_cast<double>(amount->asInt()) : amount->asDouble();
    if (!std::isfinite(number) || std::fabs(number) > kMaxAmount) return std::nullopt;
    return number;
}

std::vector<FieldValue> listOf(const MapFieldValue& map, const QString& key) {
    const FieldValue* list = fieldOf(map, key);
    return list && list->isArray() ? list->asArray() : std::vector<FieldValue>();
}

// Whether `after` only adds payments to the credit sale `before`: its
// earlier payments stay as they were, and each new one is above 0 and
// together they come to at most what the sale still owes (its total less its
// returns, what was paid at the till and the earlier payments, each rounded
// to the currency's minor unit; half a minor unit over is absorbed, as the
// payment dialog absorbs it).
bool appendsCreditPayments(const MapFieldValue& before, const MapFieldValue& after) {
    const std::vector<FieldValue> earlier = listOf(before, kCreditPayments);
    const FieldValue* now = fieldOf(after, kCreditPayments);
    if (!now || !now->isArray() || now->asArray().size() <= earlier.size()) return false;
    const std::vector<FieldValue>& payments = now->asArray();
    for (size_t i = 0; i < earlier.size(); ++i)
        if (!valuesEqual(earlier[i], payments[i])) return false;

    const FieldValue* receiptValue = fieldOf(after, QStringLiteral("receipt"));
    if (!receiptValue || !receiptValue->isMap()) return false;
    const MapFieldValue& receipt = receiptValue->asMap();
    const QString method = textOf(receipt, QStringLiteral("paymentMethod")).trimmed().toLower();
    if (method != QLatin1String("credit sale") && method != QLatin1String("credit")) return false;
    const int digits = rt::money::minorDigits(textOf(receipt, QStringLiteral("currencyCode")));
    const std::optional<double> total = amountOf(*receiptValue, QStringLiteral("total"));
    const std::optional<double> paidAtTill = amountOf(*receiptValue, QStringLiteral("amountPaid"));
    if (!total || !paidAtTill) return false;
    rt::money::Sum owed(digits);
    owed.add(*total).add(-*paidAtTill);
    auto takeOff = [&owed](const std::vector<FieldValue>& entries, const QString& key) {
        for (const FieldValue& entry : entries) {
            const std::optional<double> amount = amountOf(entry, key);
            if (!amount) return false;
            owed += -*amount;
        }
        return true;
    };
    if (!takeOff(listOf(after, kReturns), QStringLiteral("total")) || !takeOff(earlier, QStringLiteral("amount")))
        return false;
    double paid = 0.0;
    for (size_t i = earlier.size(); i < payments.size(); ++i) {
        const std::optional<double> amount = amountOf(payments[i], QStringLiteral("amount"));
        if (!amount || !(*amount > 0.0)) return false;
        paid += *amount;
    }
    const double halfMinor = std::pow(10.0, -digits) / 2.0;
    return paid <= owed.value() + halfMinor + 1e-9;
}

// A filter that holds only documents whose `key` is `uid`, at the top or in an AND.
bool requiresField(const FilterSpec& filter, const QString& key, const QString& uid) {
    if (filter.kind == FilterSpec::Kind::And) {
        for (const FilterPtr& child : filter.children)
            if (requiresField(*child, key, uid)) return true;
        return false;
    }
    return filter.kind == FilterSpec::Kind::Field && filter.op == Operator::Equal &&
           filter.field == FieldPath{key} && filter.value.isString() && filter.value.asString() == uid;
}

// What the processing alone writes in a purchase order: what came of it.
const QString kReceivedQuantity = QStringLiteral("receivedQuantity");
const QStringList kOrderReceivedKeys{QStringLiteral("receipts"), QStringLiteral("status"),
                                     QStringLiteral("earlierReceipts")};

// Whether a value is a number of 0, or none.
bool noneOrZero(const FieldValue* value) {
    return !value || (value->isInt() && value->asInt() == 0) || (value->isDouble() && value->asDouble() == 0.0);
}

// Whether a write of a purchase order leaves what came of it as the
// processing recorded it: its receipts, status and earlier units unchanged
// (a new order with none, "ordered"), and each line's received quantity as the
// stored line at its place holds it for the same product, or left out (the
// processing fills it in again). An order with receipts is not deleted.
bool keepsWhatWasReceived(const std::optional<MapFieldValue>& before, const std::optional<MapFieldValue>& after) {
    if (!after) return !before || listOf(*before, QStringLiteral("receipts")).empty();
    const std::vector<FieldValue> lines = listOf(*after, QStringLiteral("lines"));
    if (const FieldValue* list = fieldOf(*after, QStringLiteral("lines")); list && !list->isArray()) return false;
    if (!before) {
        const FieldValue* status = fieldOf(*after, QStringLiteral("status"));
        if (!listOf(*after, QStringLiteral("receipts")).empty() || fieldOf(*after, QStringLiteral("earlierReceipts")) ||
            (status && !(status->isString() && status->asString() == QLatin1String("ordered"))))
            return false;
        if (const FieldValue* receipts = fieldOf(*after, QStringLiteral("receipts")); receipts && !receipts->isArray())
            return false;
        for (const FieldValue& line : lines)
            if (line.isMap() && !noneOrZero(fieldOf(line.asMap(), kReceivedQuantity))) return false;
        return true;
    }
    if (differsIn(*before, *after, kOrderReceivedKeys)) return false;
    const std::vector<FieldValue> stored = listOf(*before, QStringLiteral("lines"));
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].isMap()) continue;
        const FieldValue* received = fieldOf(lines[i].asMap(), kReceivedQuantity);
        if (!received) continue;
        if (i >= stored.size() || !stored[i].isMap() ||
            !sameField(stored[i].asMap(), lines[i].asMap(), QStringLiteral("productCode")))
            return false;
        const FieldValue* was = fieldOf(stored[i].asMap(), kReceivedQuantity);
        if (!(was ? valuesEqual(*was, *received) : noneOrZero(received))) return false;
    }
    return true;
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

bool StaffRights::holdsAny(QLatin1String names) const {
    if (owner) return true;
    if (!member) return false;
    for (const QString& permission : permissions)
        for (const auto name : names.tokenize(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (permission == name) return true;
    return false;
}

bool StaffRights::readsSales() const {
    return holdsAny(QLatin1String("dashboard pointOfSale salesHistory reports"));
}

bool StaffRights::managesSettings() const { return owner || (member && role == QLatin1String("Manager")); }

bool StaffRights::approvesStock() const {
    if (owner) return true;
    const QString lower = role.toLower();
    return member && (lower == QLatin1String("manager") || lower == QLatin1String("owner"));
}

StaffRights staffRights(const QString& uid, const QString& ownerId, const QString& businessId,
                        const std::optional<MapFieldValue>& membership) {
    StaffRights rights;
    if (uid.isEmpty() || ownerId.isEmpty()) return rights;
    if (uid == ownerId) {
        rights.owner = true;
        return rights;
    }
    if (!membership || !isActiveMembership(*membership, ownerId, businessId)) return rights;
    rights.member = true;
    rights.role = textOf(membership, QStringLiteral("role"));
    if (const FieldValue* held = fieldOf(*membership, QStringLiteral("permissions")); held && held->isArray())
        for (const FieldValue& name : held->asArray())
            if (name.isString()) rights.permissions.append(name.asString());
    return rights;
}

bool maySubmitSale(const StaffRights& rights) {
    // The till, and the appointment pages that check a service out.
    return rights.holdsAny(QLatin1String("pointOfSale appointments calendar checkout"));
}

bool maySubmitInventoryCommand(const StaffRights& rights, const QString& type) {
    // Adjustments come from approved stock counts and from returns (the owner's).
    if (type == QLatin1String("stockAdjustment"))
        return rights.approvesStock() && rights.holdsAny(QLatin1String("inventory"));
    if (type == QLatin1String("purchaseReceive")) return rights.holdsAny(QLatin1String("purchases"));
    return rights.holdsAny(QLatin1String("inventory"));
}

bool mayImportCatalog(const StaffRights& rights) { return rights.holdsAny(QLatin1String("products")); }

AccessRules::AccessRules(Requester requester, RuleDocuments& documents)
    : _requester(std::move(requester)), _documents(documents) {}

AccessRules::BusinessAccess AccessRules::accessTo(const QString& businessId) {
    if (const auto known = _businesses.constFind(businessId); known != _businesses.cend()) return *known;
    BusinessAccess access;
    const std::optional<MapFieldValue> core = _documents.after(kBusinesses + QLatin1Char('/') + businessId);
    const QString owner = textOf(core, kOwnerId);
    const QString& uid = _requester.uid;
    access.exists = core.has_value();
    std::optional<MapFieldValue> membership;
    if (!owner.isEmpty() && owner != uid && !uid.isEmpty() && !uid.contains(QLatin1Char('/')))
        membership = _documents.after(kMembers + QLatin1Char('/') + uid);
    access.rights = staffRights(uid, owner, businessId, membership);
    _businesses.insert(businessId, access);
    return access;
}

bool AccessRules::isOwnerFilter(const QuerySpec& query) const {
    for (const FilterPtr& filter : query.filters)
        if (requiresField(*filter, kOwnerId, _requester.uid)) return true;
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
        if (segments.size() == 2) return !access.exists || access.rights.inBusiness() ? QString() : kRefused;
        if (!collectionRule(segments.mid(0, segments.size() - 1))) return kRefused;
        if (!access.rights.inBusiness()) return kRefused;
        // A sale submission, and the processing's answer on it, is its sender's
        // and the sales readers'. (One that does not exist tells nothing.)
        if (segments.size() == 4 && segments[2] == kSaleSubmissions && !access.rights.readsSales()) {
            const std::optional<MapFieldValue> submission = _documents.before(documentPath);
            if (submission && textOf(submission, kCashierId) != _requester.uid) return kRefused;
        }
        return {};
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
    if (segments.front() != kBusinesses || !collectionRule(segments)) return kRefused;
    const StaffRights rights = accessTo(segments[1]).rights;
    if (!rights.inBusiness()) return kRefused;
    // Someone who may not read the sales asks only for the submissions it sent.
    if (segments.size() == 3 && segments[2] == kSaleSubmissions && !rights.readsSales()) {
        bool ownOnly = false;
        for (const FilterPtr& filter : query.filters) ownOnly = ownOnly || requiresField(*filter, kCashierId, _requester.uid);
        if (!ownOnly) return kRefused;
    }
    return {};
}

QString AccessRules::writeRefusal(const QString& documentPath) {
    if (_requester.service) return {};
    if (_requester.uid.isEmpty()) return kRefused;
    const QStringList segments = documentPath.split(QLatin1Char('/'));
    const QString& top = segments.front();
    if (top == kBusinesses)
        return segments.size() == 2 ? coreWriteRefusal(segments[1]) : recordWriteRefusal(segments, documentPath);
    if (segments.size() != 2) return kRefused;
    if (top == kMembers) return membershipWriteRefusal(segments[1]);
    if (top == kBookingProfiles)
        return accessTo(segments[1]).rights.holdsAny(QLatin1String(kBookingLinkPermissions)) ? QString() : kRefused;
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
    // Sales and records lock the classification for good: the program never
    // takes the lock back, nor changes the classification under it.
    if (isTrue(before, kLocked) && (!isTrue(after, kLocked) || differsIn(*before, *after, kClassificationKeys)))
        return kRefused;
    const StaffRights rights = accessTo(businessId).rights;
    if (rights.owner) return {};
    if (!rights.member) return kRefused;
    if (!rights.managesSettings() && differsIn(*before, *after, kSettingsKeys)) return kRefused;
    if (!sameField(*before, *after, kCategories) && !rights.holdsAny(QLatin1String("products inventory")))
        return kRefused;
    return {};
}

QString AccessRules::recordWriteRefusal(const QStringList& segments, const QString& documentPath) {
    const CollectionRule* rule = collectionRule(segments.mid(0, segments.size() - 1));
    const StaffRights rights = accessTo(segments[1]).rights;
    if (!rule || !rights.inBusiness()) return kRefused;
    const QString collection = segments[2];
    switch (rule->writes) {
    case Writes::Nobody: return kRefused;
    case Writes::CreateOnly: {
        const std::optional<MapFieldValue> after = _documents.after(documentPath);
        if (_documents.before(documentPath) || !after) return kRefused;
        bool allowed = false;
        if (collection == kSaleSubmissions)
            // The cashier it names, if any, is its sender: the one who may read it back.
            allowed = maySubmitSale(rights) &&
                      (!fieldOf(*after, kCashierId) || textOf(after, kCashierId) == _requester.uid);
        else if (collection == QLatin1String("inventoryCommands"))
            allowed = maySubmitInventoryCommand(rights, textOf(after, QStringLiteral("type")));
        else
            allowed = mayImportCatalog(rights);
        return allowed ? QString() : kRefused;
    }
    case Writes::SaleChanges: {
        const std::optional<MapFieldValue> before = _documents.before(documentPath);
        const std::optional<MapFieldValue> after = _documents.after(documentPath);
        if (!before || !after || !differsOnlyIn(*before, *after, kSaleChangeKeys)) return kRefused;
        // Returns are the owner's; later payments are taken at the till.
        if (!sameField(*before, *after, kReturns) && !rights.owner) return kRefused;
        if (!sameField(*before, *after, kCreditPayments) &&
            (!rights.holdsAny(QLatin1String("pointOfSale")) || !appendsCreditPayments(*before, *after)))
            return kRefused;
        return {};
    }
    case Writes::Freely: break;
    }
    // What came of an order is the processing's, the owner's tills included.
    if (collection == QLatin1String("purchaseOrders") &&
        !keepsWhatWasReceived(_documents.before(documentPath), _documents.after(documentPath)))
        return kRefused;
    if (rights.owner) return {};
    if (!rights.holdsAny(QLatin1String(rule->permissions))) return kRefused;
    if (collection == QLatin1String("products")) {
        // Products leave the catalogue on the Products page; the stock of one
        // that exists changes through submitted work only.
        const std::optional<MapFieldValue> after = _documents.after(documentPath);
        if (!after) return rights.holdsAny(QLatin1String("products")) ? QString() : kRefused;
        const std::optional<MapFieldValue> before = _documents.before(documentPath);
        if (before && differsIn(*before, *after, kStockKeys)) return kRefused;
    } else if (collection == QLatin1String("stockCounts")) {
        const QString approved = QStringLiteral("approved");
        const bool approval = textOf(_documents.before(documentPath), QStringLiteral("status")) == approved ||
                              textOf(_documents.after(documentPath), QStringLiteral("status")) == approved;
        if (approval && !rights.approvesStock()) return kRefused;
    }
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

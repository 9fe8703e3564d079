#pragma once

// The access rules of the shop's cloud project: what a client may read and
// write, as the project's rules file says it. The cloud's own connections (its
// processing, the administration tool) have service rights and are not bound.
//
// "Member" below is an active staff member of the business: its membership
// (business_members/<uid>) names the business's owner and lists the business.
// A member writes what its role and its workspace permissions let it do in the
// program; the owner holds every permission. "Manager" is a member whose role
// is "Manager", the one role besides the owner that changes a business's
// settings; an "approver" is the owner or a member whose role reads "manager"
// or "owner" in any case, who approves stock counts.
//
//   document                                  read               write
//   ----------------------------------------  -----------------  ------------------------------------------
//   businesses/{b}                            owner, member      create: the new owner itself (ownerId = uid)
//                                             (anyone signed in  update: owner; member without changing the
//                                             while missing)       owner, the settings (unless Manager) or the
//                                                                  categories (unless products, inventory);
//                                                                  nobody unlocks the classification, nor
//                                                                  changes it while locked
//                                                                delete: owner
//   businesses/{b}/{record list}/{id}         owner, member      owner; member holding the list's permission
//                                                                (table in access_rules.cpp); the stock of a
//                                                                product that exists: owner only
//   businesses/{b}/purchaseOrders/{id}        owner, member      as a record list, but nobody changes what
//                                                                came of an order (its receipts, status,
//                                                                earlier units, lines' received quantities:
//                                                                a new order has none, a line may leave its
//                                                                own out) nor deletes one with receipts
//   businesses/{b}/sales/{id}                 owner, member      update of returns (owner) and credit
//                                                                payments (owner, pointOfSale) only; of
//                                                                a credit sale's payments only new ones,
//                                                                each above 0, in all at most its balance
//   businesses/{b}/saleSubmissions/{id}       sales readers;     create only (the processing answers), by
//                                             a member its       who may sell, naming no cashier or itself
//                                             cashierId names
//   businesses/{b}/{submitted work}/{id}      owner, member      create only (the processing answers), by
//                                                                who may do that work (below)
//   businesses/{b}/{processing results}/{id}  owner, member      nobody (stock transfers among them)
//   business_members/{m}                      m, m's owner       m's owner, never m itself; a new membership
//                                             (anyone while        not for a user who owns a business
//                                             missing)
//   publicBookingProfiles/{b}                 anyone             owner, member of b with an appointments page
//   user_preferences/{u}                      u                  u
//   anything else                             nobody             nobody
//
// A sales reader is the owner, or a member with a page that shows the sales
// (StaffRights::readsSales).
//
// Queries read what their documents' rule allows: a business's collections for
// its owner and members, its sale submissions for a member who is no sales
// reader only filtered by cashierId equal to the asker; "businesses" and
// "business_members" only filtered by
// ownerId equal to the asker; "publicBookingProfiles" by anyone; collection
// group queries never. A client that is not signed in gets nothing but the
// public booking profiles.
//
// Each check reads at most a business's core document and the asker's
// membership, by key, once per request, besides the document it writes.

#include "platform/cloud_sdk/field_value.h"
#include "platform/cloud_sdk/query_spec.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace cloud_sdk::detail {

// Who asks: the cloud's own service, or a client signed in as `uid` (empty: nobody).
struct Requester {
    bool service = false;
    QString uid;
    // The ID token the request carries, read when the cloud checks the
    // request: the rules go by `uid` only once the token is found to be its.
    std::function<QString()> idToken;
};

// The documents the rules consult. For a commit, `after` is what the commit
// leaves and `before` what it finds; for a read both are what is stored.
class RuleDocuments {
public:
    virtual ~RuleDocuments() = default;
    virtual std::optional<MapFieldValue> before(const QString& path) = 0;
    virtual std::optional<MapFieldValue> after(const QString& path) = 0;
    // Whether some business names `uid` as its owner.
    virtual bool ownsBusiness(const QString& uid) = 0;
};

// Whether a membership makes its user an active member of `businessId`,
// which belongs to `ownerId`. It reads as the program reads it: "active"
// true or absent, "businessIds" listing the business, else "businessId".
// The cloud's processing reads memberships the same way.
bool isActiveMembership(const MapFieldValue& membership, const QString& ownerId, const QString& businessId);

// What a user may do in one business: its owner everything, an active member
// what its membership's role and permissions grant, anyone else nothing.
struct StaffRights {
    bool owner = false;
    bool member = false;
    QString role;             // the membership's role as stored
    QStringList permissions;  // the membership's workspace permission names

    bool inBusiness() const { return owner || member; }
    // Holds one of the blank-separated permission names; the owner holds all.
    bool holdsAny(QLatin1String names) const;
    // Reads the business's sales: the owner, or a member with a page that
    // shows them (Dashboard, Point of Sale, Sales History, Reports).
    bool readsSales() const;
    // Changes the business's settings: the owner or a "Manager".
    bool managesSettings() const;
    // Approves stock counts and the adjustments they make.
    bool approvesStock() const;
};

// The rights of `uid` in `businessId`, which belongs to `ownerId`, with the
// user's membership document when there is one.
StaffRights staffRights(const QString& uid, const QString& ownerId, const QString& businessId,
                        const std::optional<MapFieldValue>& membership);

// Who may submit each kind of work: the rules let it be written, and the
// processing applies it, only for these.
bool maySubmitSale(const StaffRights& rights);
bool maySubmitInventoryCommand(const StaffRights& rights, const QString& type);
bool mayImportCatalog(const StaffRights& rights);

class AccessRules {
public:
    // The refusal's text, as the cloud gives it.
    static const QString kRefused;

    AccessRules(Requester requester, RuleDocuments& documents);

    // Why each request is refused; empty when it may go ahead.
    QString readRefusal(const QString& documentPath);
    QString queryRefusal(const QuerySpec& query);
    // The write that leaves `documentPath` as documents.after() gives it.
    QString writeRefusal(const QString& documentPath);

private:
    struct BusinessAccess {
        bool exists = false;
        StaffRights rights;
    };
    BusinessAccess accessTo(const QString& businessId);
    bool isOwnerFilter(const QuerySpec& query) const;
    QString coreWriteRefusal(const QString& businessId);
    QString recordWriteRefusal(const QStringList& segments, const QString& documentPath);
    QString membershipWriteRefusal(const QString& memberId);

    Requester _requester;
    RuleDocuments& _documents;
    QHash<QString, BusinessAccess> _businesses;
};

}  // namespace cloud_sdk::detail

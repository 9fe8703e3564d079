#pragma once

// The access rules of the shop's cloud project: what a client may read and
// write, as the project's rules file says it. The cloud's own connections (its
// processing, the administration tool) have service rights and are not bound.
//
// "Member" below is an active staff member of the business: its membership
// (business_members/<uid>) names the business's owner and lists the business.
// "Manager" is a member whose role is "Manager", the one role besides the owner
// that the program lets change a business's settings.
//
//   document                                  read               write
//   ----------------------------------------  -----------------  ------------------------------------------
//   businesses/{b}                            owner, member      create: the new owner itself (ownerId = uid)
//                                             (anyone signed in  update: owner; member without changing the
//                                             while missing)       owner or, unless Manager, the settings
//                                                                delete: owner
//   businesses/{b}/{record list}/{id}         owner, member      owner, member
//   businesses/{b}/sales/{id}                 owner, member      update of returns and credit payments only
//   businesses/{b}/{submitted work}/{id}      owner, member      create only (the processing answers)
//   businesses/{b}/{processing results}/{id}  owner, member      nobody
//   business_members/{m}                      m, m's owner       m's owner, never m itself; a new membership
//                                             (anyone while        not for a user who owns a business
//                                             missing)
//   publicBookingProfiles/{b}                 anyone             owner, member of b
//   user_preferences/{u}                      u                  u
//   anything else                             nobody             nobody
//
// Queries read what their documents' rule allows: a business's collections for
// its owner and members; "businesses" and "business_members" only filtered by
// ownerId equal to the asker; "publicBookingProfiles" by anyone; collection
// group queries never. A client that is not signed in gets nothing but the
// public booking profiles.
//
// Each check reads at most a business's core document and the asker's
// membership, by key, once per request.

#include "platform/cloud_sdk/field_value.h"
#include "platform/cloud_sdk/query_spec.h"

#include <QHash>
#include <QString>

#include <optional>

namespace cloud_sdk::detail {

// Who asks: the cloud's own service, or a client signed in as `uid` (empty: nobody).
struct Requester {
    bool service = false;
    QString uid;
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
        bool owner = false;
        bool member = false;
        bool manager = false;
    };
    BusinessAccess accessTo(const QString& businessId);
    bool isOwnerFilter(const QuerySpec& query) const;
    QString coreWriteRefusal(const QString& businessId);
    QString membershipWriteRefusal(const QString& memberId);

    Requester _requester;
    RuleDocuments& _documents;
    QHash<QString, BusinessAccess> _businesses;
};

}  // namespace cloud_sdk::detail

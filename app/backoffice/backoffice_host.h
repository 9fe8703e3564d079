#pragma once

#include "app/model/business_change.h"
#include "app/model/business_workspace.h"
#include "platform/runtime/value.h"

#include <QCoroTask>
#include <QString>

#include <functional>

#include <optional>

namespace stallwick_app::backoffice {

// What the purchasing and expense operations need of the home page state.
// Everything works on the active business.
class BackofficeHost {
public:
    virtual ~BackofficeHost() = default;

    // The workspace being worked on; null when there is none.
    virtual const BusinessWorkspace* activeBusiness() const = 0;
    // The one way an operation changes a business: applies `change` to the
    // business with that id and tells every page showing `kinds` of it; false,
    // with nothing run, when it is gone. An operation captures the id when it
    // starts, so a change after a wait never lands in another business.
    virtual bool editBusiness(const QString& businessId, RecordKinds kinds,
                              const std::function<void(BusinessWorkspace&)>& change) = 0;
    // False once the home page is no longer shown: late results are dropped.
    virtual bool isShown() const = 0;
    // The signed-in user's id; none when signed out.
    virtual std::optional<QString> signedInUserId() const = 0;
    // The signed-in user's staff name; empty when signed out.
    virtual QString staffName() const = 0;
    // The operator's display name ("Main Counter" until a user signs in).
    virtual QString cashierName() const = 0;
    // Saves one record of a workspace list as a durable child change; true on
    // success. Reports its own failure notice.
    virtual QCoro::Task<bool> persistBusinessChildOrNotify(QString businessId, QString field, rt::Map record,
                                                           bool remove) = 0;
    // Asks for a whole-workspace save on this device.
    virtual void queueBusinessPersist() = 0;

    // The supplier chosen in the product registration form.
    virtual std::optional<QString> selectedSupplierId() const = 0;
    virtual void setSelectedSupplierId(std::optional<QString> supplierId) = 0;
};

}  // namespace stallwick_app::backoffice

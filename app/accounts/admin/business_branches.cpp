/*
 * Moves the program from one branch to another and creates new branches. Both paths end in
 * activate, which stores the outgoing sale header, changes the active id, and reloads the settings
 * form and the sale header for the new branch. A new branch is checked, built in memory and saved
 * to the cloud before the local list changes, so a failed cloud save leaves the workspaces here as
 * they were.
 */
#include "app/accounts/admin/business_branches.h"
#include "app/model/business_countries.h"

#include "app/model/record_ids.h"

#include "app/accounts/admin/business_settings.h"
#include "app/accounts/admin/business_time_zones.h"
#include "app/firebase/firestore_business_repository.h"
#include "app/model/parties.h"
#include "app/pos/sale_sessions.h"
#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"
#include "platform/runtime/async.h"
#include "platform/runtime/errors.h"

namespace quorvel_app::accounts {

BusinessBranches::BusinessBranches(Dependencies dependencies) : _d(std::move(dependencies)) {}

// The order matters: the sale header is stored while the old branch is still active and loaded
// once the new one is. Swapped, the old header would be stored under the new branch.
void BusinessBranches::activate(const QString& businessId) {
    _d.saleSessions.saveActiveSaleSessionDetails();
    _d.workspaces.setActiveBusinessId(businessId);
    _d.settings.syncBusinessProfileControllers();
    _d.saleSessions.loadActiveSaleSessionDetails();
    // The transaction window must show the cart its actions now apply to.
    if (_d.pushTransactionSnapshot) _d.pushTransactionSnapshot();
}

void BusinessBranches::switchBusiness(const QString& businessId) {
    // Choosing the active branch again must do nothing, since activate would refill the settings
    // form and drop unsaved edits. An unknown id is ignored too.
    if (businessId == _d.workspaces.activeBusinessId() || !_d.workspaces.businessById(businessId)) return;
    activate(businessId);
}

QString BusinessBranches::newBranchId() const {
    const std::optional<QString> owner = _d.session.ownerId();
    // addBranch refuses the empty id returned here.
    if (!owner) return {};
    return record_ids::stamped(QString(QStringLiteral("branch-") + *owner + QLatin1Char('-')),
                               _d.clock.now().millisecondsSinceEpoch());
}

std::optional<QString> BusinessBranches::validateName(const QString& name) {
    if (name.trimmed().isEmpty()) return QStringLiteral("Enter a branch name.");
    return std::nullopt;
}

BusinessWorkspace BusinessBranches::buildBranch(const NewBranch& branch) const {
    BusinessWorkspace workspace;
    workspace.id = branch.id;
    workspace.name = branch.name.trimmed();
    workspace.location = branch.location;
    workspace.timeZone = business_time_zones::timeZoneForCountry(business_countries::Choices::shared(), branch.location);
    workspace.currency = branch.currency;
    // A new branch takes its business type from the branch active at this moment; without one the
    // field keeps its default.
    if (const BusinessWorkspace* active = _d.workspaces.activeBusiness()) workspace.businessType = active->businessType;
    workspace.accentValue = branch.accent;
    workspace.roleLabel = QStringLiteral("Owner");
    workspace.serviceType = QString();
    Supplier supplier;
    supplier.id = QStringLiteral("sup-default");
    supplier.name = QStringLiteral("Default Supplier");
    supplier.contact = QString();
    workspace.suppliers = {supplier};
    return workspace;
}

QCoro::Task<> BusinessBranches::addBranch(NewBranch branch, std::function<bool()> stillWanted) {
    if (!_d.session.isOwner()) throw rt::StateError(QStringLiteral("Only the owner can add a branch."));
    if (const auto refused = validateName(branch.name)) throw rt::StateError(*refused);
    if (branch.id.isEmpty()) throw rt::StateError(QStringLiteral("The branch has no id."));
    const std::shared_ptr<firebase::FirestoreBusinessRepository> repository = _d.repository ? _d.repository() : nullptr;
    if (!repository) throw rt::StateError(QStringLiteral("The cloud is not available."));

    BusinessWorkspace workspace = buildBranch(branch);
    // Taken before the wait, because this object may be destroyed while the cloud save is running.
    const rt::LifetimeToken alive = _lifetime.token();
    const rt::DateTime savedAt = _d.clock.nowUtc();
    auto save = repository->saveWorkspaces({workspace});
    auto bounded = rt::withTimeout(std::move(save), kCloudWaitLimit, _d.clock, QStringLiteral("Saving the branch"));
    const QHash<QString, qint64> revisions = co_await std::move(bounded);
    workspace.cloudUpdatedAt = savedAt;
    // An answer without an entry for this id counts as revision 0.
    workspace.cloudRevision = revisions.value(workspace.id, 0);
    // The token is tested first so that nothing of a destroyed object is used. A missing
    // stillWanted counts as yes. Stopping here leaves the local list alone, though the cloud save
    // has already finished.
    if (!alive || (stillWanted && !stillWanted())) co_return;
    // A retry after a lost answer finds the branch already added.
    if (!_d.workspaces.businessById(workspace.id)) {
        QList<BusinessWorkspace> businesses = _d.workspaces.businesses();
        businesses.append(workspace);
        _d.workspaces.setBusinesses(std::move(businesses));
    }
    activate(workspace.id);
    // The cart is cleared once the new branch is active, so the old branch's cart is not the one
    // emptied. The snapshot sent by activate came before this, hence the second one.
    _d.saleSessions.clearActiveCart();
    if (_d.pushTransactionSnapshot) _d.pushTransactionSnapshot();
    // Kept on this computer at once, not only with the next save.
    auto local = _d.persistence.persistBusinessesOrNotify();
    // The result is not read: a local save that reports failure does not take the branch out
    // again. Nothing of this object is used after the wait, so no lifetime check follows.
    co_await std::move(local);
}

}  // namespace quorvel_app::accounts

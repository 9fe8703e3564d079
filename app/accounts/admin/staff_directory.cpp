/*
 * Holds the owner's staff list in memory and passes the owner's changes on to the cloud's
 * StaffAccounts. A change first needs a cloud and a signed-in owner, then awaits its write and
 * runs loadStaffMembers, which replaces the list and emits changed(). Loads and clear() share a
 * generation counter, so an overtaken load drops its result. Two free functions build the text
 * that describes a staff member.
 */
#include "app/accounts/admin/staff_directory.h"

#include "app/model/business_workspace.h"
#include "app/state/session_state.h"
#include "app/model/notifier.h"
#include "platform/runtime/async.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/logger.h"

namespace quorvel_app::accounts {

// Ids without a workspace are dropped silently: for two ids of which one is known, the text is
// that one name with no hint of the other.
QString branchNamesForIds(const QList<BusinessWorkspace>& businesses, const QStringList& ids) {
    QStringList names;
    for (const BusinessWorkspace& business : businesses)
        if (ids.contains(business.id)) names.append(business.name);
    return names.isEmpty() ? QStringLiteral("Unknown branch") : names.join(QStringLiteral(", "));
}

QString staffAccessLine(const StaffMember& member, const QList<BusinessWorkspace>& businesses) {
    QStringList labels;
    // Labels follow the order of kAll, not the order in which the member's permissions are stored.
    for (WorkspacePermission permission : workspace_permission::kAll)
        if (member.hasPermission(permission)) labels.append(workspace_permission::label(permission));
    return member.role + QStringLiteral(" • ") + branchNamesForIds(businesses, member.businessIds) +
           QStringLiteral(" • ") + labels.join(QStringLiteral(", "));
}

StaffDirectory::StaffDirectory(Dependencies dependencies, QObject* parent)
    : QObject(parent), _d(std::move(dependencies)) {}

bool StaffDirectory::canManageStaff() const {
    return _d.session.isOwner() && _d.accounts && _d.accounts();
}

// The accounts are asked for on each call rather than kept, so a cloud that appears or goes
// between two calls is noticed.
StaffAccounts& StaffDirectory::requireAccounts() const {
    StaffAccounts* accounts = _d.accounts ? _d.accounts() : nullptr;
    if (!accounts) throw rt::StateError(QStringLiteral("The cloud is not available."));
    return *accounts;
}

const StaffAccess& StaffDirectory::requireActor() const {
    const StaffAccess* access = _d.session.staffAccess();
    if (!access || !access->isOwner) throw rt::CloudException(QStringLiteral("permission-denied"),
                                                              QStringLiteral("Only the owner can manage staff."));
    return *access;
}

QCoro::Task<> StaffDirectory::loadStaffMembers() {
    const rt::LifetimeToken alive = _lifetime.token();
    const quint64 generation = ++_loadGeneration;
    const StaffAccess* access = _d.session.staffAccess();
    StaffAccounts* accounts = _d.accounts ? _d.accounts() : nullptr;
    if (!access || !access->isOwner || !accounts) co_return;
    // The id is copied because the session may change while the load is awaited; the access
    // pointer is fetched again afterwards instead of reused.
    const QString ownerId = access->userId;
    _isLoadingStaff = true;
    emit changed();
    try {
        auto load = rt::withTimeout(accounts->loadStaff(*access), kLoadLimit, _d.clock,
                                    QStringLiteral("load staff accounts"));
        QList<StaffMember> members = co_await std::move(load);
        // A newer load or clear() has raised the counter in the meantime, so this result is stale.
        if (!alive || generation != _loadGeneration) co_return;
        const StaffAccess* now = _d.session.staffAccess();
        // The list is taken over only if the same user is still signed in; otherwise one owner's
        // staff could show up in another's session.
        if (now && now->userId == ownerId) _staffMembers = std::move(members);
    } catch (const std::exception& error) {
        if (!alive) co_return;
        rt::logFailure(QStringLiteral("load staff accounts"), error);
        // A failure of an overtaken load is logged but not shown, since a later load or clear()
        // has replaced it.
        if (generation == _loadGeneration)
            _d.notifier.showMessage(kLoadFailed, {.duration = std::chrono::milliseconds(4000)});
    }
    if (!alive || generation != _loadGeneration) co_return;
    _isLoadingStaff = false;
    emit changed();
}

QCoro::Task<> StaffDirectory::setStaffActive(QString memberId, bool active) {
    // The token is taken before the first wait, because afterwards this object may be gone and the
    // token is the one thing that can still be asked.
    const rt::LifetimeToken alive = _lifetime.token();
    // requireAccounts() is evaluated before the arguments, so with neither a cloud nor an owner
    // the caller gets the cloud error. Either error surfaces when the returned task is awaited.
    auto write = requireAccounts().setActive(requireActor(), memberId, active);
    co_await std::move(write);
    if (!alive) co_return;
    auto reload = loadStaffMembers();
    co_await std::move(reload);
}

QCoro::Task<> StaffDirectory::assignBranches(QString memberId, QStringList businessIds) {
    const rt::LifetimeToken alive = _lifetime.token();
    auto write = requireAccounts().assignBranches(requireActor(), memberId, businessIds);
    co_await std::move(write);
    if (!alive) co_return;
    // loadStaffMembers handles its own load errors with a message, so a reload that fails does not
    // make the finished write look failed.
    auto reload = loadStaffMembers();
    co_await std::move(reload);
}

QCoro::Task<> StaffDirectory::updateAccess(QString memberId, StaffRole role, QList<WorkspacePermission> permissions) {
    const rt::LifetimeToken alive = _lifetime.token();
    auto write = requireAccounts().updateAccess(requireActor(), memberId, role, permissions);
    co_await std::move(write);
    if (!alive) co_return;
    auto reload = loadStaffMembers();
    co_await std::move(reload);
}

QCoro::Task<QString> StaffDirectory::createStaffUser(NewStaffUser user) {
    const rt::LifetimeToken alive = _lifetime.token();
    auto create = requireAccounts().createStaffUser(requireActor(), std::move(user));
    const QString userId = co_await std::move(create);
    // The account exists by now, so its id is returned even when the directory is gone and cannot
    // reload.
    if (!alive) co_return userId;
    auto reload = loadStaffMembers();
    co_await std::move(reload);
    co_return userId;
}

void StaffDirectory::clear() {
    // Without this step a load still in flight would fill the emptied list again.
    ++_loadGeneration;
    _staffMembers.clear();
    _isLoadingStaff = false;
    emit changed();
}

}  // namespace quorvel_app::accounts

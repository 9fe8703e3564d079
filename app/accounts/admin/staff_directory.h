#pragma once

#include "app/accounts/staff_member.h"
#include "app/accounts/staff_repository.h"
#include "platform/runtime/lifetime.h"
#include "platform/runtime/clock.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace quorvel_app { struct BusinessWorkspace; }
namespace quorvel_app {
class Notifier;
}  // namespace quorvel_app
namespace quorvel_app {
class SessionState;
}  // namespace quorvel_app

namespace quorvel_app::accounts {

// The names of the workspaces whose id is in `ids`, in the order of
// `businesses`, joined by ", "; "Unknown branch" when none matches.
QString branchNamesForIds(const QList<BusinessWorkspace>& businesses, const QStringList& ids);
// "<role> • <branches> • <permission labels>", the second line of a staff card.
QString staffAccessLine(const StaffMember& member, const QList<BusinessWorkspace>& businesses);

// The owner's staff list as the Employees page shows it, and the owner's
// changes to it. Every change reloads the list when it succeeds; a failure
// reaches the caller and leaves the list as it was.
class StaffDirectory : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        SessionState& session;
        quorvel_app::Notifier& notifier;
        rt::Clock& clock;
        // The staff operations of the running cloud; null without one.
        std::function<StaffAccounts*()> accounts;
    };

    // How long a reload of the list waits for the cloud.
    static constexpr std::chrono::seconds kLoadLimit{20};
    static inline const QString kLoadFailed = QStringLiteral("Could not load staff accounts.");

    explicit StaffDirectory(Dependencies dependencies, QObject* parent = nullptr);

    const QList<StaffMember>& members() const { return _staffMembers; }
    bool isLoading() const { return _isLoadingStaff; }
    // The owner is signed in and a cloud app exists.
    bool canManageStaff() const;

    // Reloads the list; of overlapping reloads the last one started wins.
    // A failure or a cloud that does not answer in time leaves the list as
    // it was and tells the owner.
    QCoro::Task<> loadStaffMembers();
    // The changes; each throws on failure and reloads the list on success.
    QCoro::Task<> setStaffActive(QString memberId, bool active);
    QCoro::Task<> assignBranches(QString memberId, QStringList businessIds);
    QCoro::Task<> updateAccess(QString memberId, StaffRole role, QList<WorkspacePermission> permissions);
    // The new user's id.
    QCoro::Task<QString> createStaffUser(NewStaffUser user);

    // Nobody (or someone else) is signed in: the list is emptied.
    void clear();

signals:
    void changed();

private:
    StaffAccounts& requireAccounts() const;
    const StaffAccess& requireActor() const;

    Dependencies _d;
    QList<StaffMember> _staffMembers;
    bool _isLoadingStaff = false;
    quint64 _loadGeneration = 0;
    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app::accounts

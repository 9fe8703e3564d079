/*
 * Builds the settings form, the branch switcher, the staff list and the update controller in one
 * constructor and connects them to the shared session and workspace state. The settings object
 * comes before the branch object, which holds a reference to it. An access change empties the
 * staff list unless the user is the owner, and a switched or replaced business refills the
 * settings form. Update changes are passed on as this object's own signal.
 */
#include "app/accounts/admin/accounts_feature.h"

#include "app/accounts/app_update_controller.h"
#include "app/accounts/admin/business_branches.h"
#include "app/accounts/admin/business_settings.h"
#include "app/accounts/admin/staff_directory.h"
#include "app/accounts/staff_repository.h"
#include "app/firebase/cloud_connection.h"
#include "app/pos/pos_feature.h"
#include "app/pos/receipt_printing.h"
#include "app/pos/sale_sessions.h"
#include "app/state/session_state.h"
#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"
#include "app/model/notifier.h"

namespace quorvel_app::accounts {

AccountsFeature::AccountsFeature(SharedServices services, Setup setup, QObject* parent)
    : QObject(parent), _services(std::move(services)), _pos(setup.pos), _isLightTheme(std::move(setup.isLightTheme)),
      _setLightTheme(std::move(setup.setLightTheme)) {
    _settings = std::make_unique<BusinessSettings>(BusinessSettings::Dependencies{
        .workspaces = _services.workspaces,
        .session = _services.session,
        .persistence = _services.persistence,
        .notifier = _services.notifier,
        .printing = _pos.receiptPrinting()});
    // The repository is looked up through a callback when addBranch runs, so a cloud that comes or
    // goes after construction is noticed.
    _branches = std::make_unique<BusinessBranches>(BusinessBranches::Dependencies{
        .workspaces = _services.workspaces,
        .session = _services.session,
        .syncStatus = _services.syncStatus,
        .saleSessions = _pos.saleSessions(),
        .settings = *_settings,
        .persistence = _services.persistence,
        .clock = _services.clock,
        .repository = [this] { return _services.cloud.repository(); },
        .pushTransactionSnapshot = [this] { _pos.requestTransactionSnapshot(); }});
    _staff = std::make_unique<StaffDirectory>(StaffDirectory::Dependencies{
        .session = _services.session,
        .notifier = _services.notifier,
        .clock = _services.clock,
        .accounts = [this, staffRepository = std::move(setup.staffRepository), apps = setup.apps,
                     authDelegate = setup.authDelegate]() -> StaffAccounts* {
            // The staff accounts are made on the first call that finds a repository, the cloud
            // apps and an authentication channel, and are then reused. Until that happens the
            // answer is null and the next call tries again. The header declares _staffAccounts
            // before _staff, so the list that uses the accounts is destroyed first.
            if (_staffAccounts) return _staffAccounts.get();
            FirestoreStaffRepository* repository = staffRepository ? staffRepository() : nullptr;
            if (!repository || !apps || !authDelegate) return nullptr;
            _staffAccounts = std::make_unique<StaffAccounts>(*repository, *apps, authDelegate, _services.clock);
            return _staffAccounts.get();
        }});
    // Only the owner sees the staff list.
    connect(&_services.session, &SessionState::accessChanged, this, [this] {
        if (!_services.session.isOwner()) _staff->clear();
    });
    // A refill drops unsaved settings edits, as a new business or a new list should.
    connect(&_services.workspaces, &WorkspacesState::businessesReplaced, this,
            [this] { _settings->syncBusinessProfileControllers(); });
    connect(&_services.workspaces, &WorkspacesState::activeBusinessChanged, this,
            [this] { _settings->syncBusinessProfileControllers(); });

    _installerVerifier = app_update_service_io::platformInstallerVerifier();
    _installerLauncher = app_update_service_io::platformInstallerLauncher();
    app_update_service_io::UpdateIo updateIo;
    updateIo.settings = std::move(setup.updateSettings);
    updateIo.clock = &_services.clock;
    // UpdateIo takes plain pointers, so this object owns the verifier and the launcher. Both are
    // declared before the controller and therefore outlive it.
    updateIo.verifier = _installerVerifier.get();
    updateIo.launcher = _installerLauncher.get();
    _appUpdates = std::make_unique<AppUpdateController>(
        updateIo, _services.notifier,
        AppUpdateController::Setup{
            .closeApplication = std::move(setup.closeApplication),
            .persistBeforeClose = [this] { return _services.persistence.persistBusinessesAndWait(); }});
    connect(_appUpdates.get(), &AppUpdateController::changed, this, &AccountsFeature::appUpdateChanged);
}

// Defined here because unique_ptr needs the complete classes to delete them, and the header only
// forward-declares most of them.
AccountsFeature::~AccountsFeature() = default;

}  // namespace quorvel_app::accounts

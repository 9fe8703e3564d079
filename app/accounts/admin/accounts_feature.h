#pragma once

// The accounts feature: the business settings form, branches, the staff list
// and program updates. The home state makes one; the Settings and Employees
// pages and the branch dialogs get it through their context.

#include "app/accounts/app_update_service_io.h"
#include "app/state/shared_services.h"

#include <QObject>

#include <functional>
#include <memory>

namespace cloud_client {
class AppClient;
class AuthDelegate;
}  // namespace cloud_client
namespace quorvel_app {
namespace pos { class PosFeature; }
}  // namespace quorvel_app

namespace quorvel_app::accounts {

class AppUpdateController;
class FirestoreStaffRepository;
class StaffAccounts;

class BusinessBranches;
class BusinessSettings;
class StaffDirectory;

class AccountsFeature final : public QObject {
    Q_OBJECT
public:
    struct Setup {
        // The receipt printer settings and the open sales a branch switch keeps.
        pos::PosFeature& pos;
        // The cloud staff repository (null without a cloud), the cloud apps a
        // new staff login is made on, and their authentication channel.
        std::function<FirestoreStaffRepository*()> staffRepository;
        cloud_client::AppClient* apps = nullptr;
        std::shared_ptr<cloud_client::AuthDelegate> authDelegate;
        // Where updates come from, and the end of the program after an
        // update's Setup was started.
        app_update_service_io::AppUpdateSettings updateSettings;
        std::function<void()> closeApplication;
        // The app's appearance: whether it is light, and the switch.
        std::function<bool()> isLightTheme;
        std::function<void(bool light)> setLightTheme;
    };

    AccountsFeature(SharedServices services, Setup setup, QObject* parent = nullptr);
    ~AccountsFeature() override;

    BusinessSettings& settings() { return *_settings; }
    BusinessBranches& branches() { return *_branches; }
    StaffDirectory& staff() { return *_staff; }
    AppUpdateController& appUpdates() { return *_appUpdates; }
    pos::PosFeature& pos() { return _pos; }
    bool isLightTheme() const { return _isLightTheme ? _isLightTheme() : true; }
    void setLightTheme(bool light) {
        if (_setLightTheme) _setLightTheme(light);
    }

signals:
    // The update check or download changed what the card and the menu show.
    void appUpdateChanged();

private:
    SharedServices _services;
    pos::PosFeature& _pos;
    std::function<bool()> _isLightTheme;
    std::function<void(bool)> _setLightTheme;
    std::unique_ptr<BusinessSettings> _settings;
    std::unique_ptr<BusinessBranches> _branches;
    std::unique_ptr<StaffAccounts> _staffAccounts;
    std::unique_ptr<StaffDirectory> _staff;
    std::unique_ptr<app_update_service_io::InstallerVerifier> _installerVerifier;
    std::unique_ptr<app_update_service_io::InstallerLauncher> _installerLauncher;
    std::unique_ptr<AppUpdateController> _appUpdates;
};

}  // namespace quorvel_app::accounts

#pragma once

#include "app/model/business_workspace.h"
#include "platform/runtime/lifetime.h"
#include "platform/runtime/clock.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel_app::firebase { class FirestoreBusinessRepository; }
namespace quorvel_app::pos { class SaleSessions; }
namespace quorvel_app {
class SessionState;
class SyncStatus;
class WorkspacePersistence;
class WorkspacesState;
}  // namespace quorvel_app

namespace quorvel_app::accounts {

class BusinessSettings;

// Switching the active branch and adding a new one.
class BusinessBranches {
public:
    struct Dependencies {
        WorkspacesState& workspaces;
        SessionState& session;
        SyncStatus& syncStatus;
        pos::SaleSessions& saleSessions;
        BusinessSettings& settings;
        WorkspacePersistence& persistence;
        rt::Clock& clock;
        std::function<std::shared_ptr<firebase::FirestoreBusinessRepository>()> repository;
        // Sends the transaction window the active business's cart and header.
        std::function<void()> pushTransactionSnapshot;
    };

    // Every cloud wait of the dialog is bounded, so it never hangs offline.
    static constexpr std::chrono::milliseconds kCloudWaitLimit{20000};

    explicit BusinessBranches(Dependencies dependencies);

    // Makes the workspace with that id active, keeping each branch's
    // cash-sale header; the settings form is refilled.
    void switchBusiness(const QString& businessId);

    // What the Add branch dialog holds.
    struct NewBranch {
        QString id;  // one id for every attempt of a dialog, so a retry never makes a second branch
        QString name;
        QString location;
        QString currency;
        quint32 accent = kLightThemeAccent;
    };
    // "branch-<owner id>-<milliseconds>"; empty when no owner is signed in.
    QString newBranchId() const;
    // "Enter a branch name." for a name that is blank after trimming.
    static std::optional<QString> validateName(const QString& name);
    // The workspace a new branch starts as.
    BusinessWorkspace buildBranch(const NewBranch& branch) const;

    // Saves the branch to the cloud, then adds it and makes it active. Throws
    // on any failure (nothing is added then); `stillWanted` is asked after
    // the cloud save, and false stops before anything changes here.
    QCoro::Task<> addBranch(NewBranch branch, std::function<bool()> stillWanted);

private:
    // Stores the outgoing header, activates, loads the incoming header.
    void activate(const QString& businessId);

    Dependencies _d;
    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app::accounts

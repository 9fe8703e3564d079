#pragma once

#include "platform/runtime/lifetime.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace quorvel_app {

class QuorvelHomePageState;

// "Log out": refuses while work of the signed-in user has not reached the
// cloud, then signs out and puts the page back on the demo workspaces, with
// nothing of the previous user left reachable (cart, last receipt, parked
// purchase order, transaction window).
class LogoutFlow {
public:
    static inline const QString kTitle = QStringLiteral("Log out?");
    static inline const QString kText =
        QStringLiteral("You will need to enter your Firebase account credentials to sign in again.");
    static inline const QString kSaveFailed =
        QStringLiteral("Could not safely save the workspace. Logout was cancelled.");
    static inline const QString kSyncUnfinished =
        QStringLiteral("Cloud sync did not finish. Logout was cancelled to protect your data.");
    static inline const QString kUnsentTitle = QStringLiteral("Unsent changes");

    // What waits on this computer for the cloud.
    struct Unsent {
        bool unreadable = false;   // a store could not be read: counted as something left
        bool cachePending = false;
        int childChanges = 0;      // refused ones are left out: they never leave by themselves
        int sales = 0;             // pending or submitted
        int inventoryCommands = 0; // pending or submitted
        bool any() const { return unreadable || cachePending || childChanges > 0 || sales > 0 || inventoryCommands > 0; }
    };
    // The second question when the cloud cannot take the work now.
    static QString unsentText(const Unsent& unsent);

    // The questions; the default asks with ui_kit::confirm over the home
    // state's dialog parent. Tests answer them.
    using Ask = std::function<QCoro::Task<bool>(QString title, QString text, QString confirmLabel)>;

    LogoutFlow(QuorvelHomePageState& home, Ask ask = {});

    // The whole flow; never fails.
    QCoro::Task<> logout();
    // What is left for the signed-in user (after the retry cycle).
    QCoro::Task<Unsent> unsentWork(QString userId);
    // The reset to the signed-out state on the demo workspaces.
    void resetToSignedOut();

private:
    QuorvelHomePageState& _home;
    Ask _ask;
    bool _running = false;
    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app

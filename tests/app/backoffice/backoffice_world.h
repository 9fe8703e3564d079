#pragma once

// The shared state as the back-office operations see it: the real workspaces
// and session state holding one business with its owner signed in, the sync
// status and cloud connection the reports read, a local save whose answers
// the test sets, and the messages shown.

#include "app/firebase/cloud_connection.h"
#include "app/state/session_state.h"
#include "app/state/shared_services.h"
#include "app/state/sync_status.h"
#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"
#include "tests/support/recording_notifier.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

namespace backoffice_testing {

class BackofficeWorld final : public quorvel_app::WorkspacePersistence {
public:
    // A save of one record.
    struct Save {
        QString businessId;
        QString field;
        rt::Map record;
        bool remove = false;
    };

    explicit BackofficeWorld(rt::Clock& clock) : _clock(clock) {
        quorvel_app::BusinessWorkspace shop{.id = QStringLiteral("b1"), .name = QStringLiteral("Shop One")};
        shop.currency = QStringLiteral("KES");
        shop.timeZone = QStringLiteral("Africa/Nairobi");
        workspaces.setBusinesses({shop});
        signIn(QStringLiteral("u1"), QStringLiteral("Amina"));
    }

    quorvel_app::OperationServices services() {
        return {.workspaces = workspaces, .session = session, .persistence = *this, .notifier = notifier,
                .clock = _clock};
    }
    const quorvel_app::BusinessWorkspace& business() const { return *workspaces.activeBusiness(); }
    // Changes the active business as another page or the live sync would:
    // through the one edit path.
    void edit(const std::function<void(quorvel_app::BusinessWorkspace&)>& change) {
        workspaces.editActive(quorvel_app::kAllRecordKinds, change);
    }
    void signIn(const QString& userId, const QString& name) {
        quorvel_app::accounts::StaffAccess access;
        access.userId = userId;
        access.name = name;
        session.signIn(access);
    }

    // The local saves: one record's save is kept and answers the next of
    // `saveResults` (true when none is left); whole saves are counted and
    // answer `wholeSaveSucceeds`.
    QCoro::Task<bool> persistBusinessChildOrNotify(QString businessId, QString field, rt::Map record,
                                                   bool remove) override {
        saved.append({businessId, field, record, remove});
        if (duringSave) duringSave();
        co_return saveResults.isEmpty() ? true : saveResults.takeFirst();
    }
    QCoro::Task<bool> persistBusinessesOrNotify() override {
        ++wholeSaves;
        co_return wholeSaveSucceeds;
    }
    QCoro::Task<bool> persistBusinessesAndWait() override { co_return true; }
    QCoro::Task<bool> persistBusinessChildrenOrNotify(QString, QString, rt::List, bool) override { co_return true; }

    quorvel_app::WorkspacesState workspaces;
    quorvel_app::SessionState session;
    quorvel_app::SyncStatus syncStatus;
    bool cloudUsable = false;
    quorvel_app::firebase::CloudConnection cloud{[this] { return cloudUsable; }};
    QStringList messages;
    testing_support::RecordingNotifier notifier{messages};
    QList<bool> saveResults;
    std::function<void()> duringSave;
    QList<Save> saved;
    bool wholeSaveSucceeds = true;
    int wholeSaves = 0;

private:
    rt::Clock& _clock;
};

}  // namespace backoffice_testing

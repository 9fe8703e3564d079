#pragma once

// One main window's home state over the cloud stand-in, with its sign-in and
// the messages it showed; open() starts the program again on the same cloud
// and data folder.

#include "app/accounts/sign_in_texts.h"
#include "app/firebase/cloud_core_sync.h"
#include "app/firebase/sync_feature.h"
#include "app/shell/home/sign_in.h"
#include "app/shell/home/sync_cycle.h"
#include "app/state/sync_status.h"
#include "app/shell/home/quorvel_home_page_state.h"
#include "platform/cloud_processing/cloud_processor.h"
#include "tests/support/cloud_home_base.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QFile>

namespace cloud_home_testing {

using namespace quorvel_app;
using testing_support::runTask;

inline const QString& kEmail = testing_support::kOwnerEmail;
inline const QString& kPassword = testing_support::kOwnerPassword;

// A file as it stands on disk; empty when it cannot be read.
inline QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class CloudHomeTest : public testing_support::CloudHomeBase {
protected:
    void SetUp() override {
        startCloud();
        open();
    }
    void TearDown() override { close(); }

    // Ends the program once its retry cycle is idle: the queues' cloud calls
    // must not finish after their stores are gone.
    void close() {
        if (home) testing_support::waitUntil([&] { return !home->syncCycle().isRunning(); });
        signIn.reset();
        home.reset();
    }

    // (Re)starts the program on the same cloud and the same data folder.
    void open(bool cloudApp = true) {
        close();
        home = std::make_unique<QuorvelHomePageState>(homeEnvironment(cloudApp));
        signIn = std::make_unique<SignIn>(*home);
        messages.clear();
        recordMessages(*home, home.get());
        // Every cloud sync notice shown, in order: a later sync may clear one
        // before a test looks at the current notice.
        syncNotices.clear();
        SyncStatus* status = &home->syncStatus();
        QObject::connect(status, &SyncStatus::cloudSyncIssueChanged, home.get(), [this, status] {
            if (status->cloudSyncIssue()) syncNotices << *status->cloudSyncIssue();
        });
        ASSERT_TRUE(testing_support::waitUntil([&] { return !home->session().isRestoringSession(); }));
    }

    void createVerifiedAccount() { createVerifiedOwner(*signIn); }

    // One retry cycle, started once this device's save of the workspace and
    // its cloud save have ended: a cycle that starts while a save is owed
    // sends nothing and leaves the queues to the next cycle.
    void runSyncCycle() {
        ASSERT_TRUE(testing_support::waitUntil([&] {
            return !home->syncStatus().counters().hasPendingLocalPersist && home->sync().coreSync().isIdle();
        }));
        runTask(home->syncCycle().runAndWait());
    }

    // A new verified owner, signed in online.
    void signInNewOwner() {
        createVerifiedAccount();
        runTask(signIn->loginCashier(kEmail, kPassword));
        ASSERT_TRUE(home->session().isSignedIn()) << messages.join(" | ").toStdString();
    }

    std::unique_ptr<QuorvelHomePageState> home;
    std::unique_ptr<SignIn> signIn;
    QStringList syncNotices;
};

// A home whose cloud answers: the cloud's own side with its processing, and a
// look at what the cloud holds.
class ProcessingCloudHomeTest : public CloudHomeTest {
protected:
    void SetUp() override {
        CloudHomeTest::SetUp();
        runTask(cloudSide.start());
        processor = std::make_unique<cloud_processing::CloudProcessor>(cloudSide.sdkFirestore());
    }
    void TearDown() override {
        processor.reset();
        CloudHomeTest::TearDown();
    }

    // A document as the cloud holds it; empty when there is none.
    rt::Map stored(const QString& path) {
        return runTask(cloudSide.firestore().instance().document(path).get()).data();
    }

    testing_support::DirectCloud cloudSide{QString(), testing_support::DirectCloud::Rights::service};
    std::unique_ptr<cloud_processing::CloudProcessor> processor;
};

}  // namespace cloud_home_testing

#pragma once

// Two tills of one shop over the cloud stand-in, in one process: the first is
// the home of cloud_home_fixture.h; the second has a data folder, cloud
// clients and a sign-in of its own on the same cloud. Beside them the cloud's
// own side: its processing of what the tills submit, and a look at what it
// holds.

#include "app/offline/workspace_store_native.h"
#include "platform/cloud_processing/cloud_processor.h"
#include "tests/app/shell/cloud_home_fixture.h"

#include <QDir>

namespace cloud_home_testing {

// A terminal's files under `folder` in place of the user's data folder, so
// that two terminals of the same user keep apart in one process.
class RelocatedFiles final : public offline::workspace_store_native::RealFileOperations {
public:
    explicit RelocatedFiles(const QString& folder)
        : _from(offline::workspace_store_native::FileWorkspaceStore::storageDirectory()),
          _to(QDir(folder).filePath(QStringLiteral("offline_workspaces"))) {
        QDir().mkpath(_to);
    }

    bool exists(const QString& path) override { return RealFileOperations::exists(moved(path)); }
    QByteArray readAll(const QString& path) override { return RealFileOperations::readAll(moved(path)); }
    offline::workspace_store_native::FileBytes readMapped(const QString& path) override {
        return RealFileOperations::readMapped(moved(path));
    }
    using FileOperations::writeDurably;
    void writeDurably(const QString& path, const offline::workspace_store_native::ByteSource& source) override {
        RealFileOperations::writeDurably(moved(path), source);
    }
    bool appendDurably(const QString& path, qint64 expectedSize, const QByteArray& bytes) override {
        return RealFileOperations::appendDurably(moved(path), expectedSize, bytes);
    }
    void rename(const QString& from, const QString& to) override { RealFileOperations::rename(moved(from), moved(to)); }
    void remove(const QString& path) override { RealFileOperations::remove(moved(path)); }
    void syncDirectory(const QString& directory) override { RealFileOperations::syncDirectory(moved(directory)); }

private:
    QString moved(const QString& path) const {
        return path.startsWith(_from) ? _to + path.mid(_from.size()) : path;
    }
    QString _from;
    QString _to;
};

class TwoTillsTest : public ProcessingCloudHomeTest {
protected:
    void TearDown() override {
        closeSecondTill();
        ProcessingCloudHomeTest::TearDown();
    }

    // (Re)starts the second till and signs the owner in on it, unless its
    // saved sign-in came back.
    void openSecondTill() {
        closeSecondTill();
        if (!secondCloud) {
            secondCloud = std::make_unique<testing_support::DirectCloud>();
            runTask(secondCloud->start());
            secondAuth = std::make_shared<testing_support::DirectAuthDelegate>(secondCloud->scope());
        }
        quorvel_app::HomeEnvironment environment = homeEnvironment();
        environment.authDelegate = secondAuth;
        environment.firestoreDelegate = secondCloud->firestoreDelegate();
        environment.apps = &secondCloud->apps();
        const QString folder = QDir(env.root()).filePath(QStringLiteral("second-till"));
        environment.openStore = [folder] {
            return offline::workspace_store_native::FileWorkspaceStore(std::make_shared<RelocatedFiles>(folder));
        };
        second = std::make_unique<QuorvelHomePageState>(environment);
        secondSignIn = std::make_unique<SignIn>(*second);
        recordMessages(*second, second.get());
        ASSERT_TRUE(testing_support::waitUntil([&] { return !second->session().isRestoringSession(); }));
        if (!second->session().isSignedIn()) runTask(secondSignIn->loginCashier(kEmail, kPassword));
        ASSERT_TRUE(second->session().isSignedIn()) << messages.join(" | ").toStdString();
        ASSERT_TRUE(testing_support::waitUntil([&] { return !second->isLoadingWorkspace(); }));
    }

    void closeSecondTill() {
        if (second) testing_support::waitUntil([&] { return !second->syncCycle().isRunning(); });
        secondSignIn.reset();
        second.reset();
    }

    // One retry cycle of `till` once its local and cloud saves have ended.
    static void runSyncCycleOf(QuorvelHomePageState& till) {
        ASSERT_TRUE(testing_support::waitUntil([&] {
            return !till.syncStatus().counters().hasPendingLocalPersist && till.sync().coreSync().isIdle();
        }));
        runTask(till.syncCycle().runAndWait());
    }

    // The till sends what waits, the cloud processes it, the till hears back.
    void syncThroughTheCloud(QuorvelHomePageState& till) {
        runSyncCycleOf(till);
        processor->processWaiting();
        runSyncCycleOf(till);
        ASSERT_TRUE(testing_support::waitUntil(
            [&] { return till.sync().coreSync().isIdle() && !till.syncCycle().isRunning(); }));
    }

    std::unique_ptr<testing_support::DirectCloud> secondCloud;
    std::shared_ptr<testing_support::DirectAuthDelegate> secondAuth;
    std::unique_ptr<QuorvelHomePageState> second;
    std::unique_ptr<SignIn> secondSignIn;
};

}  // namespace cloud_home_testing

// The start of a large shop's owner through the real home state over the
// cloud stand-in in this process: a first sign-in on a device without its
// cache (the cloud's answer decoded, installed and cached), and a start with
// the sign-in saved and the cache in place (the cache shown, then the cloud's
// answer, unchanged, met). Each reports the longest time the UI thread did not
// turn its event loop, from the start until the program is idle again, and the
// bytes written meanwhile (the cache file is `file_mb`: a written_mb of that
// size or more is a whole write of it).
#include "app/firebase/cloud_core_sync.h"
#include "app/firebase/firestore_business_repository.h"
#include "app/firebase/shared_listeners.h"
#include "app/firebase/sync_feature.h"
#include "app/offline/workspace_cache.h"
#include "app/offline/workspace_store_native.h"
#include "app/shell/home/sign_in.h"
#include "app/shell/home/sync_cycle.h"
#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "app/state/workspaces_state.h"
#include "bench/bench_support.h"
#include "bench/shop_generator.h"
#include "bench/widget_bench_main.h"
#include "tests/support/cloud_home_base.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

namespace {

using testing_support::runTask;
using testing_support::waitUntil;

// The owner of a generated shop that the cloud holds, with the program's
// home on this device started anew by open().
class ShopOwner : public testing_support::CloudHomeBase {
public:
    explicit ShopOwner(int products) {
        startCloud();
        open();
        createVerifiedOwner(*signIn);
        runTask(signIn->loginCashier(testing_support::kOwnerEmail, testing_support::kOwnerPassword));
        ok = home->session().isSignedIn() && settled();
        if (!ok) return;
        userId = *home->session().signedInUserId();
        const QString ownerId = home->session().ownerId().value_or(userId);
        // The owner's business in the cloud becomes the generated shop, with
        // no program listening meanwhile.
        quorvel_app::BusinessWorkspace shop = shop_generator::makeShop(shop_generator::sizeFor(products));
        shop.id = home->workspaces().activeBusiness()->id;
        shop.cloudRevision = home->workspaces().activeBusiness()->cloudRevision;
        close();
        testing_support::DirectCloud service{QString(), testing_support::DirectCloud::Rights::service};
        const cloud_client::Firestore db = runTask(service.start());
        auto repository = std::make_shared<quorvel_app::firebase::FirestoreBusinessRepository>(ownerId, db, clock);
        runTask(repository->saveWorkspaces({shop}), std::chrono::minutes(10));
    }
    ~ShopOwner() override { close(); }
    void TestBody() override {}

    // Ends the program once it is idle.
    void close() {
        if (home) settled();
        signIn.reset();
        home.reset();
    }
    // Starts the program again on the same cloud and data folder.
    void open() {
        close();
        home = std::make_unique<quorvel_app::QuorvelHomePageState>(homeEnvironment());
        signIn = std::make_unique<quorvel_app::SignIn>(*home);
    }
    // Signs out and forgets the cache of this device: the next sign-in is a first one.
    void forgetDevice() {
        authDelegate->sdkAuth()->signOut();
        close();
        const quorvel_app::offline::FileWorkspaceStore store;
        for (const QString& key : {userId, quorvel_app::offline::WorkspaceCache::journalKey(userId)})
            for (const QString& suffix : {QString(), QStringLiteral(".bak")}) QFile::remove(store.fileFor(key) + suffix);
    }
    // Waits until the sign-in, the load (which starts the listeners when it
    // ends) and every save it started have ended, and the listeners' first
    // answers have had a second to arrive.
    bool settled() {
        const bool idle = waitUntil(
            [&] {
                return !home->session().isRestoringSession() && !home->isLoadingWorkspace() &&
                       (!home->session().isSignedIn() || home->sync().listeners().isListening()) &&
                       !home->syncStatus().counters().hasPendingLocalPersist && home->sync().coreSync().isIdle() &&
                       !home->syncCycle().isRunning();
            },
            std::chrono::minutes(5));
        waitUntil([] { return false; }, std::chrono::seconds(1));
        // Saves of the cache run one at a time: this read comes after them.
        if (!userId.isEmpty()) runTask(home->workspaceCache().pendingSync(userId), std::chrono::minutes(5));
        return idle;
    }
    double fileMb() const {
        return double(QFileInfo(quorvel_app::offline::FileWorkspaceStore().fileFor(userId)).size()) / (1024.0 * 1024.0);
    }

    std::unique_ptr<quorvel_app::QuorvelHomePageState> home;
    std::unique_ptr<quorvel_app::SignIn> signIn;
    QString userId;
    bool ok = false;
};

struct StartFigures {
    std::vector<double> blockedMs;
    std::vector<double> writtenMb;
    void report(benchmark::State& state, double fileMb) {
        state.counters["ui_blocked_max_ms"] = *std::max_element(blockedMs.begin(), blockedMs.end());
        state.counters["ui_blocked_p50_ms"] = bench_support::percentile(blockedMs, 0.5);
        state.counters["written_mb"] = bench_support::percentile(writtenMb, 0.5);
        state.counters["file_mb"] = fileMb;
        bench_support::reportPeakRss(state);
    }
};

void BM_FirstSignInUiThread(benchmark::State& state) {
    ShopOwner owner(int(state.range(0)));
    if (!owner.ok) {
        state.SkipWithError("the owner never signed in");
        return;
    }
    bench_support::LoopGapWatch uiThread;
    StartFigures figures;
    for (auto _ : state) {
        state.PauseTiming();
        owner.forgetDevice();
        owner.open();
        owner.settled();
        state.ResumeTiming();
        const qint64 written = bench_support::processBytesWritten();
        uiThread.start();
        runTask(owner.signIn->loginCashier(testing_support::kOwnerEmail, testing_support::kOwnerPassword),
                std::chrono::minutes(5));
        const bool idle = owner.settled();
        figures.blockedMs.push_back(uiThread.stop());
        figures.writtenMb.push_back(double(bench_support::processBytesWritten() - written) / (1024.0 * 1024.0));
        if (!idle || !owner.home->session().isSignedIn()) state.SkipWithError("the sign-in did not end signed in");
    }
    figures.report(state, owner.fileMb());
}
BENCHMARK(BM_FirstSignInUiThread)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SignedInStartUiThread(benchmark::State& state) {
    ShopOwner owner(int(state.range(0)));
    if (!owner.ok) {
        state.SkipWithError("the owner never signed in");
        return;
    }
    owner.forgetDevice();
    owner.open();
    runTask(owner.signIn->loginCashier(testing_support::kOwnerEmail, testing_support::kOwnerPassword),
            std::chrono::minutes(5));
    owner.settled();
    bench_support::LoopGapWatch uiThread;
    StartFigures figures;
    for (auto _ : state) {
        state.PauseTiming();
        owner.close();
        state.ResumeTiming();
        const qint64 written = bench_support::processBytesWritten();
        uiThread.start();
        owner.open();
        const bool idle = waitUntil([&] { return owner.home->session().isSignedIn(); }, std::chrono::minutes(5)) &&
                          owner.settled();
        figures.blockedMs.push_back(uiThread.stop());
        figures.writtenMb.push_back(double(bench_support::processBytesWritten() - written) / (1024.0 * 1024.0));
        if (!idle) state.SkipWithError("the start did not end signed in");
    }
    figures.report(state, owner.fileMb());
}
BENCHMARK(BM_SignedInStartUiThread)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return bench_support::runWidgetBenchmarks(argc, argv); }

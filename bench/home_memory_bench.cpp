// The memory of the program signed in to a large shop: the main window as
// the program builds it (frame, pages, the real home state) over the cloud
// stand-in in this process, signed in to a cloud that holds the generated
// catalogue; the resident set once the load has settled, and again with the
// till (the transaction window, its own engine) open.
//
//   bench/home_memory_bench --benchmark_filter='BM_SignedInMemory/100000/0'
//
// Second argument: 0, the first sign-in on a new computer (the whole
// catalogue comes from the cloud); 1, a start with the cache and the saved
// sign-in of an earlier one. One row per process: a freed heap stays
// resident, so only the first row of a process says what the program holds.
//
// The cloud is filled once per size by a run of this program of its own
// (`--seed=<folder> --products=<n>`: a new owner signs in, the repository
// saves the catalogue into the owner's business with the cloud's rights, and
// the owner's program started again caches it), so the measured process
// holds nothing of the filling. A start with the cache counts as loaded once
// the cached shop shows; the cloud's answer lands during the settling time
// (BENCH_SETTLE_SECONDS, 10 by default). With QUORVEL_BENCH_SHOP_DIR
// set, the filled folders are kept there and used again by later runs.
#include "app/model/business_change.h"
#include "app/shell/frame/quorvel_home_page.h"
#include "app/shell/home/quorvel_home_page_state.h"
#include "app/shell/home/sign_in.h"
#include "app/shell/pages/registered_pages.h"
#include "app/firebase/cloud_core_sync.h"
#include "app/firebase/firestore_business_repository.h"
#include "app/firebase/sync_feature.h"
#include "app/pos/pos_feature.h"
#include "app/pos/sale_sessions.h"
#include "app/pos/ui/popup_catalog_panel.h"
#include "app/shell/home/sync_cycle.h"
#include "app/state/sync_status.h"
#include "bench/bench_support.h"
#include "bench/shop_generator.h"
#include "bench/widget_bench_main.h"
#include "platform/cloud_sdk/auth/action_codes.h"
#include "platform/cloud_sdk/auth/auth_store.h"
#include "platform/cloud_sdk/auth/outbox.h"
#include "platform/cloud_sdk/firestore.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/random_source.h"
#include "tests/support/direct_auth_delegate.h"
#include "tests/support/direct_cloud.h"
#include "tests/support/run_task.h"
#include "tests/support/two_window_engines.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

using testing_support::runTask;
using testing_support::waitUntil;

const QString kEmail = QStringLiteral("ama.owusu@shop.co");
const QString kPassword = QStringLiteral("secret 1");
// Every run of the program on one filled folder is the same terminal, so a
// start finds the sign-in the filling run saved.
const QString kScope = QStringLiteral("home-memory-bench");

// How long the program runs after the load before the figure is read: past
// the saves a start schedules.
std::chrono::milliseconds settleTime() {
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("BENCH_SETTLE_SECONDS", &ok);
    return std::chrono::seconds(ok ? seconds : 10);
}

void useFolders(const QString& root) {
    qputenv("APPDATA", QDir(root).filePath(QStringLiteral("appdata")).toUtf8());
    qputenv("QUORVEL_CLOUD_DIR", QDir(root).filePath(QStringLiteral("cloud")).toUtf8());
}

// The cloud in this process and what a home over it is built with.
struct Cloud {
    Cloud() {
        runTask(cloud.start());
        authDelegate = std::make_shared<testing_support::DirectAuthDelegate>(cloud.scope());
    }
    quorvel_app::HomeEnvironment environment() {
        quorvel_app::HomeEnvironment env;
        env.cloudReady = true;
        env.cloudConfigured = true;
        env.hasCloudApp = [] { return true; };
        env.authDelegate = authDelegate;
        env.firestoreDelegate = cloud.firestoreDelegate();
        env.apps = &cloud.apps();
        env.clock = &clock;
        env.random = &random;
        return env;
    }
    rt::SystemClock clock;
    rt::SecureRandom random;
    testing_support::DirectCloud cloud{kScope};
    std::shared_ptr<testing_support::DirectAuthDelegate> authDelegate;
};

bool settledLoad(quorvel_app::QuorvelHomePageState& home) {
    return home.session().isSignedIn() && !home.isLoadingWorkspace() &&
           !home.syncStatus().counters().hasPendingLocalPersist && home.sync().coreSync().isIdle() &&
           !home.syncCycle().isRunning();
}

qsizetype activeProducts(const quorvel_app::QuorvelHomePageState& home) {
    const quorvel_app::BusinessWorkspace* business = home.workspaces().activeBusiness();
    return business ? business->products.size() : 0;
}

// ---- filling the cloud (a run of its own) ----

int seed(const QString& root, int products) {
    QDir(root).mkpath(QStringLiteral("appdata"));
    QDir(root).mkpath(QStringLiteral("cloud"));
    useFolders(root);
    Cloud cloud;
    auto home = std::make_unique<quorvel_app::QuorvelHomePageState>(cloud.environment());
    auto signIn = std::make_unique<quorvel_app::SignIn>(*home);
    if (!waitUntil([&] { return !home->session().isRestoringSession(); })) return 2;
    quorvel_app::NewAccountForm form{.fullName = "Ama Owusu", .businessName = "Ama Stores",
                                     .category = "product", .salesModel = "retail_only",
                                     .industry = "groceries", .serviceType = {}, .country = "Kenya",
                                     .email = kEmail, .password = kPassword};
    if (const auto failure = runTask(signIn->createAccount(form))) {
        std::fprintf(stderr, "create account: %s\n", qPrintable(*failure));
        return 2;
    }
    const auto mails = cloud_sdk::auth::outbox::list(QDir(root).filePath(QStringLiteral("cloud")));
    if (mails.empty()) return 2;
    cloud_sdk::auth::AuthStore store(cloud_sdk::auth::AuthStore::projectFile(QDir(root).filePath(QStringLiteral("cloud")),
                                                                           mails.back().projectId));
    rt::SecureRandom codes;
    cloud_sdk::auth::action_codes::apply(store, mails.back().actionCode, std::nullopt,
                                         QDateTime::currentMSecsSinceEpoch(), codes, 1000);
    runTask(signIn->loginCashier(kEmail, kPassword));
    if (!waitUntil([&] { return settledLoad(*home); }, std::chrono::minutes(1))) return 2;

    // The catalogue goes up as the repository saves a workspace, by the
    // cloud's own hand (an owner's client may not write stock).
    quorvel_app::BusinessWorkspace business = *home->workspaces().activeBusiness();
    business.products = shop_generator::makeShop({products, 0, 0}).products;
    const QString ownerId = *home->session().ownerId();
    signIn.reset();
    home.reset();
    QElapsedTimer waited;
    waited.start();
    {
        testing_support::DirectCloud service(QString(), testing_support::DirectCloud::Rights::service);
        const cloud_client::Firestore db = runTask(service.start());
        const auto repository = std::make_shared<quorvel_app::firebase::FirestoreBusinessRepository>(ownerId, db, cloud.clock);
        runTask(repository->saveWorkspaces({std::move(business)}), std::chrono::minutes(30));
        service.sdkFirestore()->waitForIdle();
    }
    // The owner's program started again takes the catalogue in and caches it,
    // for the runs that start with a cache.
    home = std::make_unique<quorvel_app::QuorvelHomePageState>(cloud.environment());
    if (!waitUntil([&] { return settledLoad(*home) && activeProducts(*home) == products; }, std::chrono::minutes(10))) {
        std::fprintf(stderr, "the started program did not load the catalogue\n");
        return 2;
    }
    std::fprintf(stderr, "filled the cloud with %d products in %.1f s\n", products, double(waited.elapsed()) / 1000);
    home.reset();
    return 0;
}

// The folder of a filled cloud of `products`: kept under
// QUORVEL_BENCH_SHOP_DIR when set, else in `scratch`. Empty when filling failed.
QString filledCloud(int products, const QString& scratch) {
    const QString kept = qEnvironmentVariable("QUORVEL_BENCH_SHOP_DIR");
    const QString root = QDir(kept.isEmpty() ? scratch : kept).filePath(QStringLiteral("shop-%1").arg(products));
    if (QFile::exists(QDir(root).filePath(QStringLiteral("filled")))) return root;
    QDir(root).removeRecursively();
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--seed=") + root, QStringLiteral("--products=%1").arg(products)});
    if (!run.waitForFinished(-1) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) return {};
    QFile mark(QDir(root).filePath(QStringLiteral("filled")));
    mark.open(QIODevice::WriteOnly);
    return root;
}

// A copy of a filled folder: a run writes to its cloud and data folder.
bool copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    const QDir source(from);
    for (const QFileInfo& entry : source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isDir() ? !copyFolder(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

// The resident set, sampled while the program runs for `time`: the last and the highest.
struct Resident {
    double last = 0;
    double highest = 0;
};
Resident runFor(std::chrono::milliseconds time) {
    Resident rss;
    QElapsedTimer running;
    running.start();
    while (running.elapsed() < time.count()) {
        waitUntil([] { return false; }, std::chrono::milliseconds(100));
        rss.last = bench_support::currentRssMb();
        rss.highest = std::max(rss.highest, rss.last);
    }
    return rss;
}

void BM_SignedInMemory(benchmark::State& state) {
    const int products = int(state.range(0));
    const bool restart = state.range(1) != 0;
    QTemporaryDir scratch;
    const QString filled = filledCloud(products, scratch.path());
    if (filled.isEmpty()) {
        state.SkipWithError("filling the cloud failed");
        return;
    }
    const QString root = QDir(scratch.path()).filePath(QStringLiteral("run"));
    if (!copyFolder(QDir(filled).filePath(QStringLiteral("cloud")), QDir(root).filePath(QStringLiteral("cloud"))) ||
        (restart && !copyFolder(QDir(filled).filePath(QStringLiteral("appdata")),
                                QDir(root).filePath(QStringLiteral("appdata"))))) {
        state.SkipWithError("copying the filled cloud failed");
        return;
    }
    QDir(root).mkpath(QStringLiteral("appdata"));
    useFolders(root);
    const double before = bench_support::currentRssMb();

    for (auto _ : state) {
        Cloud cloud;
        auto engines = std::make_unique<testing_support::TwoWindowEngines>(cloud.clock, cloud.environment(),
                                                                           &quorvel_app::registerAllPages);
        if (!engines->started()) {
            state.SkipWithError("the main window did not start");
            return;
        }
        quorvel_app::QuorvelHomePage& window = *engines->main->window;
        quorvel_app::QuorvelHomePageState& home = window.state();
        window.resize(1280, 720);
        window.show();
        QElapsedTimer load;
        load.start();
        if (!waitUntil([&] { return !home.session().isRestoringSession(); }, std::chrono::minutes(1))) {
            state.SkipWithError("the start did not end");
            return;
        }
        if (!restart) runTask(window.signIn().loginCashier(kEmail, kPassword), std::chrono::minutes(5));
        if (!waitUntil([&] { return settledLoad(home) && activeProducts(home) == products; }, std::chrono::minutes(5))) {
            state.SkipWithError("the shop was not loaded");
            return;
        }
        state.counters["load_s"] = double(load.elapsed()) / 1000;
        state.counters["rss_loaded_mb"] = bench_support::currentRssMb();
        const Resident signedIn = runFor(settleTime());
        state.counters["rss_settled_mb"] = signedIn.last;
        state.counters["rss_highest_mb"] = signedIn.highest;
        // Under a heap profiler: what is still allocated at exit is what the
        // signed-in program holds.
        if (qEnvironmentVariableIsSet("BENCH_EXIT_SIGNED_IN")) std::exit(0);

        home.pos().saleSessions().createSaleSession(true);
        if (!waitUntil(
                [&] {
                    return engines->window && engines->window->page &&
                           engines->window->page->catalog()->model().entries().size() == products;
                },
                std::chrono::minutes(5))) {
            state.SkipWithError("the till never showed the catalogue");
            return;
        }
        const Resident tillOpen = runFor(settleTime());
        state.counters["rss_till_mb"] = tillOpen.last;
        state.counters["rss_till_highest_mb"] = std::max(signedIn.highest, tillOpen.highest);
        if (qEnvironmentVariableIsSet("BENCH_HOLD")) {
            // For a look at the process from outside (heaptrack, /proc) while it holds the shop.
            std::fprintf(stderr, "holding, pid %lld\n", QCoreApplication::applicationPid());
            runFor(std::chrono::seconds(qEnvironmentVariableIntValue("BENCH_HOLD")));
        }
        waitUntil([&] { return settledLoad(home); }, std::chrono::minutes(1));
        engines.reset();
    }
    state.counters["rss_start_mb"] = before;
    bench_support::reportPeakRss(state);
}
BENCHMARK(BM_SignedInMemory)
    ->ArgsProduct({{1, 10000, 20000, 100000, 300000}, {0, 1}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // With "--seed=<folder> --products=<n>" this program fills a cloud for the benchmark.
    return bench_support::runWidgetBenchmarks(argc, argv, [](const QStringList& arguments) -> std::optional<int> {
        const auto option = [&](const QString& name) {
            for (const QString& argument : arguments)
                if (argument.startsWith(name)) return argument.mid(name.size());
            return QString();
        };
        if (const QString root = option(QStringLiteral("--seed=")); !root.isEmpty())
            return seed(root, option(QStringLiteral("--products=")).toInt());
        return std::nullopt;
    });
}

// The whole program with a large shop: the real home state (as
// tests/support/cloud_home_base.h builds it), signed in against the cloud
// stand-in that holds `products` generated products, the main window around
// it shown at 1280x720 (its progress while the session is restored, the
// sign-in screen and the frame; with `pages` 1 every page too), and the
// transaction window in its own engine beside it (offscreen). Per size it
// reports:
//   - the start with the shop cached: its longest UI-thread block until the
//     workspace is open, then while the cloud's businesses are read and
//     compared, then from the listeners' start until the products listener's
//     first answer (the cloud's whole product list) is merged; the whole
//     writes of the cache file it made, and the resident memory once settled;
//   - the first sign-in that downloads the shop, the same (run before, in a
//     process of its own that also puts the shop in the cloud);
//   - the till: the time until its catalogue is whole, its longest UI block,
//     and the resident memory with it open;
//   - a scan (a barcode typed into the till's search, then Enter) and a
//     checkout (the cash entered, then Save), ten sales, with their UI blocks;
//   - the cloud's answers: the cloud's processing started beside the program
//     answers the ten sales, then three more sales are made and answered as
//     they come, and the program runs on for 40 s: the longest UI block from
//     the first of the three to the end, the whole writes of the cache file
//     meanwhile, and the peak resident memory before and during it;
//   - a start with a sale the cloud refused held for review: the figures of
//     the first start again, named "review_".
// Resident memory belongs to one size only when one size runs per process:
//   bench/whole_shop_bench --benchmark_filter='BM_WholeShop/products:100000/pages:0/'
// BENCH_TRACE=1 prints every UI block of 16 ms or more.
#include "app/firebase/cloud_core_sync.h"
#include "app/firebase/firestore_business_repository.h"
#include "app/firebase/shared_listeners.h"
#include "app/firebase/sync_feature.h"
#include "app/offline/workspace_store_native.h"
#include "app/pos/pos_feature.h"
#include "app/pos/sale_sessions.h"
#include "app/pos/ui/cash_sale_popup_page.h"
#include "app/pos/ui/popup_cart_panel.h"
#include "app/pos/ui/popup_catalog_model.h"
#include "app/pos/ui/popup_catalog_panel.h"
#include "app/shell/frame/quorvel_home_page.h"
#include "app/shell/home/quorvel_home_page_state.h"
#include "app/shell/home/sign_in.h"
#include "app/shell/home/sync_cycle.h"
#include "app/shell/pages/registered_pages.h"
#include "app/state/sync_status.h"
#include "bench/bench_support.h"
#include "bench/shop_generator.h"
#include "bench/widget_bench_main.h"
#include "platform/cloud_processing/cloud_processor.h"
#include "tests/support/cloud_home_base.h"
#include "tests/support/direct_cloud.h"
#include "tests/support/run_task.h"
#include "tests/support/two_window_engines.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>

namespace {

using quorvel_app::QuorvelHomePageState;
using quorvel_app::offline::workspace_store_native::ByteSink;
using quorvel_app::offline::workspace_store_native::ByteSource;
using quorvel_app::offline::workspace_store_native::FileWorkspaceStore;
using testing_support::runTask;
using testing_support::waitUntil;

// How long a settled home must stay so, with no cache write begun, before a
// phase counts as over: later work of the start (a listener's first answer)
// would otherwise fall outside it.
constexpr std::chrono::milliseconds kQuiet{4000};
constexpr std::chrono::minutes kPhaseLimit{20};
constexpr int kSales = 10;
// Sales the cloud answers as they come, and how long the program runs on after them.
constexpr int kAnsweredSales = 3;
constexpr std::chrono::seconds kAfterAnswers{40};
// The lines a preparing process gives its figures on.
const QByteArray kFigure = "whole-shop-figure ";
const QByteArray kUser = "whole-shop-user ";

bool tracing() { return qEnvironmentVariableIsSet("BENCH_TRACE"); }

// Starts watching the UI thread for a phase (its blocks traced under
// `phase` with BENCH_TRACE); the phase's clock, started.
QElapsedTimer startPhase(bench_support::LoopGapWatch& uiThread, const char* phase) {
    if (tracing()) uiThread.traceGaps(phase, 16);
    QElapsedTimer clock;
    clock.start();
    uiThread.start();
    return clock;
}

// The real file system, counting the whole writes of one store key's file
// (its ".tmp" or staged file written, which then replaces it).
class CountingFiles final : public quorvel_app::offline::workspace_store_native::RealFileOperations {
public:
    explicit CountingFiles(QString watchedFile) : _watched(std::move(watchedFile)) {}

    using FileOperations::writeDurably;
    void writeDurably(const QString& path, const ByteSource& source) override {
        if (!isWholeWrite(path)) {
            RealFileOperations::writeDurably(path, source);
            return;
        }
        ++_writes;
        ++_writing;
        try {
            RealFileOperations::writeDurably(path, [&](const ByteSink& sink) {
                source([&](const char* data, qsizetype size) {
                    _bytes += size;
                    sink(data, size);
                });
            });
        } catch (...) {
            --_writing;
            throw;
        }
        --_writing;
    }

    int writes() const { return _writes; }
    qint64 bytes() const { return _bytes; }
    bool writing() const { return _writing > 0; }

private:
    bool isWholeWrite(const QString& path) const {
        return path == _watched + QStringLiteral(".tmp") || path == _watched + QStringLiteral(".next");
    }
    const QString _watched;
    std::atomic<int> _writes{0};
    std::atomic<int> _writing{0};
    std::atomic<qint64> _bytes{0};
};

// Nothing of the home is still under way: signed in, the workspace loaded,
// its local and cloud saves and the retry cycle done.
bool settled(QuorvelHomePageState& home) {
    return home.session().isSignedIn() && !home.session().isRestoringSession() && !home.isLoadingWorkspace() &&
           !home.syncCycle().isRunning() && !home.syncStatus().counters().hasPendingLocalPersist &&
           home.sync().coreSync().isIdle();
}

// Whether the products listener has merged a snapshot into the loaded shop:
// until it has, its answer (a large shop's longest work) is still to come.
class ProductsHeard {
public:
    explicit ProductsHeard(QuorvelHomePageState& home) {
        QObject::connect(&home.sync().listeners(), &quorvel_app::firebase::SharedListeners::productsReplaced,
                         &_context, [this, &home] {
                             if (!home.isLoadingWorkspace()) _heard = true;
                         });
    }
    bool heard() const { return _heard; }

private:
    QObject _context;
    bool _heard = false;
};

// Runs the event loop until the home has settled and stayed so, with no
// whole cache write begun, for kQuiet; with `products`, not before the
// products listener's first answer.
// A long UI block is no quiet time: it may be the work still to settle.
bool settle(QuorvelHomePageState& home, const CountingFiles& files, const ProductsHeard* products = nullptr) {
    QElapsedTimer clock;
    clock.start();
    qint64 quietSince = 0;
    qint64 lastLook = 0;
    int writes = files.writes();
    return waitUntil(
        [&] {
            const qint64 now = clock.elapsed();
            if (now - lastLook > 100 || !settled(home) || (products && !products->heard()) || files.writing() ||
                files.writes() != writes) {
                quietSince = now;
                writes = files.writes();
            }
            lastLook = now;
            return now - quietSince >= kQuiet.count();
        },
        kPhaseLimit);
}

// The fixture of the home tests, outside a test: the cloud stand-in, a clock,
// a random source and a data folder; here the folders may be another
// process's.
class ShopHome : public testing_support::CloudHomeBase {
public:
    // In the folders given (a preparing process works in its caller's), else in its own.
    explicit ShopHome(const QString& appData = {}, const QString& cloudDir = {}) {
        if (!appData.isEmpty()) qputenv("APPDATA", appData.toUtf8());
        if (!cloudDir.isEmpty()) qputenv("QUORVEL_CLOUD_DIR", cloudDir.toUtf8());
    }
    void TestBody() override {}

    // The cloud's default app, started once the folders hold what they
    // should. Its scope is the same in every process, so that a sign-in saved
    // by one comes back in the next, as in the program.
    void start() {
        runTask(shopCloud.start());
        authDelegate = std::make_shared<testing_support::DirectAuthDelegate>(shopCloud.scope());
        firestoreDelegate = shopCloud.firestoreDelegate();
    }

    QString appDataDir() const { return env.appDataDir(); }
    QString cloudDir() const { return env.cloudDir(); }

    // The home's environment, its stores counting the whole writes of `userId`'s cache file.
    quorvel_app::HomeEnvironment environment(const std::shared_ptr<CountingFiles>& files) {
        quorvel_app::HomeEnvironment environment = homeEnvironment();
        environment.apps = &shopCloud.apps();
        environment.openStore = [files] { return FileWorkspaceStore(files); };
        return environment;
    }

    static std::shared_ptr<CountingFiles> countingFiles(const QString& userId) {
        return std::make_shared<CountingFiles>(FileWorkspaceStore::existingFileFor(userId));
    }

    // Ends a home once its retry cycle is idle, as the home tests do.
    static void close(std::unique_ptr<QuorvelHomePageState>& home) {
        if (home) waitUntil([&] { return !home->syncCycle().isRunning(); }, std::chrono::minutes(5));
        home.reset();
    }

    // CloudHomeBase::createVerifiedOwner in the cloud folder this process
    // was given: the account made as the dialog makes it, its address
    // verified as `quorvel-cloud apply` does.
    bool createVerifiedOwner(quorvel_app::SignIn& signIn) {
        quorvel_app::NewAccountForm form{.fullName = "Ama Owusu", .businessName = "Ama Stores",
                                           .category = "product", .salesModel = "retail_only",
                                           .industry = "groceries", .serviceType = {}, .country = "Ghana",
                                           .email = testing_support::kOwnerEmail,
                                           .password = testing_support::kOwnerPassword};
        if (runTask(signIn.createAccount(form))) return false;
        const QString folder = qEnvironmentVariable("QUORVEL_CLOUD_DIR");
        const auto mails = cloud_sdk::auth::outbox::list(folder);
        if (mails.empty()) return false;
        cloud_sdk::auth::AuthStore store(cloud_sdk::auth::AuthStore::projectFile(folder, mails.back().projectId));
        rt::SecureRandom codes;
        cloud_sdk::auth::action_codes::apply(store, mails.back().actionCode, std::nullopt, clock.epochMicros() / 1000,
                                             codes, 1000);
        return true;
    }

    using CloudHomeBase::clock;
    using CloudHomeBase::messages;
    using CloudHomeBase::recordMessages;

private:
    testing_support::DirectCloud shopCloud{QStringLiteral("whole-shop")};
};

void printFigure(const char* name, double value) {
    std::printf("%s%s %.3f\n", kFigure.constData(), name, value);
    std::fflush(stdout);
}

// The program as it starts on this computer: the main window's engine (the
// window shown, with or without its pages) and, once asked for, the
// transaction window's.
class Program {
public:
    Program(ShopHome& fixture, const std::shared_ptr<CountingFiles>& files, bool pages)
        : engines(fixture.clock, fixture.environment(files),
                  pages ? std::function<void(quorvel_app::PageRegistry&)>(&quorvel_app::registerAllPages)
                        : std::function<void(quorvel_app::PageRegistry&)>([](quorvel_app::PageRegistry&) {})) {
        if (!engines.started()) return;
        if (quorvel_app::QuorvelHomePage* window = engines.main->window.get()) {
            window->resize(1280, 720);
            window->show();
        }
        fixture.recordMessages(home(), &home());
    }
    ~Program() {
        if (engines.started()) waitUntil([&] { return !home().syncCycle().isRunning(); }, std::chrono::minutes(5));
    }

    QuorvelHomePageState& home() { return engines.main->state; }
    quorvel_app::pos::ui::CashSalePopupPage* till() { return engines.window ? engines.window->page.get() : nullptr; }
    // Signs in when the saved sign-in did not come back.
    bool signIn() {
        if (!waitUntil([&] { return !home().session().isRestoringSession(); }, kPhaseLimit)) return false;
        restored = home().session().isSignedIn();
        if (restored) return true;
        std::unique_ptr<quorvel_app::SignIn> own;
        quorvel_app::SignIn* signIn = nullptr;
        if (engines.main->window) {
            signIn = &engines.main->window->signIn();
        } else {
            own = std::make_unique<quorvel_app::SignIn>(home());
            signIn = own.get();
        }
        runTask(signIn->loginCashier(testing_support::kOwnerEmail, testing_support::kOwnerPassword), kPhaseLimit);
        return home().session().isSignedIn();
    }

    testing_support::TwoWindowEngines engines;
    bool restored = false;  // the saved sign-in came back
};

// --- the preparing process ---

// A new verified owner signs in to a new home: the owner's first business,
// empty, in the cloud and in the cache. The business as the home holds it.
std::optional<rt::Map> signInNewOwner(ShopHome& fixture, QString& userId, QString& ownerId) {
    auto files = ShopHome::countingFiles(QStringLiteral("nobody"));
    auto home = std::make_unique<QuorvelHomePageState>(fixture.environment(files));
    quorvel_app::SignIn signIn(*home);
    fixture.recordMessages(*home, home.get());
    if (!waitUntil([&] { return !home->session().isRestoringSession(); })) return std::nullopt;
    if (!fixture.createVerifiedOwner(signIn)) return std::nullopt;
    runTask(signIn.loginCashier(testing_support::kOwnerEmail, testing_support::kOwnerPassword));
    if (!home->session().isSignedIn() || !settle(*home, *files)) return std::nullopt;
    userId = home->session().signedInUserId().value_or(QString());
    ownerId = home->session().staffAccess()->ownerId;
    const rt::Map business = home->workspaces().activeBusiness()->toMap();
    ShopHome::close(home);
    return business;
}

// Puts the generated products into the business in the cloud, as another
// till of the owner would have saved them.
bool stockTheCloud(ShopHome& fixture, rt::Map business, const QString& ownerId, int products) {
    testing_support::DirectCloud service(QString(), testing_support::DirectCloud::Rights::service);
    const cloud_client::Firestore db = runTask(service.start());
    auto repository = std::make_shared<quorvel_app::firebase::FirestoreBusinessRepository>(ownerId, db, fixture.clock);
    rt::List list;
    {
        const quorvel_app::BusinessWorkspace shop = shop_generator::makeShop({products, 0, 0});
        list.reserve(shop.products.size());
        for (const quorvel_app::Product& product : shop.products) list.append(product.toMap());
    }
    business.insert(QStringLiteral("products"), std::move(list));
    const QString id = business.value(QStringLiteral("id")).asText();
    const QHash<QString, qint64> revisions =
        runTask(repository->saveBusinesses(rt::List{std::move(business)}), kPhaseLimit);
    return revisions.contains(id);
}

// In the caller's folders: the owner, the shop in the cloud, and the start
// that downloads it into the cache (measured; the figures go to stdout).
int prepareShop(int products, const QString& appData, const QString& cloudDir) {
    ShopHome fixture(appData, cloudDir);
    fixture.start();
    QString userId, ownerId;
    const std::optional<rt::Map> business = signInNewOwner(fixture, userId, ownerId);
    if (!business) {
        std::fprintf(stderr, "the new owner did not sign in: %s\n", qPrintable(fixture.messages.join(" | ")));
        return 1;
    }
    QElapsedTimer stocking;
    stocking.start();
    if (!stockTheCloud(fixture, *business, ownerId, products)) {
        std::fprintf(stderr, "the shop did not reach the cloud\n");
        return 1;
    }
    printFigure("stock_cloud_s", double(stocking.elapsed()) / 1000.0);
    std::printf("%s%s\n", kUser.constData(), qPrintable(userId));

    // The saved sign-in comes back and the cloud's shop replaces the cached
    // one. A start may end without it (its refresh put off); the next one
    // then downloads it, and `download_starts` says how many it took.
    constexpr int kStarts = 3;
    for (int attempt = 1; attempt <= kStarts; ++attempt) {
        auto files = ShopHome::countingFiles(userId);
        bench_support::LoopGapWatch uiThread;
        QElapsedTimer started = startPhase(uiThread, "download");
        // The program with its main window and its pages, as a till starts.
        auto program = std::make_unique<Program>(fixture, files, true);
        std::optional<ProductsHeard> heard;
        if (program->engines.started()) heard.emplace(program->home());
        const bool ok = heard && program->signIn() && settle(program->home(), *files, &*heard);
        uiThread.stop();
        QuorvelHomePageState& home = program->home();
        const quorvel_app::BusinessWorkspace* business = home.workspaces().activeBusiness();
        const qsizetype held = business ? business->products.size() : 0;
        if (ok && held == products) {
            printFigure("download_starts", attempt);
            printFigure("download_s", double(started.elapsed() - kQuiet.count()) / 1000.0);
            printFigure("download_build_ms", uiThread.untilFirstTurnMs());
            printFigure("download_ui_block_max_ms", uiThread.longestLaterMs());
            printFigure("download_cache_writes", files->writes());
            program.reset();
            return 0;
        }
        std::fprintf(stderr, "start %d ended with %lld products (%s, %s): %s | %s\n", attempt, qlonglong(held),
                     ok ? "settled" : "unsettled", home.session().isRestoringSession() ? "restoring" : "restored",
                     qPrintable(home.syncStatus().cloudSyncIssue().value_or(QString())),
                     qPrintable(fixture.messages.join(" | ")));
        program.reset();
    }
    return 1;
}

// --- the measured process ---

// Runs this program to prepare the shop in `fixture`'s folders; its figures
// go to `figures`, the cached user's id to `userId`.
bool prepareInAnotherProcess(int products, const ShopHome& fixture, std::map<std::string, double>& figures,
                             QString& userId) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--prepare-shop"), QString::number(products), fixture.appDataDir(), fixture.cloudDir()});
    if (!process.waitForFinished(int(std::chrono::milliseconds(kPhaseLimit * 3).count()))) return false;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return false;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (line.startsWith(kUser)) userId = QString::fromUtf8(line.mid(kUser.size()).trimmed());
        if (!line.startsWith(kFigure)) continue;
        const QList<QByteArray> parts = line.mid(kFigure.size()).trimmed().split(' ');
        if (parts.size() == 2) figures[parts[0].toStdString()] = parts[1].toDouble();
    }
    return !userId.isEmpty();
}

const quorvel_app::BusinessWorkspace* activeBusiness(QuorvelHomePageState& home) {
    return home.workspaces().activeBusiness();
}

// Types `code` into the till's search a key at a time, the event loop turning
// between keys as it does between a scanner's, then Enter.
void scan(quorvel_app::pos::ui::CashSalePopupPage& till, const QString& code) {
    QLineEdit* search = till.catalog()->searchField();
    for (const QChar c : code) {
        QTest::keyClick(search, c.toLatin1());
        QCoreApplication::processEvents();
    }
    QTest::keyClick(search, Qt::Key_Return);
}

// The sale the till makes when a person scans `code`, enters the cash and
// presses Save; until it is in the workspace and the home has settled. The
// scan's and the checkout's times and UI blocks are added to `figures` when
// given. Empty when it went through, else what went wrong.
struct SaleFigures {
    std::vector<double> scanMs, scanBlockedMs, checkoutMs, checkoutBlockedMs;
};
std::optional<std::string> sellAtTheTill(Program& program, const CountingFiles& files, const QString& code,
                                         bench_support::LoopGapWatch* uiThread, SaleFigures* figures) {
    QuorvelHomePageState& home = program.home();
    quorvel_app::pos::ui::CashSalePopupPage& till = *program.till();
    const qint64 before = till.snapshot() ? till.snapshot()->cartItems : 0;
    QElapsedTimer scanning;
    if (figures) scanning = startPhase(*uiThread, "scan");
    scan(till, code);
    const bool added =
        waitUntil([&] { return till.snapshot() && till.snapshot()->cartItems == before + 1; }, kPhaseLimit);
    if (figures) {
        figures->scanMs.push_back(double(scanning.nsecsElapsed()) / 1e6);
        figures->scanBlockedMs.push_back(uiThread->stop());
    }
    if (!added) return "the scan added nothing";

    const qsizetype sales = activeBusiness(home)->recentSales.size();
    const QString amount = QString::number(till.snapshot()->total, 'f', 2);
    till.cart()->amountField()->setText(amount);
    emit till.cart()->amountField()->returnPressed();
    if (!waitUntil([&] { return till.snapshot()->amountPaidText == amount; }, kPhaseLimit))
        return "the amount paid never reached the main window";
    QElapsedTimer checkingOut;
    if (figures) checkingOut = startPhase(*uiThread, "checkout");
    till.cart()->saveButton()->click();
    const bool sold = waitUntil(
        [&] {
            return activeBusiness(home)->recentSales.size() >= sales + 1 && till.snapshot()->items.isEmpty() &&
                   settled(home) && !files.writing();
        },
        kPhaseLimit);
    if (figures) {
        figures->checkoutMs.push_back(double(checkingOut.nsecsElapsed()) / 1e6);
        figures->checkoutBlockedMs.push_back(uiThread->stop());
    }
    if (!sold) return "the sale did not go through";
    return std::nullopt;
}

void BM_WholeShop(benchmark::State& state) {
    const int products = int(state.range(0));
    const bool pages = state.range(1) != 0;
    ShopHome fixture;
    std::map<std::string, double> figures;
    QString userId;
    if (!prepareInAnotherProcess(products, fixture, figures, userId)) {
        state.SkipWithError("the shop could not be prepared");
        return;
    }
    for (const auto& [name, value] : figures) state.counters[name] = value;
    fixture.start();
    const auto failed = [&](const std::string& what) {
        state.SkipWithError((what + ": " + fixture.messages.join(" | ").toStdString()).c_str());
    };

    for (auto _ : state) {
        // The start with the shop cached and the same shop in the cloud,
        // its figures named after `prefix`.
        auto files = ShopHome::countingFiles(userId);
        bench_support::LoopGapWatch uiThread;
        std::unique_ptr<Program> program;
        const auto startTheProgram = [&](const std::string& prefix) -> bool {
            const int writesBefore = files->writes();
            const qint64 bytesBefore = files->bytes();
            QElapsedTimer started = startPhase(uiThread, "start");
            program = std::make_unique<Program>(fixture, files, pages);
            std::optional<ProductsHeard> heard;
            if (program->engines.started()) heard.emplace(program->home());
            // Until the workspace is open; then the cloud's businesses, until
            // the listeners start; then their answers, until all has settled.
            const auto open = [&] {
                return program->home().session().isSignedIn() && !program->home().isLoadingWorkspace();
            };
            if (!heard || !program->signIn() || !waitUntil(open, kPhaseLimit)) {
                failed("the start did not open");
                return false;
            }
            uiThread.stop();
            state.counters[prefix + "start_build_ms"] = uiThread.untilFirstTurnMs();
            state.counters[prefix + "start_ui_block_max_ms"] = uiThread.longestLaterMs();
            startPhase(uiThread, "cloud");
            if (!waitUntil([&] { return program->home().sync().listeners().isListening(); }, kPhaseLimit)) {
                failed("the listeners never started");
                return false;
            }
            state.counters[prefix + "cloud_ui_block_max_ms"] = uiThread.stop();
            startPhase(uiThread, "products");
            if (!settle(program->home(), *files, &*heard)) {
                failed("the start did not settle");
                return false;
            }
            state.counters[prefix + "products_ui_block_max_ms"] = uiThread.stop();
            const quorvel_app::BusinessWorkspace* business = activeBusiness(program->home());
            if (!business || business->products.size() < products - 1) {
                failed("the started home does not hold the shop");
                return false;
            }
            state.counters[prefix + "start_restored"] = program->restored ? 1 : 0;
            state.counters[prefix + "start_s"] = double(started.elapsed() - kQuiet.count()) / 1000.0;
            state.counters[prefix + "start_cache_writes"] = files->writes() - writesBefore;
            state.counters[prefix + "start_cache_written_mb"] = double(files->bytes() - bytesBefore) / (1024.0 * 1024.0);
            return true;
        };
        if (!startTheProgram("")) return;
        QuorvelHomePageState* home = &program->home();
        bench_support::reportResident(state, "rss_signed_in_mb");

        // The till opened for a new sale, until its catalogue is whole.
        QElapsedTimer opening = startPhase(uiThread, "till");
        home->pos().saleSessions().createSaleSession(true);
        bool shown = false;
        const bool filled = waitUntil(
            [&] {
                quorvel_app::pos::ui::CashSalePopupPage* till = program->till();
                if (!till) return false;
                if (!shown) {
                    till->show();
                    shown = true;
                }
                return till->catalog()->model().entries().size() == products;
            },
            kPhaseLimit);
        state.counters["till_open_ms"] = double(opening.nsecsElapsed()) / 1e6;
        state.counters["till_ui_block_max_ms"] = uiThread.stop();
        if (!filled || !settle(*home, *files)) {
            failed("the till never showed the whole catalogue");
            return;
        }
        bench_support::reportResident(state, "rss_till_open_mb");

        // Ten sales: a product scanned, the cash entered, Save.
        std::mt19937 pickRandom(5);
        std::uniform_int_distribution<int> pick(0, products - 1);
        SaleFigures sold;
        for (int sale = 0; sale < kSales; ++sale) {
            if (const auto problem =
                    sellAtTheTill(*program, *files, shop_generator::barcode(pick(pickRandom)), &uiThread, &sold)) {
                failed(*problem);
                return;
            }
        }
        state.counters["scan_p50_ms"] = bench_support::percentile(sold.scanMs, 0.5);
        state.counters["scan_ui_block_max_ms"] = *std::max_element(sold.scanBlockedMs.begin(), sold.scanBlockedMs.end());
        state.counters["checkout_p50_ms"] = bench_support::percentile(sold.checkoutMs, 0.5);
        state.counters["checkout_ui_block_p50_ms"] = bench_support::percentile(sold.checkoutBlockedMs, 0.5);
        state.counters["checkout_ui_block_max_ms"] =
            *std::max_element(sold.checkoutBlockedMs.begin(), sold.checkoutBlockedMs.end());

        // From here the cloud's processing answers, in this process beside
        // the program as the cloud does beside a till: first on the ten
        // sales above; then three more sales, each answered as it reaches
        // the cloud, and the program running on for kAfterAnswers: the
        // answers, and the cycles the next sales start after them.
        testing_support::DirectCloud service(QString(), testing_support::DirectCloud::Rights::service);
        runTask(service.start());
        auto processor = std::make_unique<cloud_processing::CloudProcessor>(service.sdkFirestore());
        processor->start();
        const auto allAnswered = [&] {
            return home->syncStatus().counters().pendingSales == 0 && settled(*home);
        };
        if (!waitUntil(allAnswered, std::chrono::minutes(5)) || !settle(*home, *files)) {
            failed(QStringLiteral("the cloud never answered the sales (%1 waiting, %2)")
                       .arg(home->syncStatus().counters().pendingSales)
                       .arg(settled(*home) ? "settled" : "not settled")
                       .toStdString());
            return;
        }
        state.counters["answers_peak_before_mb"] = bench_support::highWaterMb();
        bench_support::forgetPeak();
        const int writesBeforeAnswers = files->writes();
        startPhase(uiThread, "answers");
        for (int sale = 0; sale < kAnsweredSales; ++sale) {
            // A few seconds apart, as a cashier sells: no two sales of one instant.
            fixture.clock.advance(std::chrono::seconds(3));
            if (const auto problem =
                    sellAtTheTill(*program, *files, shop_generator::barcode(pick(pickRandom)), nullptr, nullptr)) {
                failed(*problem);
                return;
            }
        }
        // The program's clock goes on with the time that passes, so that its
        // timers (the minute's retry cycle) fire as they would.
        for (auto waited = std::chrono::seconds(0); waited < kAfterAnswers; waited += std::chrono::seconds(1)) {
            waitUntil([] { return false; }, std::chrono::seconds(1));
            fixture.clock.advance(std::chrono::seconds(1));
        }
        state.counters["answers_ui_block_max_ms"] = uiThread.stop();
        state.counters["answers_cache_writes"] = files->writes() - writesBeforeAnswers;
        state.counters["answers_peak_mb"] = bench_support::highWaterMb();
        state.counters["answers_pending_sales"] = home->syncStatus().counters().pendingSales;

        // A sale the cloud refuses (its product deleted in the cloud before
        // the sale is processed), then the program started again with it
        // held for review.
        processor->stop();
        fixture.clock.advance(std::chrono::seconds(3));
        const int refusedProduct = pick(pickRandom);
        if (const auto problem =
                sellAtTheTill(*program, *files, shop_generator::barcode(refusedProduct), nullptr, nullptr)) {
            failed(*problem);
            return;
        }
        const quorvel_app::Product* refused =
            activeBusiness(*home)->productWithCode(shop_generator::productCode(refusedProduct));
        if (!refused) {
            failed("the sold product is not in the shop");
            return;
        }
        const QString productPath =
            QStringLiteral("businesses/%1/products/%2")
                .arg(activeBusiness(*home)->id, quorvel_app::firestore_business_repository::normalizedBusinessChildId(
                                                    QStringLiteral("products"), refused->toMap(), 0));
        // The sale reaches the cloud (a cycle sends it, once the saves are
        // done), its product goes, then the cloud processes the sale.
        if (!waitUntil([&] { return settled(*home); }, kPhaseLimit)) {
            failed("the refused sale's saves never ended");
            return;
        }
        runTask(home->syncCycle().runAndWait(), kPhaseLimit);
        runTask(service.firestore().instance().document(productPath).deleteDocument());
        processor->processWaiting();
        processor.reset();
        if (!waitUntil([&] { return home->syncStatus().counters().salesNeedingReview == 1 && settled(*home); },
                       std::chrono::minutes(5))) {
            failed("the cloud did not refuse the sale");
            return;
        }
        program.reset();
        if (!startTheProgram("review_")) return;
        state.counters["review_sales_held"] = program->home().syncStatus().counters().salesNeedingReview;
        program.reset();
    }
}
BENCHMARK(BM_WholeShop)
    ->ArgsProduct({{1000, 10000, 100000, 300000}, {0, 1}})
    ->ArgNames({"products", "pages"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

// With "--prepare-shop <products> <data folder> <cloud folder>" this program
// prepares a shop for the benchmark that started it; else it runs the benchmarks.
int main(int argc, char** argv) {
    return bench_support::runWidgetBenchmarks(argc, argv, [](const QStringList& arguments) -> std::optional<int> {
        if (arguments.size() == 5 && arguments[1] == QLatin1String("--prepare-shop"))
            return prepareShop(arguments[2].toInt(), arguments[3], arguments[4]);
        return std::nullopt;
    });
}

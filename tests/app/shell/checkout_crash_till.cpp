// A till that signs in, rings up one sale of the first product and stops at
// the moment a crash is most costly: the sale is written to its queue, the
// workspace save has not happened. It says "queued, not saved" on standard
// output and waits there for the kill. APPDATA and QUORVEL_CLOUD_DIR choose
// its data and cloud folders.
//   checkout_crash_till <e-mail> <password> [append-held | append-cut]
// With "append-held" the sale's queue append holds still on its writer
// before writing anything, with "append-cut" after the bytes on its first
// page are on the disk; once the UI thread has turned meanwhile with the sale neither applied
// nor confirmed, the till says "appending, not saved" and waits for the kill.
#include "app/inventory/inventory_feature.h"
#include "app/offline/sale_outbox.h"
#include "app/pos/checkout.h"
#include "app/pos/pos_feature.h"
#include "app/pos/sale_sessions.h"
#include "app/shell/home/quorvel_home_page_state.h"
#include "app/shell/home/sign_in.h"
#include "app/shell/home/sync_cycle.h"
#include "app/firebase/cloud_core_sync.h"
#include "app/firebase/sync_feature.h"
#include "platform/runtime/async.h"
#include "tests/support/direct_auth_delegate.h"
#include "tests/support/direct_cloud.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

using quorvel_app::offline::workspace_store_native::RealFileOperations;

// The real file system, until armed: then the sale queue's write goes
// through (an append, or a whole write and its renames), and the first write
// of any other file after it holds still.
class StopAfterTheQueue final : public RealFileOperations {
public:
    enum class Append { through, held, cut };

    QString queueFile;
    std::atomic<bool> armed = false;
    Append append = Append::through;
    // Set on the writer thread once the queue's append holds still.
    std::atomic<bool> appendHeld = false;

    bool appendDurably(const QString& path, qint64 expectedSize, const QByteArray& bytes) override {
        holdIfQueued(path);
        if (armed && path == queueFile && append != Append::through) {
            // Cut as a crash cuts it: the part on the append's first page
            // reached the disk, the pages after it never did.
            constexpr qint64 kPage = 4096;
            const qint64 firstPage = kPage - expectedSize % kPage;
            if (append == Append::cut && firstPage < bytes.size())
                RealFileOperations::appendDurably(path, expectedSize, bytes.left(firstPage));
            appendHeld = true;
            for (;;) pause();
        }
        const bool appended = RealFileOperations::appendDurably(path, expectedSize, bytes);
        if (armed && path == queueFile) _queued = true;
        return appended;
    }
    void writeDurably(const QString& path, const quorvel_app::offline::workspace_store_native::ByteSource& source) override {
        holdIfQueued(path);
        RealFileOperations::writeDurably(path, source);
    }
    void rename(const QString& from, const QString& to) override {
        holdIfQueued(to);
        RealFileOperations::rename(from, to);
        if (armed && to == queueFile) _queued = true;
    }

private:
    void holdIfQueued(const QString& path) {
        if (!_queued || path.startsWith(queueFile)) return;
        std::printf("queued, not saved\n");
        std::fflush(stdout);
        for (;;) pause();
    }
    std::atomic<bool> _queued = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    const QString email = QString::fromLocal8Bit(argv[1]);
    const QString password = QString::fromLocal8Bit(argv[2]);

    testing_support::DirectCloud cloud;
    testing_support::runTask(cloud.start());
    auto files = std::make_shared<StopAfterTheQueue>();
    testing_support::FakeClock clock{rt::DateTime::fromUtcFields(2026, 3, 2, 10, 0).microsecondsSinceEpoch()};
    rt::SeededRandom random{29};
    quorvel_app::HomeEnvironment environment;
    environment.cloudReady = true;
    environment.cloudConfigured = true;
    environment.hasCloudApp = [] { return true; };
    environment.authDelegate = std::make_shared<testing_support::DirectAuthDelegate>(cloud.scope());
    environment.firestoreDelegate = cloud.firestoreDelegate();
    environment.apps = &cloud.apps();
    environment.openStore = [files] { return quorvel_app::offline::FileWorkspaceStore(files); };
    environment.clock = &clock;
    environment.random = &random;

    quorvel_app::QuorvelHomePageState home(environment);
    quorvel_app::SignIn signIn(home);
    testing_support::waitUntil([&] { return !home.session().isRestoringSession(); });
    if (!home.session().isSignedIn()) testing_support::runTask(signIn.loginCashier(email, password));
    const bool settled = testing_support::waitUntil([&] {
        return home.session().isSignedIn() && !home.isLoadingWorkspace() && !home.syncCycle().isRunning() &&
               !home.syncStatus().counters().hasPendingLocalPersist && home.sync().coreSync().isIdle();
    });
    const quorvel_app::BusinessWorkspace* business = home.workspaces().activeBusiness();
    if (!settled || !business || business->products.isEmpty()) return 3;

    files->queueFile = quorvel_app::offline::FileWorkspaceStore::existingFileFor(home.saleOutbox().storageKey());
    quorvel_app::pos::SaleSessions& sessions = home.pos().saleSessions();
    const quorvel_app::Product product = business->products.first();
    if (!sessions.addProduct(product, 1)) return 4;
    sessions.editForm({.amountPaidText = QString::number(product.sellingPrice, 'f', 2)});
    if (argc > 3) {
        const QByteArray mode = argv[3];
        if (mode != "append-held" && mode != "append-cut") return 2;
        files->append = mode == "append-held" ? StopAfterTheQueue::Append::held : StopAfterTheQueue::Append::cut;
    }
    // While the append holds, the UI thread still turns: it says so once the
    // sale is neither in the shop nor confirmed.
    const qsizetype salesBefore = business->recentSales.size();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const quorvel_app::BusinessWorkspace* now = home.workspaces().activeBusiness();
        if (!files->appendHeld || !now || !home.pos().checkout().checkoutInProgress()) return;
        if (now->recentSales.size() != salesBefore) return;
        watch.stop();
        std::printf("appending, not saved\n");
        std::fflush(stdout);
    });
    watch.start(10);
    files->armed = true;
    testing_support::runTask(home.pos().checkout().checkout(), std::chrono::hours(1));
    return 5;  // the save went through: the till was never held
}

// Enqueues into one durable queue over and over until it is killed, printing
// the id of every enqueue that completed. APPDATA chooses the store folder.
//   queue_crash_writer <sale|inventory|child> <first number> [stop number]
//
// Enqueues append to the queue file; the renames of a whole write happen
// when the queue is compacted. With a stop number N, the queue is compacted
// before the enqueue numbered N and each one after it, and the first such
// write that has a queue file to back up stops between its two renames (the
// file moved to its backup, the new queue not yet in place), says "between
// renames <queue file>" on standard error and waits there for the kill.
#include "app/offline/business_child_outbox.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/offline/sale_outbox.h"
#include "tests/app/offline/queue_crash_entries.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>

#include <cstdio>
#include <limits>
#include <memory>

#include <unistd.h>

using quorvel_app::offline::BusinessChildOutbox;
using quorvel_app::offline::FileWorkspaceStore;
using quorvel_app::offline::InventoryCommandOutbox;
using quorvel_app::offline::SaleOutbox;
namespace workspace_store_native = quorvel_app::offline::workspace_store_native;
using testing_support::runTask;

namespace {

class StopBetweenRenames final : public workspace_store_native::RealFileOperations {
public:
    bool armed = false;
    void rename(const QString& from, const QString& to) override {
        RealFileOperations::rename(from, to);
        if (!armed || !to.endsWith(QLatin1String(".bak"))) return;
        std::fprintf(stderr, "between renames %s\n", qPrintable(from));
        std::fflush(stderr);
        for (;;) pause();
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) return 2;
    const QString kind = QString::fromLocal8Bit(argv[1]);
    qint64 sequence = QByteArray(argv[2]).toLongLong();
    const qint64 stopAt = argc > 3 ? QByteArray(argv[3]).toLongLong() : std::numeric_limits<qint64>::max();
    auto files = std::make_shared<StopBetweenRenames>();
    rt::SystemClock clock;
    SaleOutbox sales{clock, FileWorkspaceStore(files)};
    InventoryCommandOutbox commands{clock, FileWorkspaceStore(files)};
    BusinessChildOutbox changes{FileWorkspaceStore(files)};
    sales.setUserId(queue_crash_entries::kUser);
    commands.setUserId(queue_crash_entries::kUser);
    changes.setUserId(queue_crash_entries::kUser);

    for (;; ++sequence) {
        files->armed = sequence >= stopAt;
        const QString id = queue_crash_entries::entryId(sequence);
        if (kind == "sale") {
            if (files->armed) runTask(sales.compact());
            runTask(sales.enqueue(queue_crash_entries::sale(id, clock.nowUtc())));
        } else if (kind == "inventory") {
            if (files->armed) runTask(commands.compact());
            runTask(commands.enqueue(queue_crash_entries::command(id, clock.nowUtc())));
        } else if (kind == "child") {
            if (files->armed) runTask(changes.compact());
            runTask(changes.enqueue(queue_crash_entries::change(id, clock.nowUtc())));
        } else {
            return 2;
        }
        std::printf("%s\n", qPrintable(id));
        std::fflush(stdout);
    }
}

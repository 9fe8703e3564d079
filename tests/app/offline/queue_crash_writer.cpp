// Enqueues into one durable queue over and over until it is killed, printing
// the id of every enqueue that completed. APPDATA chooses the store folder.
//   queue_crash_writer <sale|inventory|child> <first number>
#include "app/offline/business_child_outbox.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/offline/sale_outbox.h"
#include "tests/app/offline/queue_crash_entries.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>

#include <cstdio>

using testing_support::runTask;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) return 2;
    const QString kind = QString::fromLocal8Bit(argv[1]);
    qint64 sequence = QByteArray(argv[2]).toLongLong();
    rt::SystemClock clock;
    SaleOutbox sales{clock};
    InventoryCommandOutbox commands{clock};
    BusinessChildOutbox changes;
    sales.setUserId(queue_crash_entries::kUser);
    commands.setUserId(queue_crash_entries::kUser);
    changes.setUserId(queue_crash_entries::kUser);

    for (;; ++sequence) {
        const QString id = queue_crash_entries::entryId(sequence);
        if (kind == "sale") {
            runTask(sales.enqueue(queue_crash_entries::sale(id, clock.nowUtc())));
        } else if (kind == "inventory") {
            runTask(commands.enqueue(queue_crash_entries::command(id, clock.nowUtc())));
        } else if (kind == "child") {
            runTask(changes.enqueue(queue_crash_entries::change(id, clock.nowUtc())));
        } else {
            return 2;
        }
        std::printf("%s\n", qPrintable(id));
        std::fflush(stdout);
    }
}

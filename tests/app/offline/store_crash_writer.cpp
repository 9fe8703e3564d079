// Writes one store key over and over until it is killed, printing the number
// of every write that completed. APPDATA chooses the store folder.
#include "app/offline/workspace_store_native.h"
#include "tests/app/offline/crash_payload.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) return 2;
    const QString key = QString::fromLocal8Bit(argv[1]);
    qint64 sequence = QByteArray(argv[2]).toLongLong();
    FileWorkspaceStore store;
    // What the previous, killed run left is repaired as the program would at start-up.
    testing_support::runTask(store.read(key));
    for (;; ++sequence) {
        testing_support::runTask(store.write(key, crashPayload(sequence)));
        std::printf("%lld\n", static_cast<long long>(sequence));
        std::fflush(stdout);
    }
}

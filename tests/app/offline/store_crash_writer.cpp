// Writes one store key over and over until it is killed, printing the number
// of every write that completed. APPDATA chooses the store folder.
//
// With a third argument N, the write numbered N or the first one after it
// that has a file to back up stops between its two renames (the file moved to
// its backup, the new text not yet in place), says "between renames" on
// standard error and waits there for the kill.
#include "app/offline/workspace_store_native.h"
#include "tests/app/offline/crash_payload.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>

#include <cstdio>
#include <optional>

#include <unistd.h>

using quorvel_app::offline::FileWorkspaceStore;
namespace workspace_store_native = quorvel_app::offline::workspace_store_native;

namespace {

class StopBetweenRenames final : public workspace_store_native::RealFileOperations {
public:
    bool armed = false;
    void rename(const QString& from, const QString& to) override {
        RealFileOperations::rename(from, to);
        if (!armed || !to.endsWith(QLatin1String(".bak"))) return;
        std::fprintf(stderr, "between renames\n");
        std::fflush(stderr);
        for (;;) pause();
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) return 2;
    const QString key = QString::fromLocal8Bit(argv[1]);
    qint64 sequence = QByteArray(argv[2]).toLongLong();
    // Below zero: never stop.
    const qint64 stopAt = argc > 3 ? QByteArray(argv[3]).toLongLong() : -1;
    auto files = std::make_shared<StopBetweenRenames>();
    FileWorkspaceStore store(files);
    // What the previous, killed run left is repaired as the program would at start-up.
    testing_support::runTask(store.read(key));
    for (;; ++sequence) {
        files->armed = stopAt >= 0 && sequence >= stopAt;
        testing_support::runTask(store.write(key, crashPayload(sequence)));
        std::printf("%lld\n", static_cast<long long>(sequence));
        std::fflush(stdout);
    }
}

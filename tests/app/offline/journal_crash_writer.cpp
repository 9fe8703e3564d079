// Sells and saves the crash shop until it is killed, printing the number of
// every sale whose save completed: mostly saves of the changes beside the
// cache, every fifth save the whole file. It opens what the previous, killed
// run left first, as the program does at start, and goes on from there.
// APPDATA chooses the store folder.
//   journal_crash_writer <key> [<description length>]
// With a description length, the products are that long and every save is
// the program's own (saveWorkspacesInBackground): the journal passes its
// limit every few sales and is folded into the file in the background.
#include "app/offline/workspace_cache.h"
#include "tests/app/offline/journal_crash_shop.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>

#include <cstdio>

using quorvel_app::offline::CachedWorkspaces;
using quorvel_app::offline::FileWorkspaceStore;
using quorvel_app::offline::WorkspaceCache;
namespace workspace_journal = quorvel_app::offline::workspace_journal;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString key = QString::fromLocal8Bit(argv[1]);
    const bool compacting = argc > 2;
    const qsizetype descriptionLength = compacting ? QByteArray(argv[2]).toLongLong() : 400;
    const rt::SystemClock clock;
    WorkspaceCache cache(FileWorkspaceStore(), clock);
    std::optional<CachedWorkspaces> opened = testing_support::runTask(cache.loadWorkspaces(key, quorvel_app::kLightThemeAccent));
    QList<quorvel_app::BusinessWorkspace> shops{opened && !opened->businesses.isEmpty() ? opened->businesses.first()
                                                                           : journalCrashShop(descriptionLength)};
    for (qint64 sequence = shops.first().recentSales.size();; ++sequence) {
        journalCrashSale(shops.first(), sequence);
        if (compacting) {
            testing_support::runTask(cache.saveWorkspacesInBackground(key, shops, true));
            std::printf("%lld\n", static_cast<long long>(sequence));
            std::fflush(stdout);
            continue;
        }
        std::optional<QList<workspace_journal::BusinessChanges>> changes;
        if (sequence % 5 != 0 && cache.acceptsChanges(key)) changes = workspace_journal::takeChanges(shops);
        if (changes) {
            testing_support::runTask(cache.saveChangesInBackground(key, std::move(*changes), true));
        } else {
            workspace_journal::clearChanges(shops);
            testing_support::runTask(cache.saveInBackground(key, WorkspaceCache::snapshotOf(shops), true));
        }
        std::printf("%lld\n", static_cast<long long>(sequence));
        std::fflush(stdout);
    }
}

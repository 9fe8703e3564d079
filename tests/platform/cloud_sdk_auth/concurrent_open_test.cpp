/*
 * Forks several processes that open the same new database file at nearly the same moment and
 * counts those that fail. Each child opens an account store and a document store on the file,
 * reads and writes through them, and reports its outcome by exit code alone, since nothing else is
 * shared with the parent. A new folder for each round means that the children race to create the
 * file every time, not just to open it.
 */
#include "platform/cloud_sdk/auth/auth_store.h"
#include "platform/cloud_sdk/storage.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

namespace cloud_sdk::auth {
namespace {

// What one program does first with a cloud folder: open the account and the
// document stores of the project and read and write through both.
int startLikeAProgram(const QString& file, int child) {
    try {
        AuthStore accounts(file);
        cloud_sdk::detail::Storage documents(file);
        accounts.userById(QStringLiteral("nobody"));
        StoredUser user;
        user.uid = QStringLiteral("u%1").arg(child);
        accounts.insertUser(user, QString());
        documents.read(QStringLiteral("shops/a"));
        return 0;
    } catch (const std::exception& error) {
        fprintf(stderr, "child %d: %s\n", child, error.what());
        return 1;
    }
}

TEST(ConcurrentOpenTest, ProgramsStartingTogetherOnANewFolderNeverSeeALockedDatabase) {
    constexpr int kRounds = 40;
    constexpr int kPrograms = 4;
    for (int round = 0; round < kRounds; ++round) {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("p.sqlite3"));
        std::vector<pid_t> children;
        for (int i = 0; i < kPrograms; ++i) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            // _exit skips destructors and exit handlers, so a child neither deletes the temporary
            // folder its siblings still use nor runs the remaining tests.
            if (pid == 0) _exit(startLikeAProgram(file, i));
            children.push_back(pid);
        }
        int failed = 0;
        for (const pid_t pid : children) {
            int status = 0;
            waitpid(pid, &status, 0);
            // A child killed by a signal has no exit code, so WIFEXITED must be asked first.
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
        }
        ASSERT_EQ(failed, 0) << "round " << round;
    }
}

}  // namespace
}  // namespace cloud_sdk::auth

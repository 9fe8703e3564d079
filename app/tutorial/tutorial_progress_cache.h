#pragma once

#include "app/offline/workspace_store_native.h"
#include "app/tutorial/tutorial_progress.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace quorvel_app::tutorial {

// Each user's tour progress on this computer: the JSON text of the progress's
// map form under "tutorial_progress_" + user id, in a file store of its own.
class TutorialProgressCache {
public:
    explicit TutorialProgressCache(offline::FileWorkspaceStore store = offline::workspace_store_native::openWorkspaceStore());

    // Fails when the store cannot write. `savedAtMicros`, when given, is kept
    // with the progress so a later load can tell the newer of two copies.
    QCoro::Task<> save(QString userId, TutorialProgress progress, std::optional<qint64> savedAtMicros = {});
    // None for no file, a text that is not a JSON object, an unreadable record
    // or another version. Fails only when the store itself cannot read.
    QCoro::Task<std::optional<TutorialProgress>> load(QString userId);
    // As load, with the save time.
    QCoro::Task<std::optional<StoredTutorialProgress>> loadStored(QString userId);

    static QString key(const QString& userId);

private:
    offline::FileWorkspaceStore _store;
};

}  // namespace quorvel_app::tutorial

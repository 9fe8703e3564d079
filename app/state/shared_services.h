#pragma once

// What every feature is built from: the state slices and the few services the
// whole home shares. The home state owns all of them; they outlive every
// feature and every page.

#include <functional>

class QWidget;

namespace rt {
class Clock;
class RandomSource;
}  // namespace rt

namespace quorvel_app {
class Confirmer;
class Notifier;
}  // namespace quorvel_app

namespace quorvel_app {

namespace firebase { class CloudConnection; }
class SessionState;
class SyncStatus;
class WorkspacePersistence;
class WorkspacesState;

struct SharedServices {
    WorkspacesState& workspaces;
    SessionState& session;
    SyncStatus& syncStatus;
    // Messages to the user, and the questions operations ask before they go on.
    quorvel_app::Notifier& notifier;
    quorvel_app::Confirmer& confirmer;
    WorkspacePersistence& persistence;
    // The signed-in owner's cloud repository, its registrations and the retry cycle.
    firebase::CloudConnection& cloud;
    rt::Clock& clock;
    rt::RandomSource& random;
    // The parent of dialogs that belong to no page (the main window's root).
    std::function<QWidget*()> dialogParent;
};

// The part of the shared services an operation reads and changes state
// through: operations take this (tests build it from the real state slices
// and a recording persistence). Each operation captures the active
// business's id when it starts and finds the workspace again by that id
// after every wait, so a business switch in between never files its change
// elsewhere.
struct OperationServices {
    WorkspacesState& workspaces;
    const SessionState& session;
    WorkspacePersistence& persistence;
    quorvel_app::Notifier& notifier;
    rt::Clock& clock;

    static OperationServices of(const SharedServices& shared) {
        return {.workspaces = shared.workspaces,
                .session = shared.session,
                .persistence = shared.persistence,
                .notifier = shared.notifier,
                .clock = shared.clock};
    }
};

}  // namespace quorvel_app

#pragma once

// The shared state the spa's operations (appointments, set-up, the booking
// link) read and change. Each operation captures the active business's id
// when it starts and finds the workspace again by that id after every wait.

#include "app/shell/home/shared_services.h"

namespace stallwick_app::spa {

struct SpaServices {
    stallwick_app::WorkspacesState& workspaces;
    stallwick_app::WorkspacePersistence& persistence;
    stallwick_app::Notifier& notifier;
    rt::Clock& clock;

    // The spa's part of the services every feature shares.
    static SpaServices of(const stallwick_app::SharedServices& shared) {
        return {.workspaces = shared.workspaces,
                .persistence = shared.persistence,
                .notifier = shared.notifier,
                .clock = shared.clock};
    }
};

}  // namespace stallwick_app::spa

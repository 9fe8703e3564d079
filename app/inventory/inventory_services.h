#pragma once

// The shared state the inventory's operations (the catalogue, stock
// commands, counts, transfers, storage stock, restock, dispositions) read and
// change. Each operation captures the active business's id when it starts
// and finds the workspace again by that id after every wait, so a business
// switch in between never files its change elsewhere.

#include "app/shell/home/shared_services.h"

namespace rt {
class Clock;
}

namespace stallwick_app {
class Notifier;
class SessionState;
class WorkspacePersistence;
class WorkspacesState;
}  // namespace stallwick_app

namespace stallwick_app::inventory {

struct InventoryServices {
    stallwick_app::WorkspacesState& workspaces;
    const stallwick_app::SessionState& session;
    stallwick_app::WorkspacePersistence& persistence;
    stallwick_app::Notifier& notifier;
    rt::Clock& clock;

    // The inventory's part of the services every feature shares.
    static InventoryServices of(const stallwick_app::SharedServices& shared) {
        return {.workspaces = shared.workspaces,
                .session = shared.session,
                .persistence = shared.persistence,
                .notifier = shared.notifier,
                .clock = shared.clock};
    }
};

}  // namespace stallwick_app::inventory

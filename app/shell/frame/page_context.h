#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace ui_kit {
class Notifier;
}

namespace stallwick_app {

class StallwickHomePageState;
class SessionState;
class SyncStatus;
class WorkspacePersistence;
class WorkspacesState;

// What a page factory receives. Everything here outlives every page: the
// frame owns the pages and the home state owns the frame's data. A page keeps
// the references it needs, never a pointer to another page.
struct PageContext {
    // The owner of everything below; the operations of each subsystem are
    // reached through it (its accessors name them).
    StallwickHomePageState& home;
    WorkspacesState& workspaces;
    SessionState& session;
    SyncStatus& syncStatus;
    ui_kit::Notifier& notifier;
    WorkspacePersistence& persistence;
    // Selects the menu entry with that title when the signed-in access may
    // open it (a jump to another feature's page); ignored otherwise.
    std::function<void(const QString& title)> openMenu;
    // The parent of dialogs that belong to no page (the main window's root).
    std::function<QWidget*()> dialogParent;
};

}  // namespace stallwick_app

#include "app/shell/home/stallwick_home_page_state.h"

#include "app/shell/home/demo_workspaces.h"

namespace stallwick_app {

StallwickHomePageState::StallwickHomePageState(HomeEnvironment environment, QObject* parent)
    : QObject(parent),
      _env(std::move(environment)),
      _workspaceCache(_env.openStore(), *_env.clock),
      _offlineAuthCache(_env.openStore(), *_env.clock, *_env.random),
      _saleOutbox(*_env.clock, _env.openStore()),
      _inventoryCommandOutbox(*_env.clock, _env.openStore()),
      _businessChildOutbox(_env.openStore()),
      _tutorialProgressCache(_env.openStore()),
      _persistence({.workspaces = _workspaces,
                    .session = _session,
                    .syncStatus = _syncStatus,
                    .cache = _workspaceCache,
                    .childOutbox = _businessChildOutbox,
                    .notifier = _messages,
                    .clock = *_env.clock,
                    .isLoadingWorkspace = [this] { return _isLoadingWorkspace; }}) {
    _workspaces.setBusinesses(createDemoBusinessWorkspaces());
    _session.setRestoringSession(false);
    _isLoadingWorkspace = false;
}

StallwickHomePageState::~StallwickHomePageState() = default;

bool StallwickHomePageState::_canUseCloudPersistence() const { return _env.cloudReady && _env.hasCloudApp(); }

void StallwickHomePageState::signInLocally(const QString& cashierName) {
    _session.signInLocally(cashierName);
    if (!_navigation.selectedMenuItem()) {
        const QList<const AppMenuItem*> entries = _navigation.accessibleMenuItems();
        if (!entries.isEmpty()) _navigation.setSelectedMenuItem(entries.first());
    }
}

}  // namespace stallwick_app

#include "app/shell/home/cloud_services.h"
#include "app/shell/home/home_tutorial.h"

#include "app/accounts/staff_member.h"
#include "app/shell/app_menus.h"
#include "app/shell/home/stallwick_home_page_state.h"

namespace stallwick_app {

namespace {

// Used before the home page has a window (tests that never show one).
constexpr int kDefaultWindowWidth = 1280;

}  // namespace

HomeTutorial::HomeTutorial(StallwickHomePageState& home) : _home(home) {
    AppMenus menus;
    for (const AppMenuItem& entry : menus.appMenuItems(AppPalette(true))) _retailTitles.append(entry.title);

    CloudServices* cloud = &home.cloud();
    _tracker = std::make_unique<tutorial::TutorialProgressTracker>(
        home.tutorialProgressCache(),
        [cloud]() -> std::optional<tutorial::FirestoreTutorialProgressRepository> {
            if (tutorial::FirestoreTutorialProgressRepository* repository = cloud->tutorialProgressRepository())
                return *repository;
            return std::nullopt;
        },
        home.clock());
    _tour = std::make_unique<tutorial::TutorialTour>(
        *_tracker, tutorial::TutorialTourHost{.stepInputs = [this] { return stepInputs(); },
                                    .isOffline = [&home] { return home.syncStatus().isOffline(); },
                                    .isSignedIn = [&home] { return home.session().isSignedIn(); },
                                    .selectMenu = [&home](const QString& title) {
                                        home.navigation().selectTitle(title);
                                    }});
    // A load that finishes while the tour is on screen keeps the tour's own
    // progress: it is newer than any stored copy.
    _tracker->setHoldWhile([tour = _tour.get()] { return tour->isShown(); });
}

HomeTutorial::~HomeTutorial() = default;

tutorial::TutorialStepInputs HomeTutorial::stepInputs() const {
    const QWidget* page = _home.dialogParent();
    const BusinessWorkspace* business = _home.workspaces().activeBusiness();
    const accounts::StaffAccess* access = _home.session().staffAccess();
    const NavigationState& navigation = _home.navigation();
    return tutorial::TutorialStepInputs{
        .windowWidth = page ? page->window()->width() : kDefaultWindowWidth,
        .canAccessMenu = [&navigation](const QString& title) { return navigation.canAccessMenu(title); },
        .isOwner = _home.session().isOwner(),
        .canManageBusinessSettings = accounts::staff_role::canManageBusinessSettings(access, business ? business->roleLabel : QString()),
        .retailMenuTitles = _retailTitles,
        .pageAvailable = _pageAvailable};
}

QCoro::Task<> HomeTutorial::load(QString userId, bool readCloud) {
    const QPointer<tutorial::TutorialTour> tour = _tour.get();
    QCoro::Task<> loading = _tracker->loadTutorialProgress(std::move(userId), readCloud);
    co_await std::move(loading);
    // The home page may be gone by now: only the guarded tour is touched.
    if (tour) emit tour->progressChanged();
}

void HomeTutorial::clear() {
    _tour->hide();
    _tracker->clear();
    emit _tour->progressChanged();
}

}  // namespace stallwick_app

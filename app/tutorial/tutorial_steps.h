#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quorvel_app::tutorial {

// One step of the guided tour: what it says and where it points.
struct QuorvelTutorialStep {
    QString id;
    QString title;
    QString body;
    // The region to highlight (tutorial_keys); none for the welcome step.
    std::optional<QString> targetKey;
    // The menu entry whose page the step explains; none for the first steps.
    std::optional<QString> menuTitle;

    friend bool operator==(const QuorvelTutorialStep&, const QuorvelTutorialStep&) = default;
};

// What decides which steps a user gets.
struct TutorialStepInputs {
    // Width of the whole window.
    int windowWidth = 0;
    // The signed-in access may open the menu entry of that title.
    std::function<bool(const QString&)> canAccessMenu;
    bool isOwner = false;
    bool canManageBusinessSettings = false;
    // Titles of the retail menu: only their entries carry a tour key.
    QStringList retailMenuTitles;
    // Whether the page of that title is built in this program; the steps
    // about a page's own tools are left out where it is not, since their
    // region cannot be on screen. Null means every page is.
    std::function<bool(const QString&)> pageAvailable;
};

// Sidebar from this window width, compact strip below it.
inline constexpr int kDesktopWidth = 1180;
// The global search step needs at least this width.
inline constexpr int kSearchStepWidth = 700;

// The step list for these inputs, built anew on every call: an index is only
// meaningful for the list of the moment, which is why step ids are stored.
QList<QuorvelTutorialStep> tutorialSteps(const TutorialStepInputs& inputs);

// The key of the menu entry `title` in the navigation of this width (sidebar
// from kDesktopWidth, else the compact strip); none for titles outside the
// retail menu.
std::optional<QString> tutorialMenuTargetKey(const QString& title, int windowWidth,
                                              const QStringList& retailMenuTitles);

// The position of the step with that id in `steps`, when there.
std::optional<int> indexOf(const QList<QuorvelTutorialStep>& steps, const QString& id);

}  // namespace quorvel_app::tutorial

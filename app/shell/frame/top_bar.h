#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QAction;
class QLineEdit;
class QToolButton;
class QPushButton;

namespace ui_kit {
class TutorialTargets;
}

namespace stallwick_app {

class StallwickHomePageState;

// The head of the signed-in frame: sidebar toggle or drawer button, page
// title, global search, the page's status pills, the sync queue buttons, the
// notifications, the operator with the date, "Log out" and the store button.
class TopBar : public QWidget {
    Q_OBJECT
public:
    explicit TopBar(StallwickHomePageState& home, QWidget* parent = nullptr);

    // The frame's layout flags: wide shows the sidebar toggle, compact hides
    // pills, operator and date and shortens the store button.
    void setLayoutFlags(bool dense, bool wide, bool compact);
    // Recomputes everything shown (coalesced to one run per event-loop turn).
    void scheduleRefresh();

    QToolButton* saleQueueButton() const { return _saleQueue; }
    QToolButton* inventoryReviewButton() const { return _inventoryReview; }
    QToolButton* notificationsButton() const { return _notifications; }
    QLabel* notificationBadge() const { return _notificationBadge; }
    QWidget* pillRow() const { return _pills; }
    QLineEdit* searchField() const { return _search; }
    QToolButton* searchButton() const { return _searchIcon; }
    QPushButton* storeButton() const { return _store; }
    // The global search (field or icon, whichever shows) and the store button.
    void attachTutorialTargets(ui_kit::TutorialTargets& targets);

signals:
    void drawerRequested();
    void globalSearchRequested();
    void businessSwitcherRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    StallwickHomePageState& _home;
    bool _dense = false;
    bool _wide = true;
    bool _compact = false;
    bool _refreshQueued = false;
    QToolButton* _toggle;
    QToolButton* _drawer;
    QLabel* _title;
    QLineEdit* _search;
    QAction* _searchGlyph;
    QToolButton* _searchIcon;
    QWidget* _pills;
    QToolButton* _saleQueue;
    QLabel* _saleQueueBadge;
    QToolButton* _inventoryReview;
    QLabel* _inventoryBadge;
    QToolButton* _notifications;
    QLabel* _notificationBadge;
    QLabel* _avatar;
    QLabel* _operator;
    QLabel* _date;
    QToolButton* _logout;
    QPushButton* _store;
};

}  // namespace stallwick_app

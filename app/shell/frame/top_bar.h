#pragma once

#include "app/shell/home/shell_status.h"

#include <QColor>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QAction;
class QLineEdit;
class QToolButton;
class QPushButton;

namespace quorvel_app::ui_kit {
class ElidedLabel;
class FlowLayout;
class TutorialTargets;
}

namespace quorvel_app {

class QuorvelHomePageState;

// The head of the signed-in frame: sidebar toggle or drawer button, page
// title, global search, the page's status pills, the sync queue buttons, the
// notifications, the operator with the date, "Log out" and the store button.
// The title and the rest sit side by side; below kStackedWidth the rest goes
// under the title. The rest keeps to one row: where it would not fit, the
// pills other than the page's own (StatusPillSpec::key) take their short
// texts, then fold into a count ("+2", the texts in its tooltip), then the
// search field narrows and gives way to its button, then the operator shows
// its avatar alone, then the page's own pills take their short texts, then
// one count stands for all; only when that is not enough does the row wrap.
class TopBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStackedWidth = 820;

    explicit TopBar(QuorvelHomePageState& home, QWidget* parent = nullptr);

    // The frame's layout flags: wide shows the sidebar toggle, compact hides
    // pills, operator and date and shortens the store button.
    void setLayoutFlags(bool dense, bool wide, bool compact);
    // Recomputes everything shown (coalesced to one run per event-loop turn).
    void scheduleRefresh();

    QToolButton* saleQueueButton() const { return _saleQueue; }
    QToolButton* inventoryReviewButton() const { return _inventoryReview; }
    QToolButton* notificationsButton() const { return _notifications; }
    QLabel* notificationBadge() const { return _notificationBadge; }
    // The status pills shown now, in order.
    const QList<QWidget*>& shownPills() const { return _pills; }
    bool isStacked() const;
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
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The constructor's parts.
    QWidget* _buildTitleSide();
    void _buildSearch();
    void _buildQueueButtons();
    void _buildOperatorChip();
    void _connectButtons();
    void _refreshOnChanges();
    void refresh();
    void refreshIcons();
    void arrange();
    // Chooses the least shortened pills that keep the actions on one row.
    void fitPills();
    // The width the actions may take on the bar's row.
    int actionsRoom() const;
    // The pills (text, colour, the full texts behind a count) at `level`.
    struct ShownPill {
        QString text;
        QColor color;
        QString fullText;
    };
    QList<ShownPill> pillsAt(int level) const;
    void showPills(int level);

    QuorvelHomePageState& _home;
    bool _dense = false;
    bool _wide = true;
    bool _compact = false;
    bool _refreshQueued = false;
    QBoxLayout* _halves;
    QWidget* _actions;
    ui_kit::FlowLayout* _flow;
    QToolButton* _toggle;
    QToolButton* _drawer;
    ui_kit::ElidedLabel* _title;
    QLineEdit* _search;
    QAction* _searchGlyph;
    QToolButton* _searchIcon;
    QList<QWidget*> _pills;
    QList<std::pair<StatusPillSpec, QColor>> _pillSpecs;
    // How far the pills are shortened: 0 full texts; 1 the others short; 2
    // the others folded into a count; 3 the page's own short too; 4 one count
    // of them all (-1: none built).
    int _pillLevel = -1;
    QToolButton* _saleQueue;
    QLabel* _saleQueueBadge;
    QToolButton* _inventoryReview;
    QLabel* _inventoryBadge;
    QToolButton* _notifications;
    QLabel* _notificationBadge;
    QLabel* _avatar;
    QWidget* _operatorChip;
    ui_kit::ElidedLabel* _operator;
    ui_kit::ElidedLabel* _date;
    QToolButton* _logout;
    QPushButton* _store;
};

}  // namespace quorvel_app

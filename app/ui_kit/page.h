#pragma once

#include <QWidget>

class QLayout;
class QScrollArea;

namespace quorvel_app::ui_kit {

// The base of every page. State changes call scheduleRefresh() as often as
// they like; refresh() runs once per turn of the event loop, and a hidden page
// refreshes when it is shown again instead. A page refills its widgets in
// refresh() from the state it reads; long lists belong in a model, which the
// page only tells that its rows changed.
class Page : public QWidget {
    Q_OBJECT
public:
    explicit Page(QWidget* parent = nullptr);

    // Asks for one refresh; further calls before it runs add nothing.
    void scheduleRefresh();
    bool refreshScheduled() const { return _refreshQueued || _refreshWhenShown; }
    // How many refreshes have run (tests check the coalescing with it).
    int refreshCount() const { return _refreshCount; }

protected:
    // Refills the page's widgets from the state.
    virtual void refresh() = 0;
    void showEvent(QShowEvent* event) override;
    // A theme switch refills the page too: what it colours itself follows.
    void changeEvent(QEvent* event) override;

private:
    void runRefresh();

    bool _refreshQueued = false;
    bool _refreshWhenShown = false;
    int _refreshCount = 0;
};

// Fills `page` with a frameless scroll area holding `content` with 24-pixel
// margins, the layout every overview page shares; returns the scroll area.
QScrollArea* placeInScrollArea(QWidget* page, QWidget* content);
// The same scroll area, for a page that stacks several of them.
QScrollArea* scrollAreaFor(QWidget* content);

// Empties a row or column that a refresh fills again. The widgets leave the
// page at once and are deleted once the event that may have come from one
// of them is handled.
void clearLayout(QLayout* layout);

}  // namespace quorvel_app::ui_kit

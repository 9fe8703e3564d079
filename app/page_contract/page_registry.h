#pragma once

// How a feature adds a page
// -------------------------
// 1. Write the page in app/<feature>/ui/ as a class derived from ui_kit::Page
//    (app/ui_kit/page.h). It reads state through the PageContext it is made
//    with, listens to the slices' signals and calls scheduleRefresh(); its
//    refresh() refills the widgets. Long lists are a model plus a view.
// 2. In app/<feature>/ui/<feature>_pages.h/.cpp define one function,
//        void registerPosPages(quorvel_app::PageRegistry& registry);
//    that calls registry.add("<menu title>", factory) for each of the
//    feature's pages. The title is the menu entry's title, exactly
//    ("Point of Sale", "Sales History", ...). A page that differs for spa
//    businesses ("Dashboard", "Reports") is added with PageKind::spa or
//    PageKind::retail; PageKind::any serves both.
// 3. Add that function to the table in app/shell/pages/registered_pages.cpp
//    and link the feature's ui library in app/shell/pages/CMakeLists.txt
//    (target app_registered_pages).
// The frame creates a page the first time its entry is selected and keeps it
// for the life of the frame, so a page keeps its scroll position and fields
// when the cashier moves away and back. A title without a registered page
// shows the "not built yet" panel. Jumps to another feature's page go
// through PageContext::openMenu(title), never through the other page.

#include "app/page_contract/page_context.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

namespace quorvel_app::ui_kit {
class Page;
}

namespace quorvel_app {

// Which businesses a registered page serves.
enum class PageKind { any, retail, spa };

// Makes the page; the frame takes ownership.
using PageFactory = std::function<ui_kit::Page*(PageContext& context)>;
// Something of a feature that the frame itself opens (the top bar's store
// button opens the feature's business switcher).
using FrameAction = std::function<void(PageContext& context)>;

class PageRegistry {
public:
    // A second registration of the same title and kind replaces the first.
    void add(const QString& title, PageFactory factory, PageKind kind = PageKind::any);

    // The factory for the menu title in a spa or a retail business: the
    // kind's own first, else the one for any; null when none is registered.
    const PageFactory* find(const QString& title, bool spaBusiness) const;
    // The key under which the frame keeps the page of that title ("" when none).
    QString pageKey(const QString& title, bool spaBusiness) const;
    QStringList titles() const;

    // The frame's actions by name ("Switch branch"); a second one replaces the first.
    void addAction(const QString& name, FrameAction action);
    // Runs the action; false when none has that name.
    bool runAction(const QString& name, PageContext& context) const;

private:
    static QString key(const QString& title, PageKind kind);
    QHash<QString, PageFactory> _factories;
    QHash<QString, FrameAction> _actions;
};

}  // namespace quorvel_app

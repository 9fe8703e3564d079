// A business that becomes a spa in Settings, and a shop again, keeps the
// main window's navigation working: the menu of its new kind, the page shown
// and the title above it stay in step, and every entry of the menu opens.

#include "app/accounts/ui/settings_page.h"
#include "app/shell/frame/top_bar.h"
#include "app/ui_kit/elided_label.h"
#include "tests/app/shell/signed_in_window.h"

#include <QComboBox>
#include <QListView>
#include <QPushButton>
#include <QTest>

namespace {

using namespace signed_in_window;

class BusinessKindNavigationTest : public SignedInWindowTest {
protected:
    QListView* sidebar() { return window->frame()->findChild<QListView*>(QStringLiteral("sidebarMenu")); }

    QStringList menuTitles() {
        QStringList titles;
        QAbstractItemModel* model = sidebar()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            titles << model->index(row, 0).data(Qt::AccessibleTextRole).toString();
        return titles;
    }

    QString shownTitle() {
        auto* title = window->frame()->topBar()->findChild<ui_kit::ElidedLabel*>(QStringLiteral("pageTitle"));
        return title ? title->fullText() : QString();
    }

    // A click on the sidebar's entry of that title, as a person makes it.
    void click(const QString& title) {
        QAbstractItemModel* model = sidebar()->model();
        const int row = menuTitles().indexOf(title);
        ASSERT_GE(row, 0) << title.toStdString() << " is not in the menu " << menuTitles().join(", ").toStdString();
        const QRect rect = sidebar()->visualRect(model->index(row, 0));
        QTest::mouseClick(sidebar()->viewport(), Qt::LeftButton, {}, rect.center());
        QCoreApplication::processEvents();
    }

    // The page, its title and the highlighted entry all name `title`.
    void expectShown(const QString& title) {
        SCOPED_TRACE(title.toStdString());
        ASSERT_TRUE(waitUntil([&] { return shownTitle() == title; })) << shownTitle().toStdString();
        EXPECT_EQ(state().navigation().activeTitle(), title);
        EXPECT_EQ(window->frame()->currentPage()->accessibleName(), title);
        EXPECT_EQ(sidebar()->currentIndex().data(Qt::AccessibleTextRole).toString(), title);
    }

    void saveCategory(const QString& label, const QString& stored) {
        auto* page = qobject_cast<accounts::ui::SettingsPage*>(window->frame()->currentPage());
        ASSERT_NE(page, nullptr);
        QComboBox* category = page->categoryChoice();
        ASSERT_TRUE(category->isEnabled());
        const int row = category->findText(label);
        ASSERT_GE(row, 0) << label.toStdString();
        category->setCurrentIndex(row);
        emit category->activated(row);
        ASSERT_TRUE(waitUntil([&] { return page->saveButton()->isEnabled(); }));
        page->saveButton()->click();
        ASSERT_TRUE(waitUntil([&] { return business().businessCategory == stored; }));
        QCoreApplication::processEvents();
    }
};

TEST_F(BusinessKindNavigationTest, ChangingTheCategoryInSettingsKeepsMenuPageAndTitleInStep) {
    click(QStringLiteral("Settings"));
    expectShown(QStringLiteral("Settings"));

    // To a service business (a spa, the first service type): the spa's menu,
    // still on Settings, and its entries open their pages.
    saveCategory(QStringLiteral("Service Business"), QStringLiteral("service"));
    ASSERT_EQ(business().serviceType, QStringLiteral("spa"));
    EXPECT_TRUE(menuTitles().contains(QStringLiteral("Calendar")));
    EXPECT_FALSE(menuTitles().contains(QStringLiteral("Point of Sale")));
    expectShown(QStringLiteral("Settings"));
    click(QStringLiteral("Calendar"));
    expectShown(QStringLiteral("Calendar"));
    click(QStringLiteral("Settings"));
    expectShown(QStringLiteral("Settings"));

    // And back to a shop.
    saveCategory(QStringLiteral("Retail / Wholesale"), QStringLiteral("product"));
    EXPECT_TRUE(menuTitles().contains(QStringLiteral("Point of Sale")));
    EXPECT_FALSE(menuTitles().contains(QStringLiteral("Calendar")));
    expectShown(QStringLiteral("Settings"));
    click(QStringLiteral("Products"));
    expectShown(QStringLiteral("Products"));
    click(QStringLiteral("Dashboard"));
    expectShown(QStringLiteral("Dashboard"));
}

}  // namespace

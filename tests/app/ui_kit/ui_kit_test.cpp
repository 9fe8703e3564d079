#include "app/ui_kit/commands.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "app/ui_kit/keyboard_button_box.h"
#include "app/ui_kit/keyboard_table.h"
#include "app/ui_kit/lifetime.h"
#include "app/ui_kit/page.h"
#include "tests/support/run_task.h"
#include "tests/support/tab_order.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

class CountingPage : public ui_kit::Page {
public:
    using ui_kit::Page::Page;
    int refreshes = 0;

protected:
    void refresh() override { ++refreshes; }
};

QDialog* visibleConfirmDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isVisible() && dialog->objectName() == QLatin1String("confirmDialog")) return dialog;
    }
    return nullptr;
}

QPushButton* buttonNamed(QWidget* parent, const QString& name) {
    for (QPushButton* button : parent->findChildren<QPushButton*>()) {
        if (button->accessibleName() == name) return button;
    }
    return nullptr;
}

}  // namespace

TEST(Lifetime, TokensEndWithTheirOwnerAndNeverFollowACopy) {
    ui_kit::LifetimeToken token;
    ui_kit::LifetimeToken copiedToken;
    {
        auto owner = std::make_unique<ui_kit::Lifetime>();
        token = owner->token();
        ui_kit::Lifetime copy = *owner;
        copiedToken = copy.token();
        EXPECT_TRUE(token.alive());
        owner.reset();
        EXPECT_FALSE(token.alive());
        EXPECT_TRUE(copiedToken.alive());
    }
    EXPECT_FALSE(copiedToken.alive());

    ui_kit::Lifetime session;
    const ui_kit::LifetimeToken before = session.token();
    session.expireTokens();
    EXPECT_FALSE(before.alive());
    EXPECT_TRUE(session.token().alive());
}

TEST(PageBase, ManyRequestsInOneTurnRefreshOnceAndAHiddenPageWaitsUntilShown) {
    QWidget frame;
    auto* page = new CountingPage(&frame);
    frame.show();
    for (int i = 0; i < 5; ++i) page->scheduleRefresh();
    ASSERT_TRUE(waitUntil([&] { return !page->refreshScheduled(); }));
    EXPECT_EQ(page->refreshes, 1);

    page->hide();
    page->scheduleRefresh();
    page->scheduleRefresh();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(page->refreshes, 1);
    EXPECT_TRUE(page->refreshScheduled());
    page->show();
    EXPECT_EQ(page->refreshes, 2);
}

TEST(ConfirmDialog, AnswersTrueOnlyForTheConfirmingButton) {
    struct Case {
        QString press;  // "" closes the dialog without a button
        bool expected;
    };
    for (const Case& c : {Case{QStringLiteral("Log out"), true}, Case{QStringLiteral("Cancel"), false},
                          Case{QString(), false}}) {
        QTimer::singleShot(0, [press = c.press] {
            ASSERT_TRUE(waitUntil([] { return visibleConfirmDialog() != nullptr; }));
            QDialog* dialog = visibleConfirmDialog();
            if (press.isEmpty()) {
                dialog->reject();
            } else {
                buttonNamed(dialog, press)->click();
            }
        });
        const bool answer = runTask(ui_kit::confirm(nullptr, {.title = QStringLiteral("Log out?"),
                                                              .text = QStringLiteral("Sure?"),
                                                              .confirmLabel = QStringLiteral("Log out")}));
        EXPECT_EQ(answer, c.expected) << c.press.toStdString();
    }
}

TEST(Commands, EveryCommandHasItsOwnNameAndKey) {
    QSet<QString> names, keys;
    for (const ui_kit::Command& command : ui_kit::commands()) {
        EXPECT_EQ(&ui_kit::command(command.id), &command) << command.name;
        EXPECT_FALSE(ui_kit::keySequence(command.id).isEmpty()) << command.name;
        names.insert(QString::fromLatin1(command.name));
        keys.insert(ui_kit::keyText(command.id));
    }
    EXPECT_EQ(names.size(), qsizetype(ui_kit::commands().size()));
    EXPECT_EQ(keys.size(), qsizetype(ui_kit::commands().size()));
    EXPECT_EQ(ui_kit::withKey(QStringLiteral("Save"), ui_kit::CommandId::completeSale), QStringLiteral("Save (F12)"));
}

TEST(KeyboardForms, TabPassesThroughATablesEditableCellsAndEveryButtonThenLeaves) {
    // Three rows of a name (read only) and a quantity, between a field and a row of buttons.
    QStandardItemModel cells(3, 2);
    for (int row = 0; row < 3; ++row) {
        auto* name = new QStandardItem(QStringLiteral("Item %1").arg(row));
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        cells.setItem(row, 0, name);
        cells.setItem(row, 1, new QStandardItem(QStringLiteral("1")));
    }
    QDialog dialog;
    auto* search = new QLineEdit;
    search->setAccessibleName(QStringLiteral("Search"));
    auto* table = new ui_kit::KeyboardTable;
    table->setAccessibleName(QStringLiteral("Lines"));
    table->setModel(&cells);
    table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    auto* buttons = new ui_kit::KeyboardButtonBox;
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    buttons->addButton(QStringLiteral("Add"), QDialogButtonBox::ActionRole);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(search);
    layout->addWidget(table);
    layout->addWidget(buttons);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &dialog; }));

    // Into the table and through its three quantities, each opened for typing, then out.
    search->setFocus();
    const auto pressTab = [] {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &tab);
    };
    for (int row = 0; row < 3; ++row) {
        pressTab();
        ASSERT_EQ(table->currentIndex(), cells.index(row, 1)) << row;
        EXPECT_TRUE(table->isAncestorOf(QApplication::focusWidget())) << row;  // its editor
    }
    pressTab();
    EXPECT_FALSE(table->isAncestorOf(QApplication::focusWidget()));
    EXPECT_NE(QApplication::focusWidget(), table);

    // The whole form: the search, the table as one stop, and both buttons in the order they show.
    EXPECT_EQ(testing_support::tabOrderProblems(search), "");
    EXPECT_EQ(testing_support::walkTabOrder(search).stops.size(), 4);

    // A table with nothing to edit is one stop, left with the next Tab.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int row = 0; row < 3; ++row) cells.item(row, 1)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    table->setFocus();
    pressTab();
    EXPECT_NE(QApplication::focusWidget(), table);
}

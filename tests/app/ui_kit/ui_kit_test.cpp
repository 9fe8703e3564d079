/*
 * Tests the shared widgets by driving real Qt objects: they are shown, sent key and wheel events,
 * resized, and then asked for focus, geometry and values. Work that Qt or the widgets put off is
 * awaited with waitUntil or by processing events before the result is read. Modal dialogs block
 * the test while open, so their answers come from timers queued beforehand. Parents on the stack
 * are declared before the dialogs placed under them, so that a dialog is destroyed first and not
 * deleted by its parent.
 */
#include "app/ui_kit/commands.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "app/ui_kit/keyboard_table.h"
#include "app/ui_kit/elided_label.h"
#include "app/ui_kit/flow_layout.h"
#include "app/ui_kit/form_error.h"
#include "app/ui_kit/theme_root.h"
#include "platform/runtime/lifetime.h"
#include "app/ui_kit/page.h"
#include "app/ui_kit/themed_dialog.h"
#include "app/ui_kit/wheel_guard.h"
#include "tests/support/run_task.h"
#include "tests/support/tab_order.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace quorvel_app::ui_kit {

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// Counts the calls of refresh, which the base class makes when it decides that a scheduled request
// is due.
class CountingPage : public ui_kit::Page {
public:
    using ui_kit::Page::Page;
    int refreshes = 0;

protected:
    void refresh() override { ++refreshes; }
};

// Searches the top-level widgets because the dialog is created inside the awaited call and no
// pointer to it comes back. Gives null until it is visible; the caller does not own the result.
QDialog* visibleConfirmDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isVisible() && dialog->objectName() == QLatin1String("confirmDialog")) return dialog;
    }
    return nullptr;
}

// Matches the accessible name, not the visible text, so it also depends on the button having one.
// Null if none matches.
QPushButton* buttonNamed(QWidget* parent, const QString& name) {
    for (QPushButton* button : parent->findChildren<QPushButton*>()) {
        if (button->accessibleName() == name) return button;
    }
    return nullptr;
}

}  // namespace

TEST(Lifetime, TokensEndWithTheirOwnerAndNeverFollowACopy) {
    rt::LifetimeToken token;
    rt::LifetimeToken copiedToken;
    {
        auto owner = std::make_unique<rt::Lifetime>();
        token = owner->token();
        // The copy starts a life of its own: its token survives the end of the original and ends
        // with the inner block, where the copy is destroyed.
        rt::Lifetime copy = *owner;
        copiedToken = copy.token();
        EXPECT_TRUE(token.alive());
        owner.reset();
        EXPECT_FALSE(token.alive());
        EXPECT_TRUE(copiedToken.alive());
    }
    EXPECT_FALSE(copiedToken.alive());

    rt::Lifetime session;
    const rt::LifetimeToken before = session.token();
    // Ends the tokens handed out so far without ending the owner, which can give out live ones
    // again straight away.
    session.expireTokens();
    EXPECT_FALSE(before.alive());
    EXPECT_TRUE(session.token().alive());
}

TEST(PageBase, ManyRequestsInOneTurnRefreshOnceAndAHiddenPageWaitsUntilShown) {
    QWidget frame;
    auto* page = new CountingPage(&frame);
    frame.show();
    // Five requests before the loop turns must join into a single refresh.
    for (int i = 0; i < 5; ++i) page->scheduleRefresh();
    ASSERT_TRUE(waitUntil([&] { return !page->refreshScheduled(); }));
    EXPECT_EQ(page->refreshes, 1);

    page->hide();
    page->scheduleRefresh();
    page->scheduleRefresh();
    // Two turns give a wrongly queued refresh the chance to run; the request has to stay pending
    // instead.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(page->refreshes, 1);
    EXPECT_TRUE(page->refreshScheduled());
    page->show();
    // Showing the page refreshes it directly, with no turn of the event loop in between, and the
    // two waiting requests count as one.
    EXPECT_EQ(page->refreshes, 2);
}

TEST(ConfirmDialog, AnswersTrueOnlyForTheConfirmingButton) {
    struct Case {
        QString press;  // "" closes the dialog without a button
        bool expected;
    };
    for (const Case& c : {Case{QStringLiteral("Log out"), true}, Case{QStringLiteral("Cancel"), false},
                          Case{QString(), false}}) {
        // Has to be queued before confirm is run, because runTask does not return until the dialog
        // is answered. The text is copied into the lambda, so it does not depend on the loop
        // variable.
        QTimer::singleShot(0, [press = c.press] {
            // The timer may fire before the dialog is up, so it waits for it before pressing
            // anything.
            ASSERT_TRUE(waitUntil([] { return visibleConfirmDialog() != nullptr; }));
            QDialog* dialog = visibleConfirmDialog();
            if (press.isEmpty()) {
                // Stands for closing the window by Escape or its frame, which must count as a
                // refusal.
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

// The open and save dialogs start in the user's documents folder, else in
// the home folder; never in the folder the program was started from.
TEST(FilePickers, StartInTheUsersDocumentsElseTheHomeFolder) {
    QTemporaryDir home;
    // On Linux, Qt finds the documents folder through HOME and the user-dirs file in the
    // configuration folder. Both are pointed at the temporary home so that the settings of the
    // machine running the test have no say.
    const QByteArray previousHome = qgetenv("HOME");
    const QByteArray previousConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    // The order is needed: the first pass runs without a Documents folder, and the second creates
    // it and leaves it there.
    for (const bool documents : {false, true}) {
        if (documents) {
            ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Documents")));
        }
        const QString expected = documents ? home.path() + QStringLiteral("/Documents") : home.path();
        for (const bool save : {false, true}) {
            QString started;
            // Writing to started by reference works because runTask below keeps this scope alive
            // until the dialog is rejected.
            QTimer::singleShot(0, [&started] {
                QFileDialog* dialog = nullptr;
                ASSERT_TRUE(waitUntil([&] {
                    for (QWidget* widget : QApplication::topLevelWidgets())
                        if (auto* files = qobject_cast<QFileDialog*>(widget); files && files->isVisible()) dialog = files;
                    return dialog != nullptr;
                }));
                // Read before rejecting, while the dialog still stands in its starting folder.
                started = dialog->directory().absolutePath();
                dialog->reject();
            });
            const ui_kit::PathPicker pick = save ? ui_kit::nativeSavePathPicker(nullptr) : ui_kit::nativeOpenPathPicker(nullptr);
            // A rejected dialog gives no path, even though a file name was suggested.
            EXPECT_EQ(runTask(pick({QStringLiteral("Choose"), QStringLiteral("catalog.xlsx"), QStringLiteral("xlsx")})),
                      std::nullopt);
            EXPECT_EQ(started, expected) << (save ? "save" : "open") << (documents ? " with Documents" : "");
        }
    }
    qputenv("HOME", previousHome);
    // A null value means the variable was not set at all, which differs from set but empty, so it
    // is removed again rather than set to an empty text.
    if (previousConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", previousConfig);
}

TEST(Commands, EveryCommandHasItsOwnNameAndKey) {
    QSet<QString> names, keys;
    for (const ui_kit::Command& command : ui_kit::commands()) {
        // Compares addresses: looking a command up by id must give the very entry of the table, so
        // a repeated id or a misplaced entry fails.
        EXPECT_EQ(&ui_kit::command(command.id), &command) << command.name;
        EXPECT_FALSE(ui_kit::keySequence(command.id).isEmpty()) << command.name;
        names.insert(QString::fromLatin1(command.name));
        keys.insert(ui_kit::keyText(command.id));
    }
    // A set drops duplicates, so two commands sharing a name or a key leave it smaller than the
    // table.
    EXPECT_EQ(names.size(), qsizetype(ui_kit::commands().size()));
    EXPECT_EQ(keys.size(), qsizetype(ui_kit::commands().size()));
    EXPECT_EQ(ui_kit::withKey(QStringLiteral("Save"), ui_kit::CommandId::completeSale), QStringLiteral("Save (F12)"));
}

TEST(KeyboardForms, TabPassesThroughATablesEditableCellsAndEveryButtonThenLeaves) {
    // Three rows of a name (read only) and a quantity, between a field and a row of buttons.
    QStandardItemModel cells(3, 2);
    for (int row = 0; row < 3; ++row) {
        auto* name = new QStandardItem(QStringLiteral("Item %1").arg(row));
        // Without the editable flag Tab has to pass over the name column, leaving one stop per
        // row.
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        cells.setItem(row, 0, name);
        cells.setItem(row, 1, new QStandardItem(QStringLiteral("1")));
    }
    ui_kit::Dialog dialog(nullptr, QStringLiteral("Lines"));
    auto* search = new QLineEdit;
    search->setAccessibleName(QStringLiteral("Search"));
    auto* table = new ui_kit::KeyboardTable;
    table->setAccessibleName(QStringLiteral("Lines"));
    table->setModel(&cells);
    table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    dialog.addButton(QStringLiteral("Cancel"));
    dialog.addButton(QStringLiteral("Add"), ui_kit::Dialog::ButtonRole::primary);
    dialog.body()->addWidget(search);
    dialog.body()->addWidget(table);
    dialog.show();
    dialog.activateWindow();
    // Focus changes take effect in the active window, so the Tab presses below need the dialog to
    // be active first.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &dialog; }));

    // Into the table and through its three quantities, each opened for typing, then out.
    search->setFocus();
    // Sends the key to whatever has the focus now, which inside the table is the open cell editor
    // and not the table itself.
    const auto pressTab = [] {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &tab);
    };
    for (int row = 0; row < 3; ++row) {
        pressTab();
        // Column 1 holds the quantities, so three presses visit (0, 1), (1, 1) and (2, 1).
        ASSERT_EQ(table->currentIndex(), cells.index(row, 1)) << row;
        EXPECT_TRUE(table->isAncestorOf(QApplication::focusWidget())) << row;  // its editor
    }
    // The fourth press has no editable cell left and must move on instead of going round to the
    // first row.
    pressTab();
    EXPECT_FALSE(table->isAncestorOf(QApplication::focusWidget()));
    EXPECT_NE(QApplication::focusWidget(), table);

    // The whole form: the search, the table as one stop, and both buttons in the order they show.
    EXPECT_EQ(testing_support::tabOrderProblems(search), "");
    // The four are the search field, the table, Cancel and Add.
    EXPECT_EQ(testing_support::walkTabOrder(search).stops.size(), 4);

    // A table with nothing to edit is one stop, left with the next Tab.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int row = 0; row < 3; ++row) cells.item(row, 1)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    table->setFocus();
    pressTab();
    EXPECT_NE(QApplication::focusWidget(), table);
}

TEST(WheelGuard, AnUnfocusedChoiceKeepsItsValueAndThePageScrollsInstead) {
    ui_kit::WheelGuard::install();
    QWidget root;
    auto* page = new QScrollArea(&root);
    page->resize(300, 200);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* location = new QComboBox;
    location->addItems({QStringLiteral("Kenya"), QStringLiteral("Israel"), QStringLiteral("Ghana")});
    auto* quantity = new QSpinBox;
    auto* volume = new QSlider(Qt::Horizontal);
    for (QWidget* control : {static_cast<QWidget*>(location), static_cast<QWidget*>(quantity),
                             static_cast<QWidget*>(volume)})
        column->addWidget(control);
    // Makes the content far taller than the 200 high page, so each of the three wheel turns below
    // has room to scroll.
    column->addSpacing(1200);
    page->setWidget(content);
    root.resize(320, 220);
    root.show();
    QCoreApplication::processEvents();

    // An angle of -120 is one notch of an ordinary wheel, turned down. The event goes straight to
    // the control, as if the pointer were over it.
    const auto wheelDown = [](QWidget* target) {
        QWheelEvent wheel(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &wheel);
    };
    for (QWidget* control : {static_cast<QWidget*>(location), static_cast<QWidget*>(quantity),
                             static_cast<QWidget*>(volume)}) {
        // StrongFocus takes Tab and clicks but not the wheel, so scrolling past a control cannot
        // give it the focus.
        EXPECT_EQ(control->focusPolicy(), Qt::StrongFocus) << control->metaObject()->className();
        const int scrolled = page->verticalScrollBar()->value();
        wheelDown(control);
        // The turn must not merely be ignored by the control; it has to reach the page and move
        // it.
        EXPECT_GT(page->verticalScrollBar()->value(), scrolled) << control->metaObject()->className();
    }
    // One notch down would have moved the list from Kenya to Israel.
    EXPECT_EQ(location->currentText(), QStringLiteral("Kenya"));
    EXPECT_EQ(quantity->value(), 0);
    EXPECT_EQ(volume->value(), 0);
    // Over the text of the spin box, the same.
    wheelDown(quantity->findChild<QLineEdit*>());
    EXPECT_EQ(quantity->value(), 0);

    // Focused by the user (Tab, a click, a shortcut), the wheel is the
    // control's own; a focus the program gave, or that a wheel would give
    // (a mouse focus without a button down), is not the user's choice.
    const struct {
        Qt::FocusReason reason;
        bool changes;
    } kFocus[] = {{Qt::OtherFocusReason, false}, {Qt::MouseFocusReason, false}, {Qt::TabFocusReason, true},
                  {Qt::ShortcutFocusReason, true}, {Qt::OtherFocusReason, false}};
    // The last row repeats the first after two focuses by the user, to show that an earlier choice
    // by the user is not remembered.
    for (const auto& focus : kFocus) {
        // Takes the focus away first, since setFocus on a control that already has it would not
        // report a new reason.
        page->setFocus();
        location->setCurrentIndex(0);
        location->setFocus(focus.reason);
        ASSERT_TRUE(waitUntil([&] { return location->hasFocus(); }));
        wheelDown(location);
        EXPECT_EQ(location->currentIndex(), focus.changes ? 1 : 0) << focus.reason;
    }
}

TEST(FlowLayout, ARowWrapsWhereItsItemsDoNotFitAndGrowsDownwards) {
    QWidget row;
    auto* flow = new ui_kit::FlowLayout(&row, 8, 6);
    QList<QPushButton*> buttons;
    for (const char* text : {"Add Product", "Import Catalog", "Download Excel Template", "Manage Categories"}) {
        buttons << new QPushButton(QString::fromLatin1(text));
        flow->addWidget(buttons.last());
    }
    const int oneRow = flow->sizeHint().width();
    const int rowHeight = flow->heightForWidth(oneRow);
    // The row is never shown, so no layout pass runs by itself and the geometry is set by hand.
    flow->setGeometry(QRect(0, 0, oneRow, rowHeight));
    for (QPushButton* button : buttons) EXPECT_EQ(button->y(), 0);

    // Half as wide: more rows, every button whole and inside the width.
    const int narrow = oneRow / 2;
    const int height = flow->heightForWidth(narrow);
    EXPECT_GT(height, rowHeight);
    flow->setGeometry(QRect(0, 0, narrow, height));
    for (QPushButton* button : buttons) {
        // A button keeps the width it asks for, unless that is more than the whole row; then the
        // row's width is the limit.
        EXPECT_GE(button->width(), std::min(button->sizeHint().width(), narrow)) << button->text().toStdString();
        EXPECT_LE(button->geometry().right(), narrow) << button->text().toStdString();
        EXPECT_LE(button->geometry().bottom(), height) << button->text().toStdString();
    }
    EXPECT_GT(buttons.last()->y(), 0);

    // Equal columns: as many as the widest item allows, filling the width.
    flow->setUniformColumns(true);
    // The height is asked for again after the switch, since equal columns can break into a
    // different number of rows.
    flow->setGeometry(QRect(0, 0, narrow, flow->heightForWidth(narrow)));
    for (QPushButton* button : buttons) EXPECT_EQ(button->width(), buttons.first()->width());
}

TEST(ThemedDialog, ItsBodyScrollsDownwardsOnlyAndTheButtonsStayInTheWindow) {
    QWidget window;
    window.resize(800, 400);
    window.show();
    ui_kit::Dialog dialog(&window, QStringLiteral("A long form"));
    // Thirty fields need far more height than the 400 of the window, which forces the body to
    // scroll.
    for (int i = 0; i < 30; ++i) dialog.body()->addWidget(new QLineEdit);
    QPushButton* save = dialog.addButton(QStringLiteral("Save"), ui_kit::Dialog::ButtonRole::primary);
    dialog.show();
    QCoreApplication::processEvents();
    EXPECT_LE(dialog.height(), window.height());
    // The button lies outside the scrolled body, so it is visible without scrolling to the end.
    EXPECT_TRUE(save->isVisible());
    EXPECT_TRUE(save->isDefault());
    EXPECT_EQ(save->accessibleName(), QStringLiteral("Save"));
    EXPECT_EQ(dialog.accessibleName(), QStringLiteral("A long form"));
    auto* body = dialog.findChild<QScrollArea*>(QStringLiteral("dialogBody"));
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->verticalScrollBar()->isVisible());
    EXPECT_FALSE(body->horizontalScrollBar()->isVisible());
    dialog.setError(QStringLiteral("Enter a name."));
    EXPECT_TRUE(dialog.errorLabel()->isVisible());
    // An empty text clears the error and hides its label, so no blank line is left behind.
    dialog.setError(QString());
    EXPECT_FALSE(dialog.errorLabel()->isVisible());
}

// A refusal that shows at the foot of the body comes into view: the dialog
// grows to it while the window has room, else its body scrolls to it. The
// dialog opens under the app's root though its parent is the program's
// window, which holds that root below it.
TEST(ThemedDialog, ARefusalShownInItsBodyComesIntoViewUnderTheAppsRoot) {
    // Three fields leave room in the window, so the dialog can grow; thirty already fill it, so
    // the body has to scroll.
    for (const int fields : {3, 30}) {
        QWidget window;
        auto* root = new QWidget;
        root->setProperty(ui_kit::kThemeRootProperty, true);
        (new QVBoxLayout(&window))->addWidget(root);
        window.resize(800, 500);
        window.show();
        ui_kit::Dialog dialog(&window, QStringLiteral("A form"));
        // The window was passed as parent, but the dialog moved to the marked widget found below
        // it.
        EXPECT_EQ(dialog.parentWidget(), root);
        for (int i = 0; i < fields; ++i) dialog.body()->addWidget(new QLineEdit);
        QLabel* refusal = ui_kit::formErrorLabel();
        dialog.body()->addWidget(refusal);
        dialog.addButton(QStringLiteral("Save"), ui_kit::Dialog::ButtonRole::primary);
        dialog.show();
        QCoreApplication::processEvents();
        // Taken before the refusal is set, to tell growth caused by it from the height at opening.
        const int before = dialog.height();
        ui_kit::setFormError(refusal, QStringLiteral("Enter a quantity."));
        // Showing the label, laying out again, and then growing or scrolling can each take a turn
        // of the loop, so several are run.
        for (int turn = 0; turn < 4; ++turn) QCoreApplication::processEvents();
        // The visible region is what scrolling and clipping leave of the label; equal heights mean
        // that no line of it is cut off.
        EXPECT_EQ(refusal->visibleRegion().boundingRect().height(), refusal->height()) << fields << " fields";
        EXPECT_LE(dialog.height(), window.height()) << fields << " fields";
        // With room to spare it grows rather than squeeze the fields or scroll.
        if (fields == 3) {
            EXPECT_GT(dialog.height(), before);
            EXPECT_FALSE(dialog.findChild<QScrollArea*>(QStringLiteral("dialogBody"))->verticalScrollBar()->isVisible());
        }
    }
    // Under the root already, or with no parent, the parent stays.
    QWidget root;
    root.setProperty(ui_kit::kThemeRootProperty, false);
    auto* page = new QWidget(&root);
    EXPECT_EQ(ui_kit::themedParentFor(page), page);
    EXPECT_EQ(ui_kit::themedParentFor(nullptr), nullptr);
}

TEST(ElidedLabel, ACutTextKeepsTheWholeTextInItsTooltipAndAccessibleName) {
    ui_kit::ElidedLabel label(QStringLiteral("Products & Inventory"));
    // At its preferred width the text fits whole, so there is nothing for a tooltip to add.
    label.resize(label.sizeHint());
    label.show();
    EXPECT_EQ(label.text(), QStringLiteral("Products & Inventory"));
    EXPECT_TRUE(label.toolTip().isEmpty());
    // Half the preferred width cannot hold the text. The label is already visible, so the resize
    // takes effect at once without processing events.
    label.resize(label.sizeHint().width() / 2, label.height());
    // U+2026 is the single ellipsis character, not three dots. text() gives the shortened form, so
    // code that needs the full text cannot rely on it once the label is narrow.
    EXPECT_TRUE(label.text().endsWith(QChar(0x2026))) << label.text().toStdString();
    EXPECT_EQ(label.toolTip(), QStringLiteral("Products & Inventory"));
    EXPECT_EQ(label.accessibleName(), QStringLiteral("Products & Inventory"));
}

}  // namespace quorvel_app::ui_kit

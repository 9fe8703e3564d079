#include "app/ui_kit/dialog_awaiter.h"
#include "app/ui_kit/lifetime.h"
#include "app/ui_kit/page.h"
#include "tests/support/run_task.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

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

#pragma once

// The demo owner's main window with the accounts pages registered.

#include "app/accounts/ui/accounts_pages.h"
#include "app/shell/frame/app_frame.h"
#include "app/shell/frame/login_screen.h"
#include "app/page_contract/page_registry.h"
#include "app/shell/frame/quorvel_home_page.h"
#include "app/state/message_center.h"
#include "app/state/sync_status.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace accounts_testing {

using namespace quorvel_app;

// 2 March 2026, 09:00 UTC.
inline const qint64 kNow = rt::DateTime::fromUtcFields(2026, 3, 2, 9).microsecondsSinceEpoch();

struct AccountsFixture {
    testing_support::TempEnvironment environment;
    testing_support::FakeClock clock{kNow};
    rt::SeededRandom random{7};
    bool light = true;
    std::unique_ptr<QuorvelHomePage> page;
    QStringList messages;

    explicit AccountsFixture(std::function<void(HomeEnvironment&)> adjust = {}) {
        HomeEnvironment env;
        env.clock = &clock;
        env.random = &random;
        env.isLightTheme = [this] { return light; };
        env.setLightTheme = [this](bool value) { light = value; };
        if (adjust) adjust(env);
        page = std::make_unique<QuorvelHomePage>(std::move(env), [](PageRegistry& registry) {
            quorvel_app::accounts::ui::registerAccountsPages(registry);
        });
        QObject::connect(&page->state().messages(), &MessageCenter::messagePosted, page.get(),
                         [this](const QString& text) { messages.append(text); });
        page->resize(1440, 900);
        page->show();
    }

    // A save still writing on its worker thread finishes before the window goes.
    ~AccountsFixture() {
        testing_support::waitUntil([&] { return !page->state().syncStatus().counters().hasPendingLocalPersist; });
    }

    // Signs in as the local demo owner (no cloud).
    void signInLocally() {
        page->loginScreen()->emailField()->setText(QStringLiteral("owner@example.com"));
        page->loginScreen()->passwordField()->setText(QStringLiteral("secret"));
        page->loginScreen()->loginButton()->click();
        EXPECT_TRUE(testing_support::waitUntil([&] { return page->frame()->isVisible(); }));
    }

    // The demo workspaces with a signed-in owner (no cloud): the owner's view
    // of every page, saving to this user's cache.
    void signInAsOwner() {
        state().completeSignIn(quorvel_app::accounts::StaffAccess::owner(QStringLiteral("owner-1"), QStringLiteral("owner@example.com"),
                                                  QStringLiteral("Ama Owner")));
        EXPECT_TRUE(testing_support::waitUntil([&] { return page->frame()->isVisible(); }));
    }

    QuorvelHomePageState& state() { return page->state(); }
    template <typename P>
    P* open(const QString& title) {
        EXPECT_TRUE(state().navigation().selectTitle(title)) << title.toStdString();
        auto* shown = qobject_cast<P*>(page->frame()->currentPage());
        EXPECT_NE(shown, nullptr) << title.toStdString();
        QCoreApplication::processEvents();
        screenshot(title);
        return shown;
    }
    // With QUORVEL_SCREENSHOT_DIR set, the window as a PNG for a person to look at.
    void screenshot(const QString& name, QWidget* widget = nullptr) {
        const QString folder = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        (widget ? widget : page.get())->grab().save(folder + QLatin1Char('/') + name.toLower().replace(' ', '-') + ".png");
    }
    const quorvel_app::BusinessWorkspace& business() { return *state().workspaces().activeBusiness(); }
    void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
};

}  // namespace accounts_testing

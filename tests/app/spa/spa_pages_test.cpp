/*
 * Runs the home page with the spa pages registered and follows a user's work across them: booking,
 * checkout, adding a room, trying to delete a service and reading a report. SpaHome signs in,
 * makes biz-spa the active business and fixes the clock and the random seed, so the demo counts
 * and amounts can be written down as expected values. Each test makes its own SpaHome and so
 * starts from the demo data. Its open() moves between pages, and dialogOf() finds the dialog that
 * an action brought up. Changes may reach the state and other pages only after an action returns,
 * so they are mostly awaited with waitUntil.
 */
#include "app/shell/frame/app_frame.h"
#include "app/spa/spa_feature.h"
#include "app/shell/frame/login_screen.h"
#include "app/page_contract/page_registry.h"
#include "app/shell/frame/quorvel_home_page.h"
#include "app/spa/ui/spa_appointment_list.h"
#include "app/spa/ui/spa_appointments_page.h"
#include "app/spa/ui/spa_booking_dialog.h"
#include "app/spa/ui/spa_overview_pages.h"
#include "app/spa/ui/spa_pages.h"
#include "app/spa/ui/spa_setup_dialogs.h"
#include "app/spa/ui/spa_setup_pages.h"
#include "app/spa/ui/spa_small_dialogs.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/tab_order.h"
#include "tests/support/temp_environment.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTimeEdit>

#include <gtest/gtest.h>

namespace quorvel_app::spa {

using namespace quorvel_app;
using testing_support::waitUntil;

namespace {

// The program's home page with the spa pages, signed in to the demo
// workspaces, the spa one active. QUORVEL_SCREENSHOT_DIR, when set, receives
// a picture of each page the test shows.
struct SpaHome {
    // The order of the members matters: the environment is in place before the page is built, and
    // the page, which gets pointers to clock and random, is declared last and so destroyed first.
    testing_support::TempEnvironment environment;
    // Monday 14 December 2026, 09:30 on the computer's clock.
    testing_support::FakeClock clock{rt::DateTime::fromLocalFields(2026, 12, 14, 9, 30).microsecondsSinceEpoch()};
    rt::SeededRandom random{7};
    std::unique_ptr<QuorvelHomePage> page;

    SpaHome() {
        HomeEnvironment env;
        env.clock = &clock;
        env.random = &random;
        page = std::make_unique<QuorvelHomePage>(std::move(env), [](PageRegistry& registry) { ui::registerSpaPages(registry); });
        page->resize(1440, 900);
        page->show();
        page->loginScreen()->emailField()->setText(QStringLiteral("front.desk@example.com"));
        page->loginScreen()->passwordField()->setText(QStringLiteral("secret"));
        page->loginScreen()->loginButton()->click();
        // The frame may appear some time after the click, so the business is chosen only once
        // signing in has led there.
        EXPECT_TRUE(waitUntil([&] { return page->frame()->isVisible(); }));
        page->state().workspaces().setActiveBusinessId(QStringLiteral("biz-spa"));
    }

    // Selects the navigation entry with this title and returns the page then shown. The cast gives
    // null when that page is not a P; this is recorded as a failure but does not stop the test, so
    // a caller that needs the page has to assert on it.
    template <typename P>
    P* open(const QString& title) {
        EXPECT_TRUE(page->state().navigation().selectTitle(title)) << title.toStdString();
        auto* shown = qobject_cast<P*>(page->frame()->currentPage());
        EXPECT_NE(shown, nullptr) << title.toStdString();
        QCoreApplication::processEvents();
        return shown;
    }

    void picture(const QString& name) {
        const QString folder = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
        if (folder.isEmpty()) return;
        // Lets queued layout and updates finish, so that the picture shows the page's latest
        // state.
        QCoreApplication::processEvents();
        page->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }

    // Looked up by id at each call, so it reads the current state. The business has to exist, as
    // the pointer is dereferenced at once.
    const BusinessWorkspace& spa() { return *page->state().workspaces().businessById(QStringLiteral("biz-spa")); }
};

// Waits until parent has a visible descendant of type D. The search sits inside the condition so
// that each try looks again; if time runs out, the result is whatever the last try found, null
// when there was nothing.
template <typename D>
D* dialogOf(QWidget* parent) {
    D* dialog = nullptr;
    waitUntil([&] { return (dialog = parent->findChild<D*>()) != nullptr && dialog->isVisible(); });
    return dialog;
}

QStringList column(QTableView* view, int col) {
    QStringList out;
    for (int row = 0; row < view->model()->rowCount(); ++row) out.append(view->model()->index(row, col).data().toString());
    return out;
}

}  // namespace

TEST(SpaPages, ABookingMadeOnTheCalendarShowsInAppointmentsAndOnTheDashboard) {
    SpaHome home;
    auto* dashboard = home.open<ui::SpaDashboardPage>(QStringLiteral("Dashboard"));
    ASSERT_NE(dashboard, nullptr);
    // value() gives an empty pair for a missing entry, so a short list fails the comparison
    // instead of being read past its end. The four bookings of the day become five at the end of
    // this test.
    EXPECT_EQ(dashboard->metrics().value(0), std::make_pair(QStringLiteral("Appointments today"), QStringLiteral("4")));
    EXPECT_EQ(dashboard->metrics().value(2), std::make_pair(QStringLiteral("Collected today"), QStringLiteral("KES 3500.00")));
    home.picture(QStringLiteral("spa-dashboard"));

    auto* calendar = home.open<ui::SpaAppointmentsPage>(QStringLiteral("Calendar"));
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->list()->view()->model()->rowCount(), 6);
    home.picture(QStringLiteral("spa-calendar"));

    calendar->bookButton()->click();
    auto* booking = dialogOf<ui::SpaBookingDialog>(calendar);
    ASSERT_NE(booking, nullptr);
    EXPECT_EQ(testing_support::windowTabOrderProblems(booking), "");
    home.picture(QStringLiteral("spa-booking-dialog"));
    booking->nameField()->edit()->setText(QStringLiteral("Mary Atieno"));
    // The slot tried lasts more than an hour, so a 13:00 start runs into the booking at 14:00,
    // while the 12:30 start below is over by then.
    booking->timeEdit()->setTime(QTime(13, 0));  // the Lotus Room is taken from 14:00
    // The program's own times of day, also where the system's locale writes seconds.
    const QLocale before;
    // The default locale belongs to the whole process, so it is changed only around book() and put
    // back at once; otherwise later texts and tests would be formatted by it.
    QLocale::setDefault(QLocale::c());
    booking->book();
    QLocale::setDefault(before);
    // The end time may be any, but it must have the form of hours and minutes. The anchors and the
    // full stop reject a time with seconds, such as 14:00:00.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Lotus Room is already booked 14:00\u2013\\d\\d:\\d\\d\\.$"))
                    .match(booking->errorLabel()->text())
                    .hasMatch())
        << booking->errorLabel()->text().toStdString();
    booking->timeEdit()->setTime(QTime(12, 30));
    booking->book();
    // The six demo bookings and the new one. book() can return before the booking is stored, so
    // the test waits for it here.
    ASSERT_TRUE(waitUntil([&] { return home.spa().spaAppointments.size() == 7; })) << booking->errorLabel()->text().toStdString();

    auto* appointments = home.open<ui::SpaAppointmentsPage>(QStringLiteral("Appointments"));
    ASSERT_NE(appointments, nullptr);
    EXPECT_TRUE(column(appointments->list()->view(), 1).contains(QStringLiteral("Mary Atieno • Swedish massage")));
    home.picture(QStringLiteral("spa-appointments"));

    home.open<ui::SpaDashboardPage>(QStringLiteral("Dashboard"));
    // This is the page object opened at the start, which the frame has kept. It has to take in a
    // booking made on another page.
    ASSERT_TRUE(waitUntil([&] { return dashboard->metrics().value(0).second == QStringLiteral("5"); }));
    EXPECT_TRUE(column(dashboard->schedule()->view(), 1).contains(QStringLiteral("Mary Atieno • Swedish massage")));
}

TEST(SpaPages, CheckoutListsOpenAppointmentsAndCompletesOneAtMostForItsBalance) {
    SpaHome home;
    auto* checkout = home.open<ui::SpaAppointmentsPage>(QStringLiteral("Checkout"));
    ASSERT_NE(checkout, nullptr);
    // Calendar, Appointments and Checkout share one page class; on Checkout it has no book button
    // and gives null.
    EXPECT_EQ(checkout->bookButton(), nullptr);
    QTableView* view = checkout->list()->view();
    ASSERT_EQ(view->model()->rowCount(), 4);  // the two completed ones are not listed
    const int row = column(view, 1).indexOf(QStringLiteral("David Mwangi • Deep tissue massage"));
    // indexOf gives -1 when the text is missing, and the test must stop before using that as a
    // row.
    ASSERT_GE(row, 0);
    // The id is kept because the row leaves this list once the checkout is done, while the id
    // still finds the appointment in the state and in the other page's menu.
    const QString id = checkout->list()->model()->idAt(row);

    std::unique_ptr<QMenu> menu(checkout->list()->menuFor(id, nullptr));
    // Checkout is the menu's last action; the check at the end of this test relies on that
    // position too.
    QAction* checkoutAction = menu->actions().last();
    EXPECT_EQ(checkoutAction->text(), QStringLiteral("Checkout"));
    checkoutAction->trigger();
    // Searched from the window, so the dialog is found even if its parent is not the page itself.
    auto* dialog = dialogOf<ui::SpaCheckoutDialog>(checkout->window());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Checkout David Mwangi"));
    // The field starts with the balance still owed. The 5000 entered below is above it and has to
    // be cut back to 3300.
    EXPECT_EQ(dialog->amountField()->text(), QStringLiteral("3300.00"));
    home.picture(QStringLiteral("spa-checkout-dialog"));
    dialog->amountField()->edit()->setText(QStringLiteral("5000"));
    dialog->completeButton()->click();

    // Gives the amount paid once the appointment is completed, and -1 while it is still open or
    // not found. A payment of zero would be a valid result, so the wait below tests for >= 0.
    const auto completed = [&] {
        for (const SpaAppointment& a : home.spa().spaAppointments)
            if (a.id == id) return a.status == SpaAppointmentStatus::completed ? a.amountPaid : -1.0;
        return -1.0;
    };
    ASSERT_TRUE(waitUntil([&] { return completed() >= 0; }));
    EXPECT_EQ(completed(), 3300);  // no more than the balance
    // The table may follow the state with a delay, so the fall from four rows to three is awaited
    // separately.
    ASSERT_TRUE(waitUntil([&] { return view->model()->rowCount() == 3; }));

    // A completed appointment offers no second checkout.
    std::unique_ptr<QMenu> closedMenu(home.open<ui::SpaAppointmentsPage>(QStringLiteral("Appointments"))->list()->menuFor(id, nullptr));
    EXPECT_FALSE(closedMenu->actions().last()->isEnabled());
}

TEST(SpaPages, SetupPagesListTheirRecordsAndAddThroughTheirDialogs) {
    SpaHome home;
    auto* rooms = home.open<ui::SpaSetupPage>(QStringLiteral("Rooms & Resources"));
    ASSERT_NE(rooms, nullptr);
    // Rooms, staff and services share one page class, but the columns hold different things; here
    // column 2 is the availability.
    EXPECT_EQ(column(rooms->view(), 2), QStringList({"Available", "Available", "Available", "Unavailable"}));
    rooms->addButton()->click();
    auto* roomDialog = dialogOf<ui::SpaResourceDialog>(rooms);
    ASSERT_NE(roomDialog, nullptr);
    EXPECT_EQ(testing_support::windowTabOrderProblems(roomDialog), "");
    roomDialog->nameField()->edit()->setText(QStringLiteral("Steam Room"));
    roomDialog->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return rooms->view()->model()->rowCount() == 5; }));
    // Only the name was filled in, so the type and the capacity of 1 are the dialog's own
    // defaults. The new room is listed last.
    EXPECT_EQ(column(rooms->view(), 1).last(), QStringLiteral("Treatment room • Capacity 1"));
    home.picture(QStringLiteral("spa-rooms"));

    auto* staff = home.open<ui::SpaSetupPage>(QStringLiteral("Staff"));
    ASSERT_NE(staff, nullptr);
    EXPECT_EQ(column(staff->view(), 1).value(2), QStringLiteral("No phone • 09:00\u201317:00"));
    home.picture(QStringLiteral("spa-staff"));

    auto* services = home.open<ui::SpaSetupPage>(QStringLiteral("Services"));
    ASSERT_NE(services, nullptr);
    // The treatment time and the cleanup are shown apart, although a booking takes up both.
    EXPECT_EQ(column(services->view(), 1).value(0), QStringLiteral("Massage • 60 min + 15 min cleanup"));
    EXPECT_EQ(column(services->view(), 3).value(0), QStringLiteral("Deposit KES 1000.00"));
    home.picture(QStringLiteral("spa-services"));

    // A service with appointment history is kept.
    services->view()->selectRow(0);
    // Called on the page directly with the id of row 0. The refusal shows in the count: all four
    // services are still there.
    services->deleteService(services->model()->idAt(0));
    EXPECT_EQ(home.spa().spaServices.size(), 4);
}

TEST(SpaPages, ReportsShowTheChosenDay) {
    SpaHome home;
    auto* reports = home.open<ui::SpaReportsPage>(QStringLiteral("Reports"));
    ASSERT_NE(reports, nullptr);
    EXPECT_EQ(reports->dateButton()->text(), QStringLiteral("Report date: 14 / 12 / 2026"));
    const auto metrics = reports->metrics();
    // Stops here on a shorter list, because the checks below index it directly.
    ASSERT_EQ(metrics.size(), 6);
    EXPECT_EQ(metrics[0], std::make_pair(QStringLiteral("Total bookings"), QStringLiteral("4")));
    EXPECT_EQ(metrics[3], std::make_pair(QStringLiteral("Service revenue"), QStringLiteral("KES 3500.00")));
    EXPECT_EQ(metrics[4], std::make_pair(QStringLiteral("Expenses"), QStringLiteral("KES 1200.00")));
    // Revenue less expenses: 3500 - 1200 = 2300. The revenue equals what the dashboard shows as
    // collected for the same day.
    EXPECT_EQ(metrics[5], std::make_pair(QStringLiteral("Net income"), QStringLiteral("KES 2300.00")));
    EXPECT_EQ(reports->expenseDetailModel()->rowCount(), 1);
    home.picture(QStringLiteral("spa-reports"));

    reports->setReportDate(QDate(2026, 12, 13));
    // The day before has one booking and no expenses. Waiting for the count to change from 4 to 1
    // makes sure that the tables below are read for the new date, where the expense rows must have
    // been cleared.
    ASSERT_TRUE(waitUntil([&] { return reports->metrics().value(0).second == QStringLiteral("1"); }));
    EXPECT_EQ(reports->revenueModel()->rowCount(), 1);
    EXPECT_EQ(reports->expenseCategoryModel()->rowCount(), 0);
}

}  // namespace quorvel_app::spa

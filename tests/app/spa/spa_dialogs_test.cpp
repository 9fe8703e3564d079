/*
 * Drives the spa dialogs as widgets, without the pages that open them: the service editor, the
 * customer picker and the booking form. A SpaWorld holds the business in memory and a FakeClock
 * stands at 14 December 2026, 09:00, so dates and overlaps do not depend on the day of the run.
 * The tests fill in fields, press save or call book(), and then read the error texts and the
 * record the dialog offers. In the last test the customer chosen in the picker is handed on to the
 * booking form.
 */
#include "app/spa/ui/spa_booking_dialog.h"
#include "app/spa/ui/spa_customer_picker.h"
#include "app/spa/ui/spa_setup_dialogs.h"
#include "app/spa/ui/spa_small_dialogs.h"

#include "tests/app/spa/spa_fake_host.h"
#include "tests/support/fake_clock.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

namespace quorvel_app::spa {

using testing_support::FakeClock;
using testing_support::SpaWorld;

namespace {

Customer customer(const QString& id, const QString& name, const QString& phone, const QString& email = {}) {
    Customer c;
    c.id = id;
    c.name = name;
    c.phone = phone;
    c.email = email;
    return c;
}

class SpaDialogsTest : public ::testing::Test {
protected:
    SpaDialogsTest() {
        host.setBusinessId(QStringLiteral("b1"));
        host.edit([&](BusinessWorkspace& w) { w.currency = QStringLiteral("KES"); });
        SpaService massage, facial;
        massage.id = QStringLiteral("service-1");
        massage.name = QStringLiteral("Massage");
        // With the 15 minutes of cleanup a massage takes 75 minutes, so one that starts at 10:00
        // holds the therapist until 11:15.
        massage.durationMinutes = 60;
        massage.bufferMinutes = 15;
        massage.price = 2500;
        massage.depositAmount = 500;
        facial.id = QStringLiteral("service-2");
        facial.name = QStringLiteral("Facial");
        // No deposit is set here, and the booking dialog shows that as KES 0.00.
        facial.price = 1800;
        host.edit([&](BusinessWorkspace& w) { w.spaServices = {massage, facial}; });
        SpaStaffProfile amina;
        amina.id = QStringLiteral("staff-1");
        amina.name = QStringLiteral("Amina");
        // The day booked in these tests, 14 December 2026, is a Monday, which is day 1 in Qt's
        // numbering, so Amina works then.
        amina.workingDays = {1, 2, 3, 4, 5, 6};
        host.edit([&](BusinessWorkspace& w) { w.spaStaff = {amina}; });
    }

    // The form opens on a massage with Amina at 10:00. That slot is taken in the refusal test and
    // free in the customer test.
    SpaBookingDefaults defaults() const {
        return {QStringLiteral("service-1"), QStringLiteral("staff-1"), {}, QDate(2026, 12, 14), QTime(10, 0)};
    }

    SpaWorld host;
    // Made from local fields, so it reads 09:00 in whatever zone the computer is set to, an hour
    // before the default slot.
    FakeClock clock{rt::DateTime::fromLocalFields(2026, 12, 14, 9, 0).microsecondsSinceEpoch()};
    // host is passed twice: inside the services it stands for the workspaces, persistence and
    // messages, and as the second argument it takes the checkout sales. It and clock are declared
    // above because this initialiser uses them.
    SpaAppointments appointments{host.services(clock), host};
    SpaSetup setup{host.services(clock)};
};

TEST_F(SpaDialogsTest, TheServiceDialogShowsErrorsUnderTheFieldsAndStaysOpen) {
    SpaService stored;
    stored.id = QStringLiteral("service-9");
    stored.name = QStringLiteral("Old");
    stored.category = QStringLiteral("General");
    ui::SpaServiceDialog dialog(setup, stored);
    // Qt reports a child as not visible while its window is hidden, so the dialog must be shown
    // before the visibility checks.
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Edit service");
    EXPECT_EQ(dialog.saveButton()->text(), "Save changes");
    // "General" is not one of the listed categories, so the box falls back to "Other" and the
    // custom field carries the stored text.
    EXPECT_EQ(dialog.categoryBox()->currentText(), "Other");
    EXPECT_TRUE(dialog.field(spa_form_field::customCategory)->isVisible());
    EXPECT_EQ(dialog.field(spa_form_field::customCategory)->text(), "General");

    // Two fields are wrong at once, and a single press has to mark both while leaving the valid
    // name without an error.
    dialog.field(spa_form_field::price)->edit()->setText(QStringLiteral("-5"));
    dialog.field(spa_form_field::buffer)->edit()->setText(QStringLiteral("-10"));
    QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.field(spa_form_field::price)->error(), "Enter a valid price.");
    EXPECT_EQ(dialog.field(spa_form_field::buffer)->error(), "Enter a valid cleanup buffer.");
    EXPECT_EQ(dialog.field(spa_form_field::name)->error(), "");

    // Choosing a listed category hides the custom field, and the "General" left in it must not
    // replace "Nails" in the record.
    dialog.categoryBox()->setCurrentText(QStringLiteral("Nails"));
    EXPECT_FALSE(dialog.field(spa_form_field::customCategory)->isVisible());
    dialog.field(spa_form_field::price)->edit()->setText(QStringLiteral("900"));
    dialog.field(spa_form_field::buffer)->edit()->setText(QStringLiteral("10"));
    QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.QDialog::result(), QDialog::Accepted);
    ASSERT_TRUE(dialog.record());
    // The id is taken over from the stored service, so the result still stands for the same
    // record.
    EXPECT_EQ(dialog.record()->id, "service-9");
    EXPECT_EQ(dialog.record()->category, "Nails");
    EXPECT_EQ(dialog.record()->price, 900);
}

TEST_F(SpaDialogsTest, TheBookingDialogKeepsEverythingWhenRefusedAndBooksWhenFree) {
    SpaAppointment existing;
    existing.id = QStringLiteral("a1");
    existing.staffId = QStringLiteral("staff-1");
    existing.startsAt = rt::DateTime::fromLocalFields(2026, 12, 14, 10, 0);
    // The existing booking covers 10:00 to 11:15, the length of a massage with cleanup; the times
    // tried below fall before and exactly on that end.
    existing.endsAt = rt::DateTime::fromLocalFields(2026, 12, 14, 11, 15);
    host.edit([&](BusinessWorkspace& w) { w.spaAppointments = {existing}; });

    ui::SpaBookingDialog dialog(appointments, host.business(), defaults(), QDate(2026, 12, 14));
    dialog.show();
    EXPECT_EQ(dialog.customerButton()->text(), "No saved customers yet");
    EXPECT_FALSE(dialog.customerButton()->isEnabled());
    EXPECT_EQ(dialog.roomBox(), nullptr);  // no room can be booked
    EXPECT_EQ(dialog.serviceBox()->currentText(), "Massage • 60 min • KES 2500.00");
    EXPECT_EQ(dialog.depositHint()->text(), "Required deposit: KES 500.00");
    dialog.serviceBox()->setCurrentIndex(1);
    EXPECT_EQ(dialog.depositHint()->text(), "Required deposit: KES 0.00");
    // Returns to the 75-minute massage, which the bookings below use.
    dialog.serviceBox()->setCurrentIndex(0);
    // Both limits count from the date given to the constructor: one day back and 730 days ahead.
    EXPECT_EQ(dialog.dateEdit()->minimumDate(), QDate(2026, 12, 13));
    EXPECT_EQ(dialog.dateEdit()->maximumDate(), QDate(2026, 12, 14).addDays(730));

    dialog.book();
    EXPECT_EQ(dialog.nameField()->error(), "Enter a customer name.");

    dialog.nameField()->edit()->setText(QStringLiteral("Grace"));
    // 11:00 is within the cleanup of the existing booking, so Amina is still taken. The refusal
    // must leave the dialog open with the typed name in place.
    dialog.timeEdit()->setTime(QTime(11, 0));
    dialog.book();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.errorLabel()->isVisible());
    EXPECT_TRUE(dialog.errorLabel()->text().startsWith("Amina is already booked")) << dialog.errorLabel()->text().toStdString();
    EXPECT_EQ(dialog.nameField()->text(), "Grace");

    // 11:15 is the very moment the other booking ends. The end is not part of the booking, so two
    // that only touch do not clash.
    dialog.timeEdit()->setTime(QTime(11, 15));
    dialog.book();
    ASSERT_TRUE(dialog.appointment());
    EXPECT_EQ(dialog.appointment()->customerName, "Grace");
    EXPECT_EQ(dialog.appointment()->startsAt, rt::DateTime::fromLocalFields(2026, 12, 14, 11, 15));
    EXPECT_TRUE(host.business().spaAppointments.size() == 1);  // saving is the page's step
}

TEST_F(SpaDialogsTest, APickedCustomerFillsTheFormAndKeepsItsId) {
    host.edit([&](BusinessWorkspace& w) {
        // c2 has no phone and c3 no name, so the search has to cope with blank fields.
        w.customers = {customer("c1", "Grace Wanjiru", "0712 345", "grace@example.com"),
                       customer("c2", "Otieno", "", "otieno@example.com"), customer("c3", "", "0799 912")};
    });
    ui::SpaCustomerPickerDialog picker(host.business().customers);
    picker.show();
    EXPECT_EQ(picker.list()->model()->rowCount(), 3);
    QTest::keyClicks(picker.searchField(), QStringLiteral("12"));  // in two phone numbers
    EXPECT_EQ(picker.list()->model()->rowCount(), 2);
    // The search text is trimmed and compared without regard to case. The @ sign means that the
    // match comes from the email, not the name.
    picker.searchField()->setText(QStringLiteral("  OTIENO@ "));
    EXPECT_EQ(picker.list()->model()->rowCount(), 1);
    picker.searchField()->setText(QStringLiteral("nobody"));
    EXPECT_TRUE(picker.emptyLabel()->isVisible());
    EXPECT_FALSE(picker.list()->isVisible());
    // An empty search lists all three customers again, so row 0 is c1.
    picker.searchField()->clear();
    picker.choose(picker.list()->model()->index(0, 0));
    ASSERT_TRUE(picker.customer());
    EXPECT_EQ(picker.customer()->id, "c1");

    ui::SpaBookingDialog dialog(appointments, host.business(), defaults(), QDate(2026, 12, 14));
    EXPECT_EQ(dialog.customerButton()->text(), "Select saved customer");
    dialog.pickCustomer(*picker.customer());
    EXPECT_EQ(dialog.customerButton()->text(), "Saved customer selected");
    EXPECT_EQ(dialog.nameField()->text(), "Grace Wanjiru");
    // Changing the name after the pick alters what is booked but does not break the link: the id
    // c1 and the picked phone stay.
    dialog.nameField()->edit()->setText(QStringLiteral("Grace W."));
    dialog.book();
    ASSERT_TRUE(dialog.appointment());
    EXPECT_EQ(dialog.appointment()->customerId, "c1");
    EXPECT_EQ(dialog.appointment()->customerName, "Grace W.");
    EXPECT_EQ(dialog.appointment()->customerPhone, "0712 345");
}

}  // namespace

}  // namespace quorvel_app::spa

/*
 * Checks how SpaSetup turns form text into resources, staff and services, and how it then adds,
 * replaces or deletes them in the workspace. Composing gives either a record or error texts keyed
 * by form field, and the tests pass that record on to an add or save task. Those tasks change the
 * workspace, send the save through the fake host and take their own change back when the save
 * fails. The host holds the workspace, records saves and messages, and can fail a save or run a
 * callback in the middle of it, which is how the undo is tested against a list that has moved.
 */
#include "app/spa/spa_setup.h"

#include "tests/support/record_id_matchers.h"
#include "tests/app/spa/spa_fake_host.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel_app::spa {

using testing_support::FakeClock;
using testing_support::runTask;
using testing_support::SpaWorld;

namespace {

// Sets only the id, name and active flag; the other fields keep the defaults of SpaService, so
// whole records can be compared with ==.
SpaService service(const QString& id, const QString& name, bool active = true) {
    SpaService s;
    s.id = id;
    s.name = name;
    s.active = active;
    return s;
}

class SpaSetupTest : public ::testing::Test {
protected:
    // The constructor body runs after the members are built, so setup already exists when the host
    // gets its business id.
    SpaSetupTest() { host.setBusinessId(QStringLiteral("b1")); }

    // Members are built in the order they are declared: host and clock have to stay above setup,
    // which is made from both.
    SpaWorld host;
    // The clock stands still unless a test advances it, so an id stamped during composing can be
    // compared with epochMicros() afterwards.
    FakeClock clock{1'765'000'000'000'000};
    SpaSetup setup{host.services(clock)};
};

// The result is hours * 60 + minutes: "8:30" gives 8 * 60 + 30 = 510. Text without exactly two
// parts around a colon, such as "0830" or "1:2:3", gives the fallback 480. With two parts, an
// unreadable hour counts as 0, so "ab:15" is 15, and the hour is not limited to a day, so "25:00"
// is 1500.
TEST(SpaTimeOfDay, ReadsHoursAndMinutesWithTheDefaultForOtherShapes) {
    const struct {
        const char* text;
        qint64 expected;
    } cases[] = {{"8:30", 510}, {"17:45", 1065}, {"0830", 480}, {"ab:15", 15}, {"25:00", 1500}, {"1:2:3", 480}};
    for (const auto& c : cases) EXPECT_EQ(SpaSetup::parseTimeOfDay(c.text, 480), c.expected) << c.text;
}

TEST_F(SpaSetupTest, ResourcesAreComposedAndUndoneWhenTheirSaveFails) {
    // A name of blanks only counts as missing, because the text is trimmed before the check.
    EXPECT_EQ(setup.composeResource({QStringLiteral("  "), {}}).errors.value(spa_form_field::name),
              "Enter a resource name.");
    // The record is optional and is dereferenced unchecked here, so this form has to be valid. The
    // blank type is no error: it becomes "Treatment room" below.
    const SpaResource room = *setup.composeResource({QStringLiteral(" Lotus "), QStringLiteral("  ")}).record;
    EXPECT_THAT(room.id, IsStampedId("resource-", clock.epochMicros()));
    EXPECT_EQ(room.name, "Lotus");
    EXPECT_EQ(room.type, "Treatment room");
    EXPECT_EQ(room.capacity, 1);
    EXPECT_TRUE(room.active);
    EXPECT_FALSE(room.underMaintenance);

    EXPECT_TRUE(runTask(setup.addResource(room)));
    ASSERT_EQ(host.saves.size(), 1);
    EXPECT_EQ(host.saves[0].field, "spaResources");
    // The save carries the map of the one new record, not the whole resource list.
    EXPECT_EQ(host.saves[0].value, room.toMap());
    EXPECT_EQ(host.business().spaResources, QList<SpaResource>{room});

    // The copy differs from room only in its id, so nothing but the id can tell the undo which of
    // the two to remove.
    SpaResource bed = room;
    bed.id = QStringLiteral("resource-2");
    host.saveSucceeds = false;
    // The list changes while the save runs: the undo still finds the new entry.
    host.duringSave = [this] { host.edit([&](BusinessWorkspace& w) { w.spaResources.prepend(SpaResource{}); }); };
    // The list goes from [room] to [room, bed], then [blank, room, bed] during the save, and ends
    // as [blank, room]. An undo that remembered bed's old index 1 would have removed room instead.
    EXPECT_FALSE(runTask(setup.addResource(bed)));
    ASSERT_EQ(host.business().spaResources.size(), 2);
    EXPECT_EQ(host.business().spaResources[1], room);
}

// The service ids are copied when the therapist is composed, so the same call gives an empty list
// before the services exist and three ids afterwards.
TEST_F(SpaSetupTest, ATherapistOffersEveryServiceExistingAtCreation) {
    EXPECT_EQ(setup.composeStaff({}).errors.value(spa_form_field::name), "Enter a staff name.");
    const SpaStaffProfile first = *setup.composeStaff({QStringLiteral("Amina"), {}, {}, {}}).record;
    EXPECT_TRUE(first.serviceIds.isEmpty());

    host.edit([&](BusinessWorkspace& w) {
        // The second service is inactive; its id is still expected in the new profile, so the
        // active flag does not filter the list.
        w.spaServices = {service("service-1", "Massage"), service("service-2", "Facial", false),
                         service("service-3", "Nails")};
    });
    const SpaStaffProfile staff =
        *setup.composeStaff({QStringLiteral(" Grace "), QStringLiteral(" 0700 "), QStringLiteral("8:30"),
                             QStringLiteral("17:45")})
             .record;
    EXPECT_THAT(staff.id, IsStampedId("staff-", clock.epochMicros()));
    EXPECT_EQ(staff.name, "Grace");
    EXPECT_EQ(staff.phone, "0700");
    EXPECT_EQ(staff.serviceIds, QStringList({"service-1", "service-2", "service-3"}));
    // The form has only name, phone, start and end, so the working days come from a default of 1
    // to 6.
    EXPECT_EQ(staff.workingDays, QList<qint64>({1, 2, 3, 4, 5, 6}));
    // The same conversion as in parseTimeOfDay: 8 * 60 + 30 = 510 and 17 * 60 + 45 = 1065.
    EXPECT_EQ(staff.workStartMinutes, 510);
    EXPECT_EQ(staff.workEndMinutes, 1065);
    EXPECT_TRUE(runTask(setup.addStaff(staff)));
    EXPECT_EQ(host.saves.last().field, "spaStaff");

    host.saveSucceeds = false;
    EXPECT_FALSE(runTask(setup.addStaff(staff)));
    EXPECT_EQ(host.business().spaStaff.size(), 0);  // every entry with the id goes
}

// Each case breaks one field and keeps the others valid, so a rule that is too strict for another
// field shows up as a second error. Zero is refused for the duration but accepted for deposit and
// buffer, and both minute fields refuse fractions.
TEST_F(SpaSetupTest, ServiceFormErrorsNameEachBadField) {
    // Two texts that a plain "is it negative" test would not catch: a NaN compares false with
    // everything, and 1e999 lies beyond the largest double, about 1.8e308.
    const QString nan = QStringLiteral("nan"), inf = QStringLiteral("1e999");
    const struct {
        const char* what;
        // The initialisers follow the field order of the form: name, category, custom category,
        // duration, price, deposit, buffer. The custom category matters only when the category is
        // "Other".
        SpaServiceForm form;
        const char* field;
        const char* error;
    } cases[] = {
        {"blank name", {QStringLiteral(" "), "Massage", {}, "60", "10", "0", "0"}, spa_form_field::name,
         "Enter a service name."},
        {"blank custom category", {QStringLiteral("A"), "Other", " ", "60", "10", "0", "0"},
         spa_form_field::customCategory, "Enter a category."},
        {"zero duration", {QStringLiteral("A"), "Massage", {}, "0", "10", "0", "0"}, spa_form_field::duration,
         "Enter a valid duration."},
        {"fractional duration", {QStringLiteral("A"), "Massage", {}, "1.5", "10", "0", "0"}, spa_form_field::duration,
         "Enter a valid duration."},
        {"negative price", {QStringLiteral("A"), "Massage", {}, "60", "-5", "0", "0"}, spa_form_field::price,
         "Enter a valid price."},
        {"empty price", {QStringLiteral("A"), "Massage", {}, "60", "", "0", "0"}, spa_form_field::price,
         "Enter a valid price."},
        {"infinite price", {QStringLiteral("A"), "Massage", {}, "60", inf, "0", "0"}, spa_form_field::price,
         "Enter a valid price."},
        {"negative deposit", {QStringLiteral("A"), "Massage", {}, "60", "10", "-1", "0"}, spa_form_field::deposit,
         "Enter a valid deposit."},
        {"unreadable deposit", {QStringLiteral("A"), "Massage", {}, "60", "10", nan, "0"}, spa_form_field::deposit,
         "Enter a valid deposit."},
        {"negative buffer", {QStringLiteral("A"), "Massage", {}, "60", "10", "0", "-15"}, spa_form_field::buffer,
         "Enter a valid cleanup buffer."},
        {"fractional buffer", {QStringLiteral("A"), "Massage", {}, "60", "10", "0", "2.5"}, spa_form_field::buffer,
         "Enter a valid cleanup buffer."},
    };
    for (const auto& c : cases) {
        // Passing nullopt composes a new service; a stored service in its place would make this an
        // edit.
        const SpaFormResult<SpaService> result = setup.composeService(c.form, std::nullopt);
        EXPECT_FALSE(result.record) << c.what;
        // The count comes first because value() looks at one key only and would not reveal an
        // extra error on another field.
        EXPECT_EQ(result.errors.size(), 1) << c.what;
        EXPECT_EQ(result.errors.value(c.field), c.error) << c.what;
    }
}

TEST_F(SpaSetupTest, ServicesAreComposedNewOrKeepTheirIdentityOnEdit) {
    // Without a service the form starts from defaults, which are already valid for category,
    // duration and deposit.
    SpaServiceForm form = SpaServiceForm::forService(std::nullopt);
    EXPECT_EQ(form.category, "Massage");
    EXPECT_EQ(form.durationText, "60");
    EXPECT_EQ(form.depositText, "0.00");
    form.name = QStringLiteral(" Hot stones ");
    // "Other" makes the composed category come from the custom text, trimmed, so the word "Other"
    // itself is not stored.
    form.category = QStringLiteral("Other");
    form.customCategory = QStringLiteral(" Signature ");
    // The comma is accepted as a thousands separator. The result 1500.5 has an exact binary form,
    // so comparing doubles with == holds here.
    form.priceText = QStringLiteral("1,500.50");
    form.depositText = QString();  // blank: no deposit
    form.bufferText = QStringLiteral("15");
    const SpaService added = *setup.composeService(form, std::nullopt).record;
    EXPECT_THAT(added.id, IsStampedId("service-", clock.epochMicros()));
    EXPECT_EQ(added.name, "Hot stones");
    EXPECT_EQ(added.category, "Signature");
    EXPECT_EQ(added.durationMinutes, 60);
    EXPECT_EQ(added.price, 1500.5);
    EXPECT_EQ(added.depositAmount, 0);
    EXPECT_EQ(added.bufferMinutes, 15);
    EXPECT_TRUE(added.active);

    // Stored as inactive, the opposite of what a new service gets, so the check below can tell a
    // kept flag from a default.
    SpaService stored = service("service-9", "Old", false);
    stored.category = QStringLiteral("General");  // not a preset
    // A category outside the presets is shown as "Other" plus its own text. Composing turns that
    // back into "General", so opening and saving a form unchanged does not alter the category.
    const SpaServiceForm editForm = SpaServiceForm::forService(stored);
    EXPECT_EQ(editForm.category, "Other");
    EXPECT_EQ(editForm.customCategory, "General");
    // The stored service is passed along so that its id and active flag carry over instead of a
    // new id and active = true.
    const SpaService edited = *setup.composeService(editForm, stored).record;
    EXPECT_EQ(edited.id, "service-9");
    EXPECT_FALSE(edited.active);
    EXPECT_EQ(edited.category, "General");
}

TEST_F(SpaSetupTest, AFailedServiceSaveRestoresTheReplacedVersionById) {
    const SpaService a = service("service-a", "A"), b = service("service-b", "B");
    host.edit([&](BusinessWorkspace& w) { w.spaServices = {a, b}; });
    SpaService renamed = b;
    renamed.name = QStringLiteral("B2");
    host.saveSucceeds = false;
    // A service inserted ahead during the save moves B: the undo follows the id.
    host.duringSave = [this] { host.edit([&](BusinessWorkspace& w) { w.spaServices.prepend(service("service-z", "Z")); }); };
    // The list goes from [A, B] to [A, B2], then [Z, A, B2] during the save, and ends as [Z, A,
    // B]. Restoring at the old index 1 would overwrite A and leave B2 in place.
    EXPECT_FALSE(runTask(setup.saveService(renamed)));
    ASSERT_EQ(host.business().spaServices.size(), 3);
    EXPECT_EQ(host.business().spaServices[1], a);
    EXPECT_EQ(host.business().spaServices[2], b);

    // The callback has to go before the next save, or it would put another Z into the list and
    // break the exact comparison below.
    host.duringSave = nullptr;
    host.edit([&](BusinessWorkspace& w) { w.spaServices = {a}; });
    EXPECT_FALSE(runTask(setup.saveService(b)));  // appended, then removed again
    EXPECT_EQ(host.business().spaServices, QList<SpaService>{a});

    host.saveSucceeds = true;
    // The list is [A] here, so the first save appends the service and the second finds its id and
    // replaces it.
    EXPECT_TRUE(runTask(setup.saveService(renamed)));
    EXPECT_TRUE(runTask(setup.saveService(renamed)));  // replaced in place, not added twice
    EXPECT_EQ(host.business().spaServices, QList<SpaService>({a, renamed}));
}

TEST_F(SpaSetupTest, ServicesWithAppointmentHistoryAreKept) {
    const SpaService a = service("service-a", "A"), b = service("service-b", "B");
    host.edit([&](BusinessWorkspace& w) { w.spaServices = {a, b}; });
    // A cancelled appointment is used on purpose: any appointment that names the service counts as
    // history, whatever became of it.
    SpaAppointment cancelled;
    cancelled.serviceId = a.id;
    cancelled.status = SpaAppointmentStatus::cancelled;
    host.edit([&](BusinessWorkspace& w) { w.spaAppointments = {cancelled}; });

    // The refusal comes before the workspace or the host is touched, so there is a message but no
    // save, and nothing to undo.
    EXPECT_FALSE(runTask(setup.deleteService(a)));
    ASSERT_EQ(host.messages.size(), 1);
    EXPECT_EQ(host.messages[0].first,
              "This service has appointment history and cannot be deleted. It must be retained so those records "
              "remain accurate.");
    EXPECT_EQ(host.messages[0].second, 4000);
    EXPECT_TRUE(host.saves.isEmpty());

    // Service B has no appointments, so its deletion gets as far as the save and fails there. The
    // save is marked as a deletion, and the undo puts B back behind A.
    host.saveSucceeds = false;
    EXPECT_FALSE(runTask(setup.deleteService(b)));
    ASSERT_EQ(host.saves.size(), 1);
    EXPECT_TRUE(host.saves[0].deleteRecord);
    EXPECT_EQ(host.business().spaServices, QList<SpaService>({a, b}));  // back in its place

    host.saveSucceeds = true;
    EXPECT_TRUE(runTask(setup.deleteService(b)));
    EXPECT_EQ(host.business().spaServices, QList<SpaService>{a});
}

}  // namespace

}  // namespace quorvel_app::spa

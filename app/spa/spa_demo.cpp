/*
 * Builds a sample spa workspace in memory from fixed tables. demoSpaWorkspace sets the profile,
 * then the catalogue, then the appointments, an order that matters because each appointment takes
 * its length and price from the catalogue's services. Records refer to each other by plain string
 * ids, so an id changed in one table has to change in the others. Dates are counted from the local
 * day of the `now` passed in, so the schedule moves along with it.
 */
#include "app/spa/spa_demo.h"

#include <QDateTime>

namespace quorvel_app::spa {

namespace spa_demo {

namespace {

// Duration and buffer are both in minutes and together make up an appointment's length. Fields not
// set here, active among them, keep the defaults of SpaService.
SpaService service(const char* id, const char* name, const char* category, qint64 minutes, double price,
                   double deposit, qint64 buffer) {
    SpaService s;
    // fromLatin1 reads one byte per character, so the literals passed to these helpers have to
    // stay plain ASCII.
    s.id = QString::fromLatin1(id);
    s.name = QString::fromLatin1(name);
    s.category = QString::fromLatin1(category);
    s.durationMinutes = minutes;
    s.price = price;
    s.depositAmount = deposit;
    s.bufferMinutes = buffer;
    return s;
}

// start and end count minutes from midnight: 480 to 1080 is 08:00 to 18:00. All seven weekdays are
// working days, so the sample appointments fit whichever weekday today is.
SpaStaffProfile therapist(const char* id, const char* name, const char* phone, qint64 start, qint64 end,
                          const QStringList& services) {
    SpaStaffProfile s;
    s.id = QString::fromLatin1(id);
    s.name = QString::fromLatin1(name);
    s.phone = QString::fromLatin1(phone);
    s.serviceIds = services;
    s.workingDays = {1, 2, 3, 4, 5, 6, 7};
    s.workStartMinutes = start;
    s.workEndMinutes = end;
    return s;
}

SpaResource room(const char* id, const char* name, const char* type, bool maintenance = false) {
    SpaResource r;
    r.id = QString::fromLatin1(id);
    r.name = QString::fromLatin1(name);
    r.type = QString::fromLatin1(type);
    r.underMaintenance = maintenance;
    return r;
}

Customer customer(const char* id, const char* name, const char* phone, const char* email) {
    Customer c;
    c.id = QString::fromLatin1(id);
    c.name = QString::fromLatin1(name);
    c.phone = QString::fromLatin1(phone);
    c.email = QString::fromLatin1(email);
    return c;
}

// The spa's profile: a Nairobi spa, in shillings, on Nairobi time.
BusinessWorkspace demoProfile() {
    BusinessWorkspace business;
    business.id = QStringLiteral("biz-spa");
    business.name = QStringLiteral("Serenity Spa");
    business.businessType = QStringLiteral("Spa & Wellness");
    business.businessCategory = QStringLiteral("service");
    business.salesModel = QStringLiteral("services");
    business.businessIndustry = QStringLiteral("beauty_wellness");
    business.serviceType = QStringLiteral("spa");
    business.currency = QStringLiteral("KES - Kenyan Shilling");
    business.location = QStringLiteral("Kenya");
    business.timeZone = QStringLiteral("Africa/Nairobi");
    business.roleLabel = QStringLiteral("Owner");
    business.address = QStringLiteral("22 Lenana Road, Nairobi");
    business.phone = QStringLiteral("+254700555010");
    return business;
}

// Four services, three therapists, four rooms (one under maintenance) and three customers.
void addDemoCatalogue(BusinessWorkspace& business) {
    business.spaServices = {
        service("service-swedish", "Swedish massage", "Massage", 60, 3500, 1000, 15),
        service("service-deep", "Deep tissue massage", "Massage", 90, 4800, 1500, 15),
        service("service-facial", "Signature facial", "Facial & Skincare", 60, 3000, 500, 10),
        service("service-mani", "Manicure & pedicure", "Nails", 75, 2500, 0, 10),
    };
    // These ids repeat those of the services above. The third therapist offers just two of them,
    // and the sample appointments book that therapist for facials only.
    const QStringList all{"service-swedish", "service-deep", "service-facial", "service-mani"};
    business.spaStaff = {
        therapist("staff-amina", "Amina Otieno", "+254711000201", 480, 1080, all),
        therapist("staff-brian", "Brian Kamau", "+254711000202", 600, 1200, all),
        therapist("staff-wanjiru", "Wanjiru Njeri", "", 540, 1020, {"service-facial", "service-mani"}),
    };
    business.spaResources = {
        room("resource-lotus", "Lotus Room", "Treatment room"),
        room("resource-jasmine", "Jasmine Room", "Treatment room"),
        room("resource-suite", "Couples Suite", "Suite"),
        room("resource-chair", "Pedicure Chair", "Equipment", true),
    };
    business.customers = {
        customer("customer-grace", "Grace Wanjiku", "+254722100301", "grace@example.com"),
        customer("customer-david", "David Mwangi", "+254722100302", ""),
        customer("customer-faith", "Faith Achieng", "", "faith@example.com"),
    };
}

// The local time `dayOffset` days from `today`, at hour:minute.
rt::DateTime onDay(const QDate& today, int dayOffset, int hour, int minute) {
    // addDays carries over month and year ends: one day before 1 March is the last day of
    // February.
    const QDate d = today.addDays(dayOffset);
    return rt::DateTime::fromLocalFields(d.year(), d.month(), d.day(), hour, minute);
}

// Six appointments from yesterday to tomorrow, in every state, each as
// long as its service and buffer.
QList<SpaAppointment> demoAppointments(const QList<SpaService>& services, const QDate& today) {
    const auto at = [&today](int dayOffset, int hour, int minute) { return onDay(today, dayOffset, hour, minute); };
    struct Booking {
        const char* id;
        const char* customerId;
        const char* customerName;
        const char* serviceId;
        const char* staffId;
        const char* resourceId;
        // day is an offset from today, -1 for yesterday.
        int day, hour, minute;
        SpaAppointmentStatus status;
        double deposit, paid;
    };
    // No two rows share a therapist or room at the same time, and each stays inside working hours:
    // the manicure starts at 16:30, takes 75 + 10 minutes and ends at 17:55, five minutes before
    // its therapist finishes. Completed rows are fully paid, as with 1000 + 2500 = 3500 for the
    // Swedish massage, so their balance is 0.
    const Booking bookings[] = {
        {"appointment-demo-1", "customer-grace", "Grace Wanjiku", "service-swedish", "staff-amina", "resource-lotus", 0, 9, 0,
         SpaAppointmentStatus::completed, 1000, 2500},
        {"appointment-demo-2", "customer-david", "David Mwangi", "service-deep", "staff-brian", "resource-jasmine", 0, 11, 0,
         SpaAppointmentStatus::checkedIn, 1500, 0},
        {"appointment-demo-3", "customer-faith", "Faith Achieng", "service-facial", "staff-wanjiru", "resource-lotus", 0, 14, 0,
         SpaAppointmentStatus::confirmed, 500, 0},
        {"appointment-demo-4", "", "Walk-in guest", "service-mani", "staff-amina", "resource-suite", 0, 16, 30,
         SpaAppointmentStatus::pending, 0, 0},
        {"appointment-demo-5", "customer-grace", "Grace Wanjiku", "service-facial", "staff-wanjiru", "resource-jasmine", -1, 10,
         0, SpaAppointmentStatus::completed, 500, 2500},
        {"appointment-demo-6", "customer-david", "David Mwangi", "service-swedish", "staff-brian", "resource-lotus", 1, 12, 0,
         SpaAppointmentStatus::pending, 1000, 0},
    };
    QList<SpaAppointment> appointments;
    for (const Booking& b : bookings) {
        // Each serviceId in the table has to match an id in services, because s is dereferenced
        // below.
        const SpaService* s = nullptr;
        for (const SpaService& candidate : services)
            if (candidate.id == QLatin1String(b.serviceId)) s = &candidate;
        SpaAppointment a;
        a.id = QString::fromLatin1(b.id);
        a.customerId = QString::fromLatin1(b.customerId);
        a.customerName = QString::fromLatin1(b.customerName);
        a.serviceId = QString::fromLatin1(b.serviceId);
        a.staffId = QString::fromLatin1(b.staffId);
        a.resourceId = QString::fromLatin1(b.resourceId);
        a.startsAt = at(b.day, b.hour, b.minute);
        // The buffer is part of the occupied time, so conflict checks count it too: 60 + 15
        // minutes make 4500 seconds, and a 09:00 massage ends at 10:15.
        a.endsAt = a.startsAt.addSeconds((s->durationMinutes + s->bufferMinutes) * 60);
        a.status = b.status;
        // The full price, before deposit and payment: balance() gives 4800 - 1500 - 0 = 3300 still
        // due for the deep tissue massage.
        a.totalAmount = s->price;
        a.depositPaid = b.deposit;
        a.amountPaid = b.paid;
        // Created at 09:00 on the day before the appointment, so creation precedes the start.
        a.createdAt = at(b.day - 1, 9, 0);
        appointments.append(a);
    }
    return appointments;
}

}  // namespace

BusinessWorkspace demoSpaWorkspace(const rt::DateTime& now) {
    BusinessWorkspace business = demoProfile();
    addDemoCatalogue(business);
    // Converted to local time before the date is taken, since the two days can differ near
    // midnight: 22:30 UTC is already 01:30 the next day at UTC+3.
    const QDate today = now.toQDateTime().toLocalTime().date();
    business.spaAppointments = demoAppointments(business.spaServices, today);

    ExpenseRecord supplies;
    supplies.id = QStringLiteral("expense-demo-1");
    supplies.category = QStringLiteral("Supplies");
    supplies.description = QStringLiteral("Massage oils and towels");
    supplies.amount = 1200;
    supplies.paymentMethod = QStringLiteral("Cash");
    supplies.paidFrom = QStringLiteral("Cash drawer / Today's sales");
    // Falls on the same local day as today's appointments, so that day has a cost beside its
    // takings.
    supplies.createdAt = onDay(today, 0, 8, 30);
    business.expenses() = {supplies};
    return business;
}

}  // namespace spa_demo

}  // namespace quorvel_app::spa

/*
 * Books spa appointments, moves them between statuses and takes their payment. composeBooking
 * turns a form into a checked appointment without changing anything; saveBooking then adds it to
 * the workspace and persists it. Changes show at once: the list is edited first, the save is
 * awaited, and a failed save is undone by id in the same business. Status changes and checkout
 * share updateSpaAppointment, and a checkout that took money then has the host record a sale.
 * Other code can change the workspace during a wait, so pointers into it are not used afterwards.
 */
#include "app/spa/spa_appointments.h"
#include "app/model/notifier.h"

#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"
#include "app/model/amount_parser.h"
#include "app/spa/spa_records.h"

#include <QDateTime>

#include <algorithm>

namespace quorvel_app::spa {

namespace {

constexpr qint64 kMicrosPerMinute = 60'000'000;
const QString kNoServiceOrTherapist = QStringLiteral("Add at least one active service and therapist first.");

// Working days and hours are judged in the machine's time zone, so the instant becomes local
// wall-clock time here; the division drops anything below a millisecond.
QDateTime localWallClock(const rt::DateTime& value) {
    return QDateTime::fromMSecsSinceEpoch(value.microsecondsSinceEpoch() / 1000, Qt::LocalTime);
}

// Gives a copy of the first match in list order, which need not be the earliest in time.
// Appointments that are no longer open are skipped, so a cancelled one frees its slot.
template <typename Matches>
std::optional<SpaAppointment> firstOpenOverlap(const QList<SpaAppointment>& appointments, const rt::DateTime& start,
                                               const rt::DateTime& end, Matches matches) {
    for (const SpaAppointment& other : appointments) {
        if (!SpaAppointments::isOpenStatus(other.status) || !matches(other)) continue;
        // Both comparisons are strict, so back-to-back slots do not clash: 10:00 to 11:00 leaves
        // 11:00 to 12:00 free, while 10:30 to 11:30 overlaps it.
        if (start < other.endsAt && end > other.startsAt) return other;
    }
    return std::nullopt;
}

// Gives -1 for an unknown id. A position holds only until the list changes, so look it up again
// after a wait.
qsizetype indexOfId(const QList<SpaAppointment>& appointments, const QString& id) {
    for (qsizetype i = 0; i < appointments.size(); ++i)
        if (appointments[i].id == id) return i;
    return -1;
}

}  // namespace

SpaAppointments::SpaAppointments(const OperationServices& services, SpaAppointmentsHost& host)
    : _s(services), _host(host) {}

QString SpaAppointments::statusLabel(SpaAppointmentStatus status) {
    switch (status) {
    case SpaAppointmentStatus::pending: return QStringLiteral("Pending");
    case SpaAppointmentStatus::confirmed: return QStringLiteral("Confirmed");
    case SpaAppointmentStatus::checkedIn: return QStringLiteral("Checked in");
    case SpaAppointmentStatus::inService: return QStringLiteral("In service");
    case SpaAppointmentStatus::completed: return QStringLiteral("Completed");
    case SpaAppointmentStatus::cancelled: return QStringLiteral("Cancelled");
    case SpaAppointmentStatus::noShow: return QStringLiteral("No-show");
    }
    // Reached only by a value that no case names. Leaving out a default lets a compiler that
    // checks switches point at a status added without a label.
    return {};
}

// An open status holds its therapist and room in the overlap checks and still allows a checkout. A
// status added later counts as closed until it is listed here.
bool SpaAppointments::isOpenStatus(SpaAppointmentStatus status) {
    return status == SpaAppointmentStatus::pending || status == SpaAppointmentStatus::confirmed ||
           status == SpaAppointmentStatus::checkedIn || status == SpaAppointmentStatus::inService;
}

// With a total of 100, a deposit of 30 and 50 paid, 20 is left. An overpaid appointment, such as a
// deposit of 120 on 100, gives 0 rather than a negative balance.
double SpaAppointments::balance(const SpaAppointment& appointment) {
    return std::max(0.0, appointment.totalAmount - appointment.depositPaid - appointment.amountPaid);
}

// The amount given replaces the paid sum instead of adding to it, so a caller passes the new
// total; without one the old sum stays.
SpaAppointment SpaAppointments::copyWith(const SpaAppointment& appointment, SpaAppointmentStatus status,
                                         std::optional<double> amountPaid) {
    SpaAppointment copy = appointment;
    copy.status = status;
    if (amountPaid) copy.amountPaid = *amountPaid;
    return copy;
}

bool SpaAppointments::isAvailable(const SpaStaffProfile& staff, const rt::DateTime& start, const rt::DateTime& end) {
    if (!staff.active) return false;
    const QDateTime startLocal = localWallClock(start);
    const QDateTime endLocal = localWallClock(end);
    // Qt numbers the days from 1 for Monday to 7 for Sunday, so workingDays must use the same
    // numbers. The day of the start decides, even when the end falls on the next one.
    if (!staff.workingDays.contains(startLocal.date().dayOfWeek())) return false;
    const qint64 startMinutes = startLocal.time().hour() * 60 + startLocal.time().minute();
    // The end counts from the start's midnight, so an appointment running past
    // midnight cannot pass as ending early in the day.
    const qint64 endMinutes =
        startLocal.date().daysTo(endLocal.date()) * 1440 + endLocal.time().hour() * 60 + endLocal.time().minute();
    // From 23:30 to 00:30 gives 1410 and 1470, so a shift ending at 1440 refuses it. Both limits
    // are inclusive: an appointment may end exactly when the shift does.
    return startMinutes >= staff.workStartMinutes && endMinutes <= staff.workEndMinutes;
}

// Nothing leaves out the appointment being checked: if it is already in the list and open, it is
// reported as its own conflict. composeBooking asks before the new one is added.
std::optional<SpaAppointment> SpaAppointments::staffConflict(const QList<SpaAppointment>& appointments,
                                                             const QString& staffId, const rt::DateTime& start,
                                                             const rt::DateTime& end) {
    return firstOpenOverlap(appointments, start, end,
                            [&](const SpaAppointment& other) { return other.staffId == staffId; });
}

std::optional<SpaAppointment> SpaAppointments::resourceConflict(const QList<SpaAppointment>& appointments,
                                                                const QString& resourceId, const rt::DateTime& start,
                                                                const rt::DateTime& end) {
    return firstOpenOverlap(appointments, start, end,
                            [&](const SpaAppointment& other) { return other.resourceId == resourceId; });
}

QString SpaAppointments::newSpaId(const QString& kind) const {
    return spa_records::newSpaId(kind, _s.clock);
}

std::optional<SpaBookingDefaults> SpaAppointments::bookingDefaults() {
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    const SpaService* service = nullptr;
    const SpaStaffProfile* staff = nullptr;
    if (business) {
        for (const SpaService& s : business->spaServices)
            if (s.active) { service = &s; break; }
        for (const SpaStaffProfile& p : business->spaStaff)
            if (p.active) { staff = &p; break; }
    }
    // Without an active business both pointers are still null, so getting past this check also
    // proves that business is set for the code below.
    if (!service || !staff) {
        _s.notifier.showMessage(kNoServiceOrTherapist, {.duration = std::chrono::milliseconds(4000)});
        return std::nullopt;
    }
    SpaBookingDefaults defaults;
    defaults.serviceId = service->id;
    defaults.staffId = staff->id;
    // A room is optional: when none is active and out of maintenance, the defaults go out without
    // one.
    for (const SpaResource& r : business->spaResources)
        if (r.active && !r.underMaintenance) { defaults.resourceId = r.id; break; }
    const QDateTime now = localWallClock(_s.clock.now());
    defaults.date = now.date();
    const QTime inAnHour = now.addSecs(3600).time();
    // Rebuilt from hour and minute to drop the seconds: 14:20:37 gives 15:20.
    defaults.time = QTime(inAnHour.hour(), inAnHour.minute());
    return defaults;
}

// The result holds either an appointment and an empty error, or an error text alone. A missing
// name, an unknown service or therapist and unsuitable hours each end the check at once, while
// therapist and room clashes are gathered and reported together, one per line.
SpaBookingResult SpaAppointments::composeBooking(const SpaBookingForm& form) const {
    const QString name = form.customerName.trimmed();
    if (name.isEmpty()) return {std::nullopt, QStringLiteral("Enter a customer name.")};

    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    if (!business) return {std::nullopt, kNoServiceOrTherapist};
    const auto service = std::find_if(business->spaServices.begin(), business->spaServices.end(),
                                      [&](const SpaService& s) { return s.id == form.serviceId; });
    const auto staff = std::find_if(business->spaStaff.begin(), business->spaStaff.end(),
                                    [&](const SpaStaffProfile& p) { return p.id == form.staffId; });
    if (service == business->spaServices.end() || staff == business->spaStaff.end())
        return {std::nullopt, kNoServiceOrTherapist};

    SpaAppointment appointment;
    appointment.id = newSpaId(QStringLiteral("appointment"));
    appointment.customerId = form.customerId;
    appointment.customerName = name;
    appointment.customerPhone = form.customerPhone.trimmed();
    appointment.serviceId = service->id;
    appointment.staffId = staff->id;
    appointment.resourceId = form.resourceId;
    appointment.startsAt = rt::DateTime::fromLocalFields(form.date.year(), form.date.month(), form.date.day(),
                                                         form.time.hour(), form.time.minute());
    // The buffer is part of the slot: 60 minutes of service and 15 of buffer from 10:00 end at
    // 11:15, and both the working hours and the overlap checks use that end.
    appointment.endsAt =
        appointment.startsAt.addMicroseconds((service->durationMinutes + service->bufferMinutes) * kMicrosPerMinute);
    appointment.status = SpaAppointmentStatus::pending;
    appointment.totalAmount = service->price;
    // Text that yields no amount counts as no deposit and does not stop the booking.
    appointment.depositPaid = amount_parser::parseAmount(form.depositText).value_or(0.0);
    appointment.amountPaid = 0.0;
    appointment.notes = form.notes.trimmed();
    appointment.createdAt = _s.clock.now();

    if (!isAvailable(*staff, appointment.startsAt, appointment.endsAt))
        return {std::nullopt, staff->name + QStringLiteral(" is outside configured working hours.")};

    // The program's own "HH:mm", as every time of day it shows: the
    // system locale's short form may carry seconds ("16:30:00").
    const auto booked = [](const QString& who, const SpaAppointment& other) {
        return who + QStringLiteral(" is already booked ") + spa_records::formatTime(other.startsAt) + QChar(0x2013) +
               spa_records::formatTime(other.endsAt) + QLatin1Char('.');
    };
    QStringList conflicts;
    if (const auto other = staffConflict(business->spaAppointments, staff->id, appointment.startsAt, appointment.endsAt))
        conflicts.append(booked(staff->name, *other));
    // An empty id means that no room was chosen. Checking it anyway would make appointments
    // without a room clash with one another.
    if (!appointment.resourceId.isEmpty()) {
        if (const auto other = resourceConflict(business->spaAppointments, appointment.resourceId,
                                                appointment.startsAt, appointment.endsAt)) {
            // Stays when the id names no resource of this business, so the clash is reported all
            // the same.
            QString roomName = QStringLiteral("No room");
            for (const SpaResource& r : business->spaResources)
                if (r.id == appointment.resourceId) { roomName = r.name; break; }
            conflicts.append(booked(roomName, *other));
        }
    }
    if (!conflicts.isEmpty()) return {std::nullopt, conflicts.join(QLatin1Char('\n'))};
    return {appointment, {}};
}

// Hours and clashes are not checked here, so pass an appointment that composeBooking has accepted.
// It is taken by value because the coroutine still needs it after the save, when the caller's
// object may be gone.
QCoro::Task<bool> SpaAppointments::saveBooking(SpaAppointment appointment) {
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    if (!business) co_return false;
    const QString businessId = business->id;
    _s.workspaces.edit(businessId, RecordKind::spa, [&](BusinessWorkspace& b) { b.spaAppointments.append(appointment); });

    const bool saved =
        co_await _s.persistence.persistBusinessChildOrNotify(businessId, QString::fromLatin1(kField), appointment.toMap());
    // The business may have been switched or reloaded during the save: the
    // undo goes to the one booked in, by id.
    if (!saved)
        _s.workspaces.edit(businessId, RecordKind::spa, [&](BusinessWorkspace& b) {
            b.spaAppointments.removeIf([&](const SpaAppointment& a) { return a.id == appointment.id; });
        });
    co_return saved;
}

// False when there is no active business, when current is not in its list, or when the save fails.
// next must carry the same id as current, since the undo searches by the id of next.
QCoro::Task<bool> SpaAppointments::updateSpaAppointment(SpaAppointment current, SpaAppointment next) {
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    if (!business) co_return false;
    const qsizetype index = indexOfId(business->spaAppointments, current.id);
    if (index < 0) co_return false;
    const QString businessId = business->id;
    // The undo restores this copy from the live list, not the caller's current, which may be
    // older.
    const SpaAppointment previous = business->spaAppointments[index];
    // The index is still valid because nothing has been awaited since the lookup.
    _s.workspaces.edit(businessId, RecordKind::spa, [&](BusinessWorkspace& b) { b.spaAppointments[index] = next; });

    const bool saved = co_await _s.persistence.persistBusinessChildOrNotify(businessId, QString::fromLatin1(kField), next.toMap());
    // Looked up again by id: the live merge may have reordered the list.
    if (!saved)
        _s.workspaces.edit(businessId, RecordKind::spa, [&](BusinessWorkspace& b) {
            const qsizetype now = indexOfId(b.spaAppointments, next.id);
            // A record that has left the list in the meantime is not put back.
            if (now >= 0) b.spaAppointments[now] = previous;
        });
    co_return saved;
}

QCoro::Task<bool> SpaAppointments::setStatus(SpaAppointment appointment, SpaAppointmentStatus status) {
    // Built before appointment is moved away below. Apart from the status, the fields come from
    // the record passed in and replace those in the list.
    SpaAppointment next = copyWith(appointment, status);
    const bool saved = co_await updateSpaAppointment(std::move(appointment), std::move(next));
    co_return saved;
}

QString SpaAppointments::checkoutPrefill(const SpaAppointment& appointment) {
    // Two decimals with a point whatever the system locale, so a balance of 20 is offered as
    // 20.00.
    return QString::number(balance(appointment), 'f', 2);
}

bool SpaAppointments::canCheckout(const SpaAppointment& appointment) { return isOpenStatus(appointment.status); }

QCoro::Task<bool> SpaAppointments::completeCheckout(SpaAppointment appointment, QString amountReceivedText) {
    // Judged on the live record: the card may be older than a checkout made
    // meanwhile, which must not collect the money a second time.
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    const qsizetype index = business ? indexOfId(business->spaAppointments, appointment.id) : -1;
    if (index < 0 || !canCheckout(business->spaAppointments[index])) co_return false;
    // From here on the amounts come from the live record, not from the card.
    appointment = business->spaAppointments[index];
    const double typed = std::max(0.0, amount_parser::parseAmount(amountReceivedText).value_or(0.0));
    // With a balance of 20, a typed 50 collects 20, and a negative or unreadable amount collects
    // 0. A smaller amount is accepted too and still completes the appointment.
    const double received = std::min(typed, balance(appointment));
    const QString businessId = business->id;
    // Worked out before the first wait, while business can still be read. This wording stays when
    // the service is gone or has a blank name.
    QString serviceName = QStringLiteral("Spa service");
    for (const SpaService& service : business->spaServices)
        if (service.id == appointment.serviceId && !service.name.trimmed().isEmpty()) serviceName = service.name.trimmed();
    // Keeps the open status and the earlier paid sum for the case that the sale fails; it must be
    // copied before appointment is moved away.
    const SpaAppointment before = appointment;
    // With 50 already paid and 20 received, the completed record carries 70.
    SpaAppointment next = copyWith(appointment, SpaAppointmentStatus::completed, appointment.amountPaid + received);
    auto update = updateSpaAppointment(std::move(appointment), next);
    const bool saved = co_await std::move(update);
    // The appointment is completed first, so no second checkout can collect
    // the same balance; the money then becomes a sale.
    if (saved && received > 0) {
        // The sale names the business captured at the start, not whichever one is active after the
        // wait.
        auto record = _host.recordCheckoutSale(businessId, next, serviceName, received);
        const bool sold = co_await std::move(record);
        if (!sold) {
            // The money is not recorded (the cashier was told why): the
            // appointment opens again, so the same checkout can be pressed
            // once more, and the retry keeps the sale's names.
            auto reopen = updateSpaAppointment(std::move(next), before);
            co_await std::move(reopen);
            co_return false;
        }
    }
    // Also true when nothing was received: the appointment is then completed without a sale.
    co_return saved;
}

}  // namespace quorvel_app::spa

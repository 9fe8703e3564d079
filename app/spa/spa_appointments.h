#pragma once

#include "app/model/business_change.h"
#include "app/model/notifier.h"
#include "app/model/business_workspace.h"
#include "app/model/spa_models.h"
#include "app/state/shared_services.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/date_time.h"
#include "platform/runtime/value.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QString>
#include <QTime>

#include <functional>
#include <optional>

namespace quorvel_app::spa {

// The spa's own need of the point of sale: a checkout's money recorded as a sale.
class SpaAppointmentsHost {
public:
    virtual ~SpaAppointmentsHost() = default;

    // Records the money collected at a checkout as a sale of the point of
    // sale (its sale queue, Sales History and reports); false when it could
    // not be recorded, which the host reports.
    virtual QCoro::Task<bool> recordCheckoutSale(QString businessId, SpaAppointment appointment, QString serviceName,
                                                 double amount) = 0;
};

// What the booking dialog holds when "Book appointment" is pressed.
struct SpaBookingForm {
    QString customerId{};
    QString customerName{};
    QString customerPhone{};
    QString serviceId{};
    QString staffId{};
    QString resourceId{};  // empty when no room is chosen
    QDate date{};
    QTime time{};
    QString depositText = QStringLiteral("0");
    QString notes{};
};

// The dialog's starting choices.
struct SpaBookingDefaults {
    QString serviceId{};
    QString staffId{};
    QString resourceId{};  // empty when no resource is available
    QDate date{};
    QTime time{};
};

// The outcome of pressing "Book appointment": an appointment to save, or the
// error text to show with the dialog left open.
struct SpaBookingResult {
    std::optional<SpaAppointment> appointment{};
    QString error{};
};

// Booking, conflict checks, status changes and checkout of spa appointments.
class SpaAppointments {
public:
    static constexpr const char* kField = "spaAppointments";

    // Everything passed must outlive this object.
    SpaAppointments(const OperationServices& services, SpaAppointmentsHost& host);
    SpaAppointments(const SpaAppointments&) = delete;
    SpaAppointments& operator=(const SpaAppointments&) = delete;

    // --- record rules ---
    // The label shown for a status ("Checked in", "No-show", ...).
    static QString statusLabel(SpaAppointmentStatus status);
    // Pending, confirmed, checked in and in service occupy a therapist and a room.
    static bool isOpenStatus(SpaAppointmentStatus status);
    // totalAmount - depositPaid - amountPaid, never below 0.
    static double balance(const SpaAppointment& appointment);
    // A copy with the status replaced and, when given, amountPaid replaced.
    static SpaAppointment copyWith(const SpaAppointment& appointment, SpaAppointmentStatus status,
                                   std::optional<double> amountPaid = std::nullopt);
    // Whether the therapist works from `start` to `end` (local time): active,
    // working that weekday, and the whole interval inside the working minutes
    // of the start's day.
    static bool isAvailable(const SpaStaffProfile& staff, const rt::DateTime& start, const rt::DateTime& end);
    // The first appointment in list order, in an open status, overlapping
    // [start, end) and with that therapist (or room). Touching ends do not overlap.
    static std::optional<SpaAppointment> staffConflict(const QList<SpaAppointment>& appointments,
                                                       const QString& staffId, const rt::DateTime& start,
                                                       const rt::DateTime& end);
    static std::optional<SpaAppointment> resourceConflict(const QList<SpaAppointment>& appointments,
                                                          const QString& resourceId, const rt::DateTime& start,
                                                          const rt::DateTime& end);

    // --- booking ---
    // "<kind>-<now in epoch microseconds>".
    QString newSpaId(const QString& kind) const;
    // Shows "Add at least one active service and therapist first." and gives
    // none when the active business cannot take a booking.
    std::optional<SpaBookingDefaults> bookingDefaults();
    // Validates the form and composes the appointment, or says why not.
    SpaBookingResult composeBooking(const SpaBookingForm& form) const;
    // Appends and saves a booked appointment; removed again when the save
    // fails. True when it was saved.
    QCoro::Task<bool> saveBooking(SpaAppointment appointment);

    // --- changes ---
    // Replaces `current` (by id) with `next` and saves; the previous version is
    // put back when the save fails. True when it was saved.
    QCoro::Task<bool> updateSpaAppointment(SpaAppointment current, SpaAppointment next);
    // The card menu's status choice: any status from any status.
    QCoro::Task<bool> setStatus(SpaAppointment appointment, SpaAppointmentStatus status);
    // Only an open appointment can be checked out: a completed or cancelled
    // one has nothing left to collect.
    static bool canCheckout(const SpaAppointment& appointment);
    // The "Amount received" field's starting text: the balance at two decimals.
    static QString checkoutPrefill(const SpaAppointment& appointment);
    // "Complete service": completes an open appointment and adds the amount
    // received (0 when unreadable or negative) to amountPaid, at most the
    // balance; once that is saved, a received amount becomes a sale. False,
    // with nothing changed, for an appointment that is not open (any more) in
    // the active business; false, with the appointment open again, when the
    // sale could not be recorded.
    QCoro::Task<bool> completeCheckout(SpaAppointment appointment, QString amountReceivedText);

private:
    OperationServices _s;
    SpaAppointmentsHost& _host;
};

}  // namespace quorvel_app::spa

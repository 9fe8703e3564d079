/*
 * Lists the active workspace's appointments and runs the booking and link-sharing steps behind the
 * header buttons. A change in the workspace schedules a refresh, which filters and sorts the
 * appointments and hands them to the list widget. The two coroutines work through the shared
 * operations and not through the page, so they check after each wait what may have gone or changed
 * before they continue.
 */
#include "app/spa/ui/spa_appointments_page.h"

#include "app/ui_kit/display_components.h"
#include "app/page_contract/page_context.h"
#include "app/state/workspaces_state.h"
#include "app/spa/ui/spa_appointment_list.h"
#include "app/spa/ui/spa_booking_dialog.h"
#include "app/spa/ui/spa_form_widgets.h"
#include "app/spa/ui/spa_small_dialogs.h"
#include "app/ui_kit/dialog_awaiter.h"

#include <QDateTime>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel_app::spa::ui {

QCoro::Task<> bookSpaAppointment(std::shared_ptr<SpaOperations> ops, QPointer<QWidget> parent) {
    const std::optional<SpaBookingDefaults> defaults = ops->appointments().bookingDefaults();
    const BusinessWorkspace* business = ops->activeBusiness();
    if (!defaults || !business) co_return;
    const QString businessId = business->id;
    // The day is taken in local time, so near midnight it can differ from the UTC date.
    const QDate today = ops->clock().now().toQDateTime().toLocalTime().date();
    // The dialog keeps a reference to ops->appointments(); the coroutine's own `ops` keeps that
    // object alive while the dialog is open.
    QPointer<SpaBookingDialog> dialog = new SpaBookingDialog(ops->appointments(), *business, *defaults, today, parent);
    co_await ui_kit::openAndWait(dialog);
    if (!dialog) co_return;
    // A copy, because appointment() returns a reference into the dialog that is released next.
    const std::optional<SpaAppointment> appointment = dialog->appointment();
    dialog->deleteLater();
    const BusinessWorkspace* now = ops->activeBusiness();
    // The booking was composed for the business that was active before, so it is saved only if
    // that one is still active and the operations are still shown.
    if (!appointment || !ops->isShown() || !now || now->id != businessId) co_return;
    co_await ops->appointments().saveBooking(*appointment);
}

QCoro::Task<> shareSpaBookingLink(std::shared_ptr<SpaOperations> ops, QPointer<QWidget> parent) {
    const std::optional<QString> link = co_await ops->publisher().publish();
    // Publishing takes time, and the parent may be gone by the end of it; then no dialog is
    // opened.
    if (!link || !parent) co_return;
    QPointer<SpaBookingLinkDialog> dialog = new SpaBookingLinkDialog(
        *link, [ops] { ops->showMessage(QStringLiteral("Booking link copied."), 4000); }, parent);
    co_await ui_kit::openAndWait(dialog);
    if (dialog) dialog->deleteLater();
}

// _lifetime is declared before _ops in the class, and this order matters: its token is needed to
// create the operations.
SpaAppointmentsPage::SpaAppointmentsPage(quorvel_app::PageContext& context, Mode mode, QWidget* parent)
    : ui_kit::Page(parent), _context(context), _mode(mode), _ops(SpaOperations::create(context, _lifetime.token())) {
    const bool checkout = mode == Mode::checkout;
    const QString title = checkout                 ? QStringLiteral("Service checkout")
                          : mode == Mode::calendar ? QStringLiteral("Appointment calendar")
                                                   : QStringLiteral("Appointments");
    setObjectName(title);
    auto* layout = new QVBoxLayout(this);
    auto* header = new PageHeader(
        title,
        checkout ? QStringLiteral("Collect balances and complete delivered services.")
                 : QStringLiteral("Manage bookings while preventing therapist and room conflicts."),
        this);
    if (!checkout) {
        _share = header->addAction(QStringLiteral("Share booking link"));
        _book = header->addAction(QStringLiteral("Book appointment"));
        connect(_share, &QPushButton::clicked, this, [this] { shareSpaBookingLink(_ops, this); });
        connect(_book, &QPushButton::clicked, this, [this] { bookSpaAppointment(_ops, this); });
    }
    layout->addWidget(header);
    _list = new SpaAppointmentList(_ops, QStringLiteral("No appointments to display"));
    layout->addWidget(new quorvel_app::GlassPanel(_list), 1);

    // The rows also show names and amounts looked up in the workspace, so the page watches more
    // than the spa records.
    context.workspaces.watchActive(this, RecordKind::settings | RecordKind::spa | RecordKind::customers | RecordKind::sales, [this] { scheduleRefresh(); });
    scheduleRefresh();
}

// Without an active business the list gets no appointments and a null workspace, which is never
// read because there are no rows to build.
void SpaAppointmentsPage::refresh() {
    const BusinessWorkspace* business = _context.workspaces.activeBusiness();
    QList<SpaAppointment> shown;
    if (business) {
        shown.reserve(business->spaAppointments.size());
        for (const SpaAppointment& a : business->spaAppointments)
            if (_mode != Mode::checkout || SpaAppointments::isOpenStatus(a.status)) shown.append(a);
        // Appointments with the same start keep their workspace order, so they don't swap places
        // between refreshes: 10:00 A, 09:00 B, 10:00 C becomes B, A, C.
        std::stable_sort(shown.begin(), shown.end(),
                         [](const SpaAppointment& a, const SpaAppointment& b) { return a.startsAt < b.startsAt; });
    }
    _list->setAppointments(shown, business);
}

}  // namespace quorvel_app::spa::ui

/*
 * Shows appointments as a four-column table and turns menu choices into status changes or a
 * checkout. setAppointments keeps its own copy of the list in _shown beside the table rows, and
 * the menus look an appointment up there by id. A new list or a changed selection goes through
 * updateActions, which gives the toolbar button a fresh menu, while a right click builds a menu of
 * its own. Checkout runs as a coroutine that holds the shared operations and a copy of the
 * appointment, not the list widget.
 */
#include "app/spa/ui/spa_appointment_list.h"

#include "app/spa/spa_records.h"
#include "app/spa/ui/spa_operations.h"
#include "app/spa/ui/spa_small_dialogs.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "app/ui_kit/keyboard_table.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel_app::spa::ui {

namespace {

// The result points into `list`, so it must not be kept past a change to that list; callers copy
// what they need. An unknown id gives null.
const SpaAppointment* byId(const QList<SpaAppointment>& list, const QString& id) {
    for (const SpaAppointment& a : list)
        if (a.id == id) return &a;
    return nullptr;
}

// The checkout dialog of one appointment, then the update. The operations
// are held for the whole run; the business is checked again after the dialog.
QCoro::Task<> runCheckout(std::shared_ptr<SpaOperations> ops, QPointer<QWidget> parent, SpaAppointment appointment) {
    const BusinessWorkspace* business = ops->activeBusiness();
    if (!business) co_return;
    // Only the id is carried over the wait. The workspace pointer may be stale once the dialog has
    // been open, so it is fetched again afterwards and compared by id.
    const QString businessId = business->id;
    auto* dialog = new SpaCheckoutDialog(appointment.customerName, spa_records::serviceName(business, appointment.serviceId),
                                         spa_records::formatCurrency(business, SpaAppointments::balance(appointment)),
                                         SpaAppointments::checkoutPrefill(appointment), parent);
    // The dialog can be destroyed while this coroutine is suspended, for instance together with
    // its parent. The guard then reads null, and the raw pointer must not be touched.
    QPointer<SpaCheckoutDialog> guard(dialog);
    co_await ui_kit::openAndWait(dialog);
    if (!guard) co_return;
    // The text is copied out before the dialog is released. Without an amount the run ends and
    // nothing is written.
    const std::optional<QString> amount = dialog->amountText();
    dialog->deleteLater();
    if (!amount || !ops->isShown()) co_return;
    const BusinessWorkspace* now = ops->activeBusiness();
    // If another business became active meanwhile, the payment would be sent while the wrong
    // workspace is open, so it is dropped.
    if (!now || now->id != businessId) co_return;
    co_await ops->appointments().completeCheckout(appointment, *amount);
}

}  // namespace

SpaAppointmentList::SpaAppointmentList(std::shared_ptr<SpaOperations> operations, QString emptyText, QWidget* parent)
    : QWidget(parent), _ops(std::move(operations)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* toolbar = new QHBoxLayout();
    _actions = new QToolButton(this);
    _actions->setText(QStringLiteral("Appointment actions"));
    _actions->setAccessibleName(QStringLiteral("Appointment actions"));
    _actions->setToolTip(QStringLiteral("Appointment actions"));
    _actions->setPopupMode(QToolButton::InstantPopup);
    toolbar->addStretch(1);
    toolbar->addWidget(_actions);
    layout->addLayout(toolbar);

    _model = new SpaTableModel({QStringLiteral("Time"), QStringLiteral("Appointment"), QStringLiteral("When and where"),
                                QStringLiteral("Status")},
                               this);
    _view = new ui_kit::KeyboardTable(this);
    _view->setModel(_model);
    _view->setAccessibleName(QStringLiteral("Appointments"));
    _view->setSelectionBehavior(QAbstractItemView::SelectRows);
    _view->setSelectionMode(QAbstractItemView::SingleSelection);
    _view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _view->verticalHeader()->hide();
    _view->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // The time column takes the width of its text; columns 1 to 3 share what is left.
    for (int section = 1; section < _model->columnCount(); ++section)
        _view->horizontalHeader()->setSectionResizeMode(section, QHeaderView::Stretch);
    _view->setContextMenuPolicy(Qt::CustomContextMenu);
    _view->setMinimumHeight(220);
    layout->addWidget(_view, 1);
    _empty = new QLabel(emptyText, this);
    _empty->setAccessibleName(emptyText);
    layout->addWidget(_empty);

    connect(_view, &QTableView::customContextMenuRequested, this, [this](const QPoint& at) {
        // The position is in viewport coordinates, which indexAt expects. Below the last row it
        // yields row -1, and an empty id opens no menu.
        const QString id = _model->idAt(_view->indexAt(at).row());
        if (id.isEmpty()) return;
        QMenu* menu = menuFor(id, this);
        // popup() returns at once, so the menu has to outlive this handler. Deleting it on close
        // keeps right clicks from piling up menus as children of the list.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(_view->viewport()->mapToGlobal(at));
    });
    // setModel installs a new selection model, so this connection has to come after it; made
    // earlier it would watch the wrong object.
    connect(_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SpaAppointmentList::updateActions);
    updateActions();
}

// The four cells follow the order of the column headings set in the constructor. The id is not a
// cell: it travels with the row so that a selection or a click can be traced back to its
// appointment. An appointment without a room skips the name lookup.
QList<SpaTableModel::Row> SpaAppointmentList::rowsFor(const QList<SpaAppointment>& appointments,
                                                     const BusinessWorkspace* business) {
    QList<SpaTableModel::Row> rows;
    rows.reserve(appointments.size());
    for (const SpaAppointment& a : appointments) {
        const QString room = a.resourceId.isEmpty() ? QStringLiteral("No room") : spa_records::resourceName(business, a.resourceId);
        rows.append({a.id,
                     {spa_records::formatTime(a.startsAt),
                      a.customerName + QStringLiteral(" • ") + spa_records::serviceName(business, a.serviceId),
                      spa_records::formatDateTime(a.startsAt) + QStringLiteral(" • ") +
                          spa_records::staffName(business, a.staffId) + QStringLiteral(" • ") + room,
                      SpaAppointments::statusLabel(a.status) + QStringLiteral(" • Balance ") +
                          spa_records::formatCurrency(business, SpaAppointments::balance(a))}});
    }
    return rows;
}

// The selection is remembered by id, not by row: if row 2 is selected and an earlier appointment
// arrives, the same one is selected again at row 3. _shown has to be replaced before that, because
// selecting a row runs updateActions, which reads it.
void SpaAppointmentList::setAppointments(const QList<SpaAppointment>& appointments, const BusinessWorkspace* business) {
    const QString selected = selectedId();
    _shown = appointments;
    _model->setRows(rowsFor(appointments, business));
    _view->setVisible(!appointments.isEmpty());
    _empty->setVisible(appointments.isEmpty());
    const int row = _model->rowOf(selected);
    if (row >= 0) _view->selectRow(row);
    // Needed even when the same row stays selected, since the old menu holds a copy of the
    // appointment from before the update.
    updateActions();
}

QString SpaAppointmentList::selectedId() const {
    const QModelIndexList rows = _view->selectionModel()->selectedRows();
    return rows.isEmpty() ? QString() : _model->idAt(rows.first().row());
}

// Rebuilds the button's menu for the current selection, or removes it when nothing is selected.
// setMenu does not take ownership, so the previous menu is released here, and only later, because
// this may run while one of its own actions is still being handled.
void SpaAppointmentList::updateActions() {
    const QString id = selectedId();
    _actions->setEnabled(!id.isEmpty());
    QMenu* old = _actions->menu();
    _actions->setMenu(id.isEmpty() ? nullptr : menuFor(id, _actions));
    if (old) old->deleteLater();
}

QMenu* SpaAppointmentList::menuFor(const QString& appointmentId, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setAccessibleName(QStringLiteral("Appointment actions"));
    const SpaAppointment* appointment = byId(_shown, appointmentId);
    // An unknown id still gives a menu, just an empty one, so callers need no null check.
    if (!appointment) return menu;
    for (SpaAppointmentStatus status : enumValues<SpaAppointmentStatus>()) {
        QAction* action = menu->addAction(SpaAppointments::statusLabel(status));
        // The appointment is captured by value: _shown may be replaced while the menu exists,
        // which would leave a pointer into it dangling.
        connect(action, &QAction::triggered, this, [ops = _ops, current = *appointment, status] {
            ops->appointments().setStatus(current, status);
        });
    }
    menu->addSeparator();
    QAction* checkoutAction = menu->addAction(QStringLiteral("Checkout"));
    // A completed, cancelled or no-show appointment has nothing to collect.
    checkoutAction->setEnabled(SpaAppointments::canCheckout(*appointment));
    connect(checkoutAction, &QAction::triggered, this, [this, appointmentId] { checkout(appointmentId); });
    return menu;
}

// The status actions use the copy in the menu, but checkout looks the id up again and repeats the
// canCheckout test, as the list may have changed since the menu was built.
void SpaAppointmentList::checkout(const QString& appointmentId) {
    const SpaAppointment* appointment = byId(_shown, appointmentId);
    if (!appointment || !SpaAppointments::canCheckout(*appointment)) return;
    // The task is not awaited: the coroutine starts at once and continues by itself, so its
    // arguments are passed by value. The dialog belongs to the window rather than to this list.
    runCheckout(_ops, window(), *appointment);
}

}  // namespace quorvel_app::spa::ui

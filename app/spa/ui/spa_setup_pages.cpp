/*
 * Builds the setup lists for a spa's resources, staff and services, and runs the add, edit and
 * delete flows behind them. The constructor lays out header, table and empty label from the texts
 * of its kind, and refresh() turns the active business into text rows for the table model. The
 * flows are coroutines: they note the business id, wait for a dialog or a question, and save
 * through SpaOperations only if the page still lives and the same business is active. A flow does
 * not touch the table itself; rows change only through refresh(), which the watch on the
 * workspaces schedules.
 */
#include "app/spa/ui/spa_setup_pages.h"

#include "app/model/count_text.h"
#include "app/ui_kit/display_components.h"
#include "app/page_contract/page_context.h"
#include "app/state/workspaces_state.h"
#include "app/spa/spa_records.h"
#include "app/spa/ui/spa_form_widgets.h"
#include "app/spa/ui/spa_setup_dialogs.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "app/ui_kit/keyboard_table.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel_app::spa::ui {

namespace {

// The number and order of the headers must match the cells rowsOf() builds for the same kind,
// since the model pairs them by column index. The texts are read with fromLatin1, so characters
// outside Latin-1 would come out garbled.
struct KindTexts {
    const char* title;
    const char* description;
    const char* action;
    const char* empty;
    QStringList headers;
};

KindTexts textsFor(SpaSetupPage::Kind kind) {
    switch (kind) {
    case SpaSetupPage::Kind::resources:
        return {"Rooms & resources", "Treatment rooms, beds, and equipment used by bookings.", "Add resource",
                "No rooms or resources configured", {QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Status")}};
    case SpaSetupPage::Kind::staff:
        return {"Spa staff", "Therapists, service skills, and normal working hours.", "Add therapist",
                "No therapists configured", {QStringLiteral("Name"), QStringLiteral("Phone and hours"), QStringLiteral("Working days")}};
    case SpaSetupPage::Kind::services:
        return {"Services", "Treatment duration, pricing, deposits, and cleanup time.", "Add service",
                "No services configured",
                {QStringLiteral("Name"), QStringLiteral("Category and time"), QStringLiteral("Price"), QStringLiteral("Deposit")}};
    }
    return {};
}

// Keeps the order of the business's own lists. The record id travels beside the cells, so the page
// can find a record again without relying on its row number or its name.
QList<SpaTableModel::Row> rowsOf(SpaSetupPage::Kind kind, const BusinessWorkspace& business) {
    QList<SpaTableModel::Row> rows;
    switch (kind) {
    case SpaSetupPage::Kind::resources:
        for (const SpaResource& r : business.spaResources)
            rows.append({r.id,
                         {r.name, r.type + QStringLiteral(" • Capacity ") + QString::number(r.capacity),
                          spa_records::isAvailable(r) ? QStringLiteral("Available") : QStringLiteral("Unavailable")}});
        break;
    case SpaSetupPage::Kind::staff:
        // A therapist without a phone number gets "No phone" before the bullet, so the hours stay
        // in the same place in the text.
        for (const SpaStaffProfile& s : business.spaStaff)
            rows.append({s.id,
                         {s.name,
                          (s.phone.isEmpty() ? QStringLiteral("No phone") : s.phone) + QStringLiteral(" • ") +
                              spa_records::minutesText(s.workStartMinutes) + QChar(0x2013) +
                              spa_records::minutesText(s.workEndMinutes),
                          count_text::countText(s.workingDays.size(), QStringLiteral("working day"),
                                                QStringLiteral("working days"))}});
        break;
    case SpaSetupPage::Kind::services:
        for (const SpaService& s : business.spaServices) {
            QString line = s.category + QStringLiteral(" • ") + QString::number(s.durationMinutes) + QStringLiteral(" min");
            // Cleanup time is named only when there is some: category "Massage" with 60 minutes
            // and a buffer of 15 reads "Massage • 60 min + 15 min cleanup", and with a buffer of 0
            // it ends after "60 min".
            if (s.bufferMinutes > 0) line += QStringLiteral(" + %1 min cleanup").arg(s.bufferMinutes);
            rows.append({s.id,
                         {s.name, line, spa_records::formatCurrency(&business, s.price),
                          QStringLiteral("Deposit ") + spa_records::formatCurrency(&business, s.depositAmount)}});
        }
        break;
    }
    return rows;
}

}  // namespace

// _ops is created with a token from _lifetime, so _lifetime must stay declared before _ops in the
// class: members are initialised in declaration order, whatever order this list has.
SpaSetupPage::SpaSetupPage(quorvel_app::PageContext& context, Kind kind, QWidget* parent)
    : ui_kit::Page(parent), _context(context), _kind(kind), _ops(SpaOperations::create(context, _lifetime.token())) {
    const KindTexts texts = textsFor(kind);
    setObjectName(QString::fromLatin1(texts.title));
    auto* layout = new QVBoxLayout(this);
    auto* header = new PageHeader(QString::fromLatin1(texts.title), QString::fromLatin1(texts.description), this);
    _add = header->addAction(QString::fromLatin1(texts.action));
    layout->addWidget(header);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    _model = new SpaTableModel(texts.headers, this);
    if (kind == Kind::services) {
        // Columns 2 and 3 are the price and the deposit in the services headers; these numbers
        // have to follow if a column is added or moved.
        _model->setRightAligned(2);
        _model->setRightAligned(3);
        // Created for services only. For the other kinds the pointer stays null, which the later
        // checks here and in refresh() rely on.
        _serviceActions = new QToolButton(content);
        _serviceActions->setText(QStringLiteral("Service actions"));
        _serviceActions->setToolTip(QStringLiteral("Service actions"));
        _serviceActions->setAccessibleName(QStringLiteral("Service actions"));
        _serviceActions->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(_serviceActions);
        connect(menu->addAction(QStringLiteral("Edit")), &QAction::triggered, this, [this] { editService(selectedId()); });
        connect(menu->addAction(QStringLiteral("Delete")), &QAction::triggered, this, [this] { deleteService(selectedId()); });
        _serviceActions->setMenu(menu);
        auto* row = new QHBoxLayout();
        row->addStretch(1);
        row->addWidget(_serviceActions);
        column->addLayout(row);
    }
    _view = new ui_kit::KeyboardTable(content);
    _view->setModel(_model);
    _view->setAccessibleName(QString::fromLatin1(texts.title));
    _view->setSelectionBehavior(QAbstractItemView::SelectRows);
    _view->setSelectionMode(QAbstractItemView::SingleSelection);
    _view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _view->verticalHeader()->hide();
    // Names and descriptions share the spare width; prices and deposits always show whole.
    _view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    _view->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    _view->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    _view->setMinimumHeight(240);
    _empty = new QLabel(QString::fromLatin1(texts.empty), content);
    _empty->setAccessibleName(_empty->text());
    column->addWidget(_view, 1);
    column->addWidget(_empty);
    layout->addWidget(new quorvel_app::GlassPanel(content), 1);

    connect(_add, &QPushButton::clicked, this, [this] { add(); });
    if (_serviceActions) {
        // An empty id would make editService() open the dialog for a new service, so the actions
        // are disabled while no row is selected.
        const auto updateActions = [this] { _serviceActions->setEnabled(!selectedId().isEmpty()); };
        // Must come after setModel(), which gives the view a new selection model; a connection to
        // the earlier one would not follow this table.
        connect(_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, updateActions);
        // A model reset clears the selection without emitting selectionChanged, so the button has
        // to be updated on the reset as well.
        connect(_model, &QAbstractItemModel::modelReset, this, updateActions);
        updateActions();
        connect(_view, &QTableView::doubleClicked, this, [this] { editService(selectedId()); });
    }
    context.workspaces.watchActive(this, RecordKind::settings | RecordKind::spa | RecordKind::customers | RecordKind::sales, [this] { scheduleRefresh(); });
    scheduleRefresh();
}

void SpaSetupPage::refresh() {
    const BusinessWorkspace* business = _context.workspaces.activeBusiness();
    // Read before setRows(), because the reset there clears the selection and the id could no
    // longer be looked up.
    const QString selected = selectedId();
    _model->setRows(business ? rowsOf(_kind, *business) : QList<SpaTableModel::Row>{});
    const bool none = _model->rowCount() == 0;
    _view->setVisible(!none);
    _empty->setVisible(none);
    if (_serviceActions) _serviceActions->setVisible(!none);
    // The selection follows the record, not the position: if the selected record moves from row 2
    // to row 0, row 0 is selected. If the record is gone, rowOf() gives -1 and nothing is
    // selected.
    if (const int row = _model->rowOf(selected); row >= 0) _view->selectRow(row);
}

// The view allows one selected row at most, so the first entry is the whole selection. Without a
// selection the result is an empty string.
QString SpaSetupPage::selectedId() const {
    const QModelIndexList rows = _view->selectionModel()->selectedRows();
    return rows.isEmpty() ? QString() : _model->idAt(rows.first().row());
}

QCoro::Task<> SpaSetupPage::add() {
    // The coroutine keeps its own share of the operations and its own token, because the page can
    // be destroyed while a dialog is open. After a wait, members of the page must not be read
    // until the token says it is alive.
    const std::shared_ptr<SpaOperations> ops = _ops;
    const rt::LifetimeToken page = _lifetime.token();
    const BusinessWorkspace* business = ops->activeBusiness();
    if (!business) co_return;
    const QString businessId = business->id;
    // Compares ids and fetches the business anew, since the pointer taken before the wait may no
    // longer be valid. If business A was active at the start and B is active when the dialog
    // closes, the record is dropped instead of being added to B.
    const auto stillHere = [&] {
        const BusinessWorkspace* now = ops->activeBusiness();
        return page.alive() && now && now->id == businessId;
    };
    switch (_kind) {
    case Kind::resources: {
        // The dialog is a child of the page and is destroyed with it; the QPointer then turns
        // null, which the check after the wait detects.
        QPointer<SpaResourceDialog> dialog = new SpaResourceDialog(ops->setup(), this);
        co_await ui_kit::openAndWait(dialog);
        if (!dialog || !stillHere()) co_return;
        // Copied out of the dialog, so the record stays valid through the save after the dialog
        // has been deleted. It is empty if the dialog was not accepted, and then nothing is saved.
        const std::optional<SpaResource> record = dialog->record();
        dialog->deleteLater();
        if (record) co_await ops->setup().addResource(*record);
        break;
    }
    case Kind::staff: {
        QPointer<SpaStaffDialog> dialog = new SpaStaffDialog(ops->setup(), this);
        co_await ui_kit::openAndWait(dialog);
        if (!dialog || !stillHere()) co_return;
        const std::optional<SpaStaffProfile> record = dialog->record();
        dialog->deleteLater();
        if (record) co_await ops->setup().addStaff(*record);
        break;
    }
    // An empty id asks editService() for a new service, so adding and editing share one flow.
    case Kind::services: co_await editService(QString()); break;
    }
}

// The id is taken by value so that the coroutine owns it; a reference could outlast the caller's
// temporary string.
QCoro::Task<> SpaSetupPage::editService(QString serviceId) {
    const std::shared_ptr<SpaOperations> ops = _ops;
    const rt::LifetimeToken page = _lifetime.token();
    const BusinessWorkspace* business = ops->activeBusiness();
    if (!business) co_return;
    const QString businessId = business->id;
    // A copy rather than a pointer into the business, whose list may change while the dialog is
    // open.
    std::optional<SpaService> editing;
    if (!serviceId.isEmpty()) {
        for (const SpaService& s : business->spaServices)
            if (s.id == serviceId) editing = s;
        // An id that matches no service ends the flow; going on with an empty `editing` would open
        // the dialog for a new service instead.
        if (!editing) co_return;
    }
    QPointer<SpaServiceDialog> dialog = new SpaServiceDialog(ops->setup(), editing, this);
    co_await ui_kit::openAndWait(dialog);
    if (!dialog || !page.alive()) co_return;
    const std::optional<SpaService> record = dialog->record();
    dialog->deleteLater();
    // Looked up again after the wait; `business` from before it must not be used from here on.
    const BusinessWorkspace* now = ops->activeBusiness();
    if (!record || !now || now->id != businessId) co_return;
    co_await ops->setup().saveService(*record);
}

QCoro::Task<> SpaSetupPage::deleteService(QString serviceId) {
    const std::shared_ptr<SpaOperations> ops = _ops;
    const rt::LifetimeToken page = _lifetime.token();
    const BusinessWorkspace* business = ops->activeBusiness();
    if (!business) co_return;
    const QString businessId = business->id;
    // Copied because the service is needed after the question is answered, when the list it came
    // from may have changed.
    std::optional<SpaService> service;
    for (const SpaService& s : business->spaServices)
        if (s.id == serviceId) service = s;
    if (!service) co_return;
    // Asked before the confirmation, so the user is not asked to confirm a deletion that is then
    // refused. A value is the text of the refusal; no value means the deletion may go on.
    if (const std::optional<QString> refusal = ops->setup().deleteRefusal(*service)) {
        ops->showMessage(*refusal, 4000);
        co_return;
    }
    auto asking = ui_kit::confirm(
        this, {QStringLiteral("Delete service?"),
               QStringLiteral("Delete \u201C%1\u201D? This cannot be undone.").arg(service->name),
               QStringLiteral("Delete"), QStringLiteral("Cancel"), true});
    const bool confirmed = co_await std::move(asking);
    const BusinessWorkspace* now = ops->activeBusiness();
    // The answer counts only for the business it was asked in: a switch to another one while the
    // question is open cancels the deletion.
    if (!confirmed || !page.alive() || !now || now->id != businessId) co_return;
    co_await ops->setup().deleteService(*service);
}

}  // namespace quorvel_app::spa::ui

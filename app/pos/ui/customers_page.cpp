/*
 * Shows the active business's customers with their sale counts, and adds new ones through a
 * dialog. CustomersPage::refresh reads the workspace and hands customers and counts to the list
 * model together; changes to the watched records schedule another refresh. The add dialog is
 * shared: addCustomer opens it and returns the created customer, both for the page's button and
 * for a request from the transaction window, where the result is passed on to the sale that asked.
 * The registration at the end ties the pages to their menu names and decides which page answers
 * such a request.
 */
#include "app/pos/ui/customers_page.h"
#include "app/state/workspaces_state.h"

#include "app/ui_kit/app_icons.h"
#include "app/ui_kit/tutorial_targets.h"
#include "app/tutorial/tutorial_keys.h"

#include "app/pos/customers.h"
#include "app/pos/point_of_sale.h"
#include "app/pos/ui/pos_pages.h"
#include "app/page_contract/app_menus.h"
#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/display_components.h"
#include "app/page_contract/load_more_button.h"
#include "app/page_contract/overview_frame.h"
#include "app/page_contract/page_context.h"
#include "app/page_contract/page_registry.h"
#include "app/pos/pos_feature.h"
#include "app/ui_kit/tutorial_targets.h"
#include "app/pos/ui/point_of_sale_page.h"
#include "app/pos/ui/sales_history_page.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "app/ui_kit/form_error.h"
#include "platform/runtime/async.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel_app::pos::ui {

// --- model ---

void CustomersModel::setCustomers(QList<Customer> customers, QHash<QString, qint64> saleCounts) {
    // Customers and counts are swapped inside one reset because each row's text is made from both;
    // replacing them apart could pair a new list with old counts.
    beginResetModel();
    _customers = std::move(customers);
    _counts = std::move(saleCounts);
    endResetModel();
}

int CustomersModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_customers.size()); }

QVariant CustomersModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= _customers.size()) return {};
    const Customer& customer = _customers[index.row()];
    // Counts are looked up by the lowercased name, so the map's keys must be lowercase too. "Ana
    // Ruiz" is sought as "ana ruiz"; with 3 found, the first line ends in "3 sale(s)", and a name
    // not in the map shows 0. Customers whose names differ only in case share one count.
    if (role == Qt::DisplayRole)
        return customer.name + QStringLiteral("    ") +
               QStringLiteral("%1 sale(s)").arg(_counts.value(customer.name.toLower(), 0)) +
               QLatin1Char('\n') + customers::contactLine(customer);
    if (role == Qt::DecorationRole) return appIcon(AppIconKind::person, _ink);
    if (role == Qt::AccessibleTextRole) return customer.name;
    return {};
}

// --- add-customer dialog ---

AddCustomerDialog::AddCustomerDialog(PointOfSale& pos, QWidget* parent)
    : ui_kit::Dialog(parent, QStringLiteral("Add Customer")), _pos(pos) {
    setObjectName(QStringLiteral("addCustomerDialog"));
    resize(480, 320);
    auto* form = new QFormLayout;
    auto field = [form](const QString& label) {
        auto* edit = new QLineEdit;
        edit->setAccessibleName(label);
        edit->setMaxLength(200);
        form->addRow(label, edit);
        return edit;
    };
    _name = field(QStringLiteral("Customer name"));
    _nameError = ui_kit::formErrorLabel();
    form->addRow(QString(), _nameError);
    _phone = field(QStringLiteral("Phone number"));
    _email = field(QStringLiteral("Email"));
    _address = field(QStringLiteral("Address"));
    // The fields join the dialog before its buttons, so Tab reaches them first.
    body()->addLayout(form);
    QPushButton* cancel = addButton(QStringLiteral("Cancel"));
    QPushButton* add = addButton(QStringLiteral("Add Customer"), ButtonRole::primary);
    // Clears both flags so that Enter in a field does not press Cancel or save a half-filled form.
    for (QPushButton* b : {cancel, add}) {
        b->setDefault(false);
        b->setAutoDefault(false);
    }
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // A click handler cannot await, so the coroutine is started detached; submit itself closes the
    // dialog once the customer exists.
    connect(add, &QPushButton::clicked, this, [this] { rt::startDetached(submit(), QStringLiteral("add a customer")); });
    _name->setFocus();
}

QString AddCustomerDialog::nameError() const { return _nameError->text(); }

// Checks the name, then waits for the point of sale to create the customer. The dialog closes only
// when one comes back; a blank name, such as three spaces, stops before anything is created.
QCoro::Task<> AddCustomerDialog::submit() {
    if (_name->text().trimmed().isEmpty()) {
        _nameError->setText(QStringLiteral("Enter the customer name"));
        _nameError->show();
        co_return;
    }
    _nameError->clear();
    _nameError->hide();
    // The dialog can be destroyed while the creation is awaited. This pointer lives in the
    // coroutine and turns null then, so it must be tested before any member is touched again.
    QPointer<AddCustomerDialog> self(this);
    const std::optional<Customer> customer =
        co_await _pos.createCustomer(_name->text().trimmed(), _phone->text().trimmed(), _email->text().trimmed(),
                                     _address->text().trimmed());
    // A failed save leaves the dialog open with what was typed.
    if (!self || !customer) co_return;
    // Set before accept, because addCustomer reads created() once the dialog has finished.
    _created = customer;
    accept();
}

// Opens the dialog without blocking the event loop and gives back the customer it created. The
// result is empty when the user cancels, and also when the dialog is destroyed while waiting, for
// example along with its parent.
QCoro::Task<std::optional<Customer>> addCustomer(PointOfSale& pos, QPointer<QWidget> parent) {
    QPointer<AddCustomerDialog> dialog = new AddCustomerDialog(pos, parent);
    co_await ui_kit::openAndWait(dialog);
    if (!dialog) co_return std::nullopt;
    // Copied out first, since the dialog holding it is then handed over for deletion.
    const std::optional<Customer> created = dialog->created();
    dialog->deleteLater();
    co_return created;
}

// --- page ---

CustomersPage::CustomersPage(PageContext& context, QWidget* parent)
    : ui_kit::Page(parent), _context(context) {
    setObjectName(QStringLiteral("customersPage"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    auto* toolRow = new QWidget;
    toolRow->setObjectName(QStringLiteral("customerTools"));
    auto* tools = new QHBoxLayout(toolRow);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(10);
    _add = new QPushButton(QStringLiteral("Add Customer"));
    auto* viewSales = new QPushButton(QStringLiteral("View Sales"));
    _capture = new QPushButton(QStringLiteral("Capture Customer at POS"));
    for (QPushButton* b : {_add, viewSales, _capture}) {
        b->setAccessibleName(b->text());
        tools->addWidget(b);
    }
    tools->addStretch(1);
    connect(_add, &QPushButton::clicked, this, [this] {
        rt::startDetached(
            [](PointOfSale& pos, QPointer<QWidget> parent) -> QCoro::Task<> {
                // The lambda captures nothing and takes what it needs as parameters: a coroutine's
                // parameters live in its frame, while captures would vanish with the temporary
                // lambda at the first suspension. The returned customer is not needed here.
                co_await addCustomer(pos, parent);
            }(_context.pos.pointOfSale(), this),
            QStringLiteral("add a customer"));
    });
    connect(viewSales, &QPushButton::clicked, this, [this] { _context.openMenu(QStringLiteral("Sales History")); });
    connect(_capture, &QPushButton::clicked, this, [this] { _context.openMenu(QStringLiteral("Point of Sale")); });
    column->addWidget(toolRow);
    context.tutorialTargets.attach(tutorial::tutorial_keys::kCustomerTools, toolRow);
    column->addSpacing(18);
    _empty = new QLabel(QStringLiteral("No customers added yet."));
    column->addWidget(_empty);
    _list = new QListView;
    _list->setObjectName(QStringLiteral("customersList"));
    _list->setAccessibleName(QStringLiteral("Customers"));
    _list->setModel(&_model);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setUniformItemSizes(true);
    _list->setMinimumHeight(360);
    column->addWidget(_list, 1);
    column->addWidget(LoadMoreButton::create(_context, QStringLiteral("customers"),
                                                            QStringLiteral("Load more customers")),
                      0, Qt::AlignHCenter);

    const bool light = AppPalette::of(this).isLight();
    _frame = new OverviewFrame(
        {.sectionLabel = QStringLiteral("Customers"),
         .accent = QColor::fromRgba(light ? 0xFF2563EB : 0xFF0EA5E9),
         .headline = QStringLiteral("Customer relationships and loyalty"),
         .description = QStringLiteral("Review active shoppers, repeat buyers, and saved order context from recent "
                                       "transactions.")},
        body);
    ui_kit::placeInScrollArea(this, _frame);

    // Sales are watched along with customers because the rows and the metric tiles both show sale
    // figures.
    _context.workspaces.watchActive(this, RecordKind::settings | RecordKind::customers | RecordKind::sales,
                                    [this] { scheduleRefresh(); });
    // The first fill happens at once, so the page does not wait for a record to change before it
    // shows anything.
    refresh();
}

// Rebuilds all that depends on the active business. With none active, the list is empty, the "No
// customers" label takes its place and both tiles read 0.
void CustomersPage::refresh() {
    const BusinessWorkspace* business = _context.workspaces.activeBusiness();
    // The ink is set before the model reset, so rows redrawn after it use the current theme's
    // colour.
    _model.setIconInk(AppPalette::of(this).textSecondary());
    _model.setCustomers(business ? business->customers : QList<Customer>(),
                        business ? customers::saleCountsByName(*business) : QHash<QString, qint64>());
    _empty->setVisible(_model.rowCount() == 0);
    _list->setVisible(_model.rowCount() != 0);
    // Spa businesses do not get the button that leads to the point of sale; this is decided again
    // on each refresh, as the active business can change.
    _capture->setVisible(!app_menus::isSpaBusiness(business));
    const bool light = AppPalette::of(this).isLight();
    const QColor accent = QColor::fromRgba(light ? 0xFF2563EB : 0xFF0EA5E9);
    _frame->setMetricChips(
        {new MetricTile(QStringLiteral("Recent Profiles"),
                                       QString::number(business ? business->customers.size() : 0), accent),
         new MetricTile(QStringLiteral("Sales Logged"),
                                       QString::number(business ? business->recentSales.size() : 0), accent)});
}

// --- registration ---

namespace {

// The main window's "Add Customer" dialog for the sale the transaction window
// asked from; its customer goes to that sale.
QCoro::Task<> addCustomerForSale(PageContext& context, QString businessId, QString saleSessionId) {
    // Guards against the point of sale going away while the dialog is open. After the wait only
    // this pointer, the two ids held by value and the result are used, not the context.
    const QPointer<PointOfSale> pos = &context.pos.pointOfSale();
    // The parent provider is optional; without one the dialog opens with no parent.
    auto adding = addCustomer(*pos, context.dialogParent ? context.dialogParent() : nullptr);
    const std::optional<Customer> customer = co_await std::move(adding);
    // Also called with an empty customer when the dialog was cancelled, so the receiver has to
    // accept that case.
    if (pos) pos->useNewCustomerFor(businessId, saleSessionId, customer);
}

// The transaction window's add-customer action without a name opens the
// dialog while `page` exists; the page made last offers it, once.
void offerAddCustomerDialog(PageContext& context, QObject* page) {
    PointOfSale& pos = context.pos.pointOfSale();
    // Drops every connection to this signal, whoever made it. The Point of Sale and Customers
    // pages both come through here, and with two connections one request would open two dialogs.
    QObject::disconnect(&pos, &PointOfSale::addCustomerDialogRequested, nullptr, nullptr);
    // With the page as receiver context, the connection ends when the page is destroyed.
    QObject::connect(&pos, &PointOfSale::addCustomerDialogRequested, page,
                     [&context](const QString& businessId, const QString& saleSessionId) {
                         rt::startDetached(addCustomerForSale(context, businessId, saleSessionId),
                                           QStringLiteral("add a customer"));
                     });
}

}  // namespace

// Gives the registry a factory for each page. The two pages that can answer an add-customer
// request claim it as they are built, so the latest one built holds it; Sales History leaves the
// claim alone.
void registerPosPages(PageRegistry& registry) {
    registry.add(QStringLiteral("Point of Sale"), [](PageContext& context) {
        auto* page = new PointOfSalePage(context);
        offerAddCustomerDialog(context, page);
        return page;
    });
    registry.add(QStringLiteral("Sales History"), [](PageContext& context) {
        return new SalesHistoryPage(context);
    });
    registry.add(QStringLiteral("Customers"), [](PageContext& context) {
        auto* page = new CustomersPage(context);
        offerAddCustomerDialog(context, page);
        return page;
    });
}

}  // namespace quorvel_app::pos::ui

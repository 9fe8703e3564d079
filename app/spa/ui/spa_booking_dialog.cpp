/*
 * Collects a booking in a form, has it checked and keeps the resulting appointment for the code
 * that opened the dialog, which does the saving. The constructor fills the boxes once from the
 * workspace and copies what later steps need into _choices. Pressing the book button gathers the
 * widgets into a form for composeBooking, and only an outcome with an appointment closes the
 * dialog. A picked customer's id is held in _customerId beside the editable name and phone.
 */
#include "app/spa/ui/spa_booking_dialog.h"

#include "app/spa/spa_records.h"
#include "app/spa/ui/spa_customer_picker.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace quorvel_app::spa::ui {

namespace {

// One label serves as caption, accessible name and object name; the buddy link ties the caption to
// its box.
QComboBox* labelledCombo(const QString& label, QVBoxLayout* layout, QWidget* parent) {
    auto* caption = new QLabel(label, parent);
    auto* box = new QComboBox(parent);
    box->setAccessibleName(label);
    box->setObjectName(label);
    caption->setBuddy(box);
    layout->addWidget(caption);
    layout->addWidget(box);
    return box;
}

}  // namespace

SpaBookingDialog::SpaBookingDialog(const SpaAppointments& appointments, const BusinessWorkspace& business,
                                   const SpaBookingDefaults& defaults, const QDate& today, QWidget* parent)
    : ui_kit::Dialog(parent, QStringLiteral("Book appointment")), _appointments(appointments) {
    // Only these three parts of _choices are filled. Its other lists stay empty, so code running
    // after the constructor must not look for staff or rooms there.
    _choices.currency = business.currency;
    _choices.spaServices = business.spaServices;
    _choices.customers = business.customers;
    QVBoxLayout* layout = body();

    const bool hasCustomers = !_choices.customers.isEmpty();
    _customerButton = new QPushButton(
        hasCustomers ? QStringLiteral("Select saved customer") : QStringLiteral("No saved customers yet"), this);
    _customerButton->setEnabled(hasCustomers);
    _customerButton->setAccessibleName(_customerButton->text());
    layout->addWidget(_customerButton);
    connect(_customerButton, &QPushButton::clicked, this, &SpaBookingDialog::openCustomerPicker);

    _name = new FormField(QStringLiteral("Customer name"), {}, this);
    _phone = new FormField(QStringLiteral("Customer phone"), {}, this);
    layout->addWidget(_name);
    layout->addWidget(_phone);

    _service = labelledCombo(QStringLiteral("Service"), layout, this);
    // The id is stored as item data and is what book() reads; the text is for display only. A
    // 45-minute "Facial" reads "Facial • 45 min • " followed by its price.
    for (const SpaService& s : business.spaServices)
        if (s.active)
            _service->addItem(s.name + QStringLiteral(" • ") + QString::number(s.durationMinutes) +
                                  QStringLiteral(" min • ") + spa_records::formatCurrency(&business, s.price),
                              s.id);
    // findData gives -1 when the default is missing or inactive, and max turns that into row 0,
    // the first entry. An empty box has no row 0, so nothing is selected and book() reads an empty
    // id. The therapist and room boxes work alike.
    _service->setCurrentIndex(std::max(0, _service->findData(defaults.serviceId)));

    _therapist = labelledCombo(QStringLiteral("Therapist"), layout, this);
    for (const SpaStaffProfile& s : business.spaStaff)
        if (s.active) _therapist->addItem(s.name, s.id);
    _therapist->setCurrentIndex(std::max(0, _therapist->findData(defaults.staffId)));

    const bool anyRoom = std::any_of(business.spaResources.begin(), business.spaResources.end(),
                                     [](const SpaResource& r) { return spa_records::isAvailable(r); });
    // With no room available the box is not created and _room stays null, which book() must allow
    // for.
    if (anyRoom) {
        _room = labelledCombo(QStringLiteral("Room or resource"), layout, this);
        for (const SpaResource& r : business.spaResources)
            if (spa_records::isAvailable(r)) _room->addItem(r.name + QStringLiteral(" • ") + r.type, r.id);
        _room->setCurrentIndex(std::max(0, _room->findData(defaults.resourceId)));
    }

    auto* when = new QHBoxLayout();
    _date = new QDateEdit(defaults.date, this);
    _date->setCalendarPopup(true);
    _date->setDisplayFormat(QStringLiteral("d/M/yyyy"));
    // Yesterday is included, which makes 732 days on offer: one before today, today, and 730 after
    // it.
    _date->setDateRange(today.addDays(-1), today.addDays(730));
    _date->setAccessibleName(QStringLiteral("Date"));
    _time = new QTimeEdit(defaults.time, this);
    // The US short format is used whatever the system locale is, so 14:30 shows as 2:30 PM. book()
    // reads the time value, not this text.
    _time->setDisplayFormat(QLocale(QLocale::English, QLocale::UnitedStates).timeFormat(QLocale::ShortFormat));
    _time->setAccessibleName(QStringLiteral("Time"));
    when->addWidget(_date);
    when->addWidget(_time);
    layout->addLayout(when);

    _deposit = new FormField(QStringLiteral("Deposit paid"), QStringLiteral("0"), this);
    // This only suggests a keyboard to input methods and does not restrict typing, so the deposit
    // reaches composeBooking as free text.
    _deposit->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _depositHint = new QLabel(this);
    layout->addWidget(_deposit);
    layout->addWidget(_depositHint);

    auto* notesLabel = new QLabel(QStringLiteral("Notes"), this);
    _notes = new QPlainTextEdit(this);
    _notes->setAccessibleName(QStringLiteral("Notes"));
    _notes->setTabChangesFocus(true);
    // Two text lines plus 16 pixels: a line spacing of 17 gives 50.
    _notes->setFixedHeight(_notes->fontMetrics().lineSpacing() * 2 + 16);
    notesLabel->setBuddy(_notes);
    layout->addWidget(notesLabel);
    layout->addWidget(_notes);

    QPushButton* cancel = addButton(QStringLiteral("Cancel"));
    QPushButton* bookButton = addButton(QStringLiteral("Book appointment"), ButtonRole::primary);
    // Cancelling leaves _result unset, so the opener finds no appointment.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(bookButton, &QPushButton::clicked, this, &SpaBookingDialog::book);

    // Connected only after the box is filled and the hint label exists, because the slot writes to
    // that label. The starting selection was therefore missed, and the hint is set once by hand.
    connect(_service, &QComboBox::currentIndexChanged, this, &SpaBookingDialog::updateDepositHint);
    updateDepositHint();
}

// Finds the selected service in the copy made at opening; no match leaves 0. _choices stands in as
// the workspace for formatting, which is why its currency was copied. The hint is for information
// and does not change the deposit field.
void SpaBookingDialog::updateDepositHint() {
    const QString id = _service->currentData().toString();
    double required = 0.0;
    for (const SpaService& s : _choices.spaServices)
        if (s.id == id) {
            required = s.depositAmount;
            break;
        }
    _depositHint->setText(QStringLiteral("Required deposit: ") + spa_records::formatCurrency(&_choices, required));
}

void SpaBookingDialog::pickCustomer(const Customer& customer) {
    _customerId = customer.id;
    _name->edit()->setText(customer.name);
    _phone->edit()->setText(customer.phone);
    _customerButton->setText(QStringLiteral("Saved customer selected"));
    _customerButton->setAccessibleName(_customerButton->text());
}

// `finished` is emitted for a cancelled picker too, which then has no customer and leaves the form
// as it was. open() does not block, so the picker lives on the heap and deletes itself on close;
// that deletion is deferred, so it can still be read in the handler.
void SpaBookingDialog::openCustomerPicker() {
    auto* picker = new SpaCustomerPickerDialog(_choices.customers, this);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    connect(picker, &QDialog::finished, this, [this, picker](int) {
        if (picker->customer()) pickCustomer(*picker->customer());
    });
    picker->open();
}

void SpaBookingDialog::book() {
    SpaBookingForm form;
    form.customerId = _customerId;
    form.customerName = _name->text();
    form.customerPhone = _phone->text();
    form.serviceId = _service->currentData().toString();
    form.staffId = _therapist->currentData().toString();
    form.resourceId = _room ? _room->currentData().toString() : QString();
    form.date = _date->date();
    form.time = _time->time();
    form.depositText = _deposit->text();
    form.notes = _notes->toPlainText();
    const SpaBookingResult outcome = _appointments.composeBooking(form);
    // There is one error text but two places for it: under the name field when the name is blank,
    // otherwise on the dialog. Both are set on each press, so old messages go away. A press with
    // the name "  " marks the field; a second one with a name but a refused time clears it and
    // shows the error on the dialog.
    const bool blankName = form.customerName.trimmed().isEmpty();
    _name->setError(blankName ? outcome.error : QString());
    setError(blankName ? QString() : outcome.error);
    if (!outcome.appointment) return;
    // Stored before accept(), since closing the dialog lets the opener continue and read it.
    _result = outcome.appointment;
    accept();
}

}  // namespace quorvel_app::spa::ui

/*
 * Lets a user choose the receipt printer's type and name, connect it and print the last receipt.
 * The printing state lives in pos::ReceiptPrinting: edits go straight to it, and refresh copies
 * its values back into the widgets. Nothing here listens for its changes, so whoever holds the
 * section has to call refresh after the state changes. setManagerForm picks the manager's or the
 * cashier's form.
 */
#include "app/accounts/ui/printer_settings_section.h"

#include "app/accounts/ui/accounts_widgets.h"
#include "app/model/enumerations.h"
#include "app/pos/receipt_printing.h"
#include "app/ui_kit/display_components.h"
#include "platform/runtime/async.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quorvel_app::accounts::ui {

namespace {

const QString kManagerText = QStringLiteral("Connect an installed printer, then print the most recently completed receipt.");
const QString kCashierText = QStringLiteral("Choose the printer used for checkout receipts.");

}  // namespace

// Keeps a reference to the printing object, which must outlive the section.
PrinterSettingsSection::PrinterSettingsSection(pos::ReceiptPrinting& printing, QWidget* parent)
    : QWidget(parent), _printing(printing) {
    setObjectName(QStringLiteral("printerSettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    QWidget* head = accounts_ui::sectionHead(QStringLiteral("Printer"), QStringLiteral("Receipt printer"), QString(),
                                             accounts_ui::accent(this));
    column->addWidget(head);
    _description = accounts_ui::note(kManagerText);
    column->addWidget(_description);

    auto* fields = new QHBoxLayout;
    _selectedPrinterType = accounts_ui::comboBox(QStringLiteral("Printer type"));
    // Each entry stores its enum value as an int; the handler below turns it back into the enum,
    // and refresh looks the row up by the same int.
    for (PrinterConnectionType type : enumValues<PrinterConnectionType>())
        _selectedPrinterType->addItem(enumLabel(type), QVariant::fromValue(int(type)));
    _printerEndpointController = accounts_ui::lineEdit(QStringLiteral("Installed printer name"));
    auto* typeColumn = new QVBoxLayout;
    typeColumn->addWidget(accounts_ui::label(QStringLiteral("Printer type")));
    typeColumn->addWidget(_selectedPrinterType);
    auto* nameColumn = new QVBoxLayout;
    nameColumn->addWidget(accounts_ui::label(QStringLiteral("Installed printer name")));
    nameColumn->addWidget(_printerEndpointController);
    // Stretch factors 1 and 2 give the type about a third of the row and the name about two
    // thirds.
    fields->addLayout(typeColumn, 1);
    fields->addLayout(nameColumn, 2);
    column->addLayout(fields);

    auto* actions = new QHBoxLayout;
    _connect = accounts_ui::pushButton(QStringLiteral("Connect printer"));
    _printLast = accounts_ui::pushButton(QStringLiteral("Print last receipt"));
    actions->addWidget(_connect);
    actions->addWidget(_printLast);
    // Both pills exist from the start and the stack shows one at a time, so a change of state is a
    // switch of page.
    _pills = new QStackedWidget;
    _ready = new StatusPill(QStringLiteral("Printer connected"), QColor::fromRgba(0xFF16A34A));
    _ready->setAccessibleName(_ready->label());
    _offline = new StatusPill(QStringLiteral("Printer offline"), QColor::fromRgba(0xFFDC2626));
    _offline->setAccessibleName(_offline->label());
    _pills->addWidget(_ready);
    _pills->addWidget(_offline);
    // Keeps the stack from growing wider than its pills; the stretch after it takes the free
    // space.
    _pills->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    actions->addWidget(_pills);
    actions->addStretch(1);
    column->addLayout(actions);

    // activated is sent for the user's choice and not for setCurrentIndex, so refresh does not
    // write its own value back.
    connect(_selectedPrinterType, &QComboBox::activated, this, [this](int row) {
        if (_filling || row < 0) return;
        _printing.handlePrinterTypeChanged(PrinterConnectionType(_selectedPrinterType->itemData(row).toInt()));
    });
    // textEdited is sent for typing but not for setText, which is why this handler needs no
    // _filling check.
    connect(_printerEndpointController, &QLineEdit::textEdited, this,
            [this](const QString& text) { _printing.handlePrinterEndpointChanged(text); });
    connect(_connect, &QPushButton::clicked, this,
            [this] { rt::startDetached(_printing.connectPrinter(), QStringLiteral("connect the printer")); });
    connect(_printLast, &QPushButton::clicked, this,
            [this] { rt::startDetached(_printing.printLastReceipt(), QStringLiteral("print the last receipt")); });
    refresh();
}

void PrinterSettingsSection::setManagerForm(bool manager) {
    _manager = manager;
    accounts_ui::setText(_description, manager ? kManagerText : kCashierText);
    _pills->setVisible(manager);
}

// Copies the printing state into the widgets, touching a field just where it differs. Calling
// setText with the same text would move the cursor to the end while the user is typing.
void PrinterSettingsSection::refresh() {
    _filling = true;
    const int row = _selectedPrinterType->findData(int(_printing.printerType()));
    if (row >= 0 && row != _selectedPrinterType->currentIndex()) _selectedPrinterType->setCurrentIndex(row);
    if (_printerEndpointController->text() != _printing.printerNameText())
        _printerEndpointController->setText(_printing.printerNameText());
    _filling = false;
    // Off while a receipt is printing, so a second print cannot be started from this button.
    _printLast->setEnabled(!_printing.isPrintingReceipt());
    _pills->setCurrentWidget(_printing.printerReady() ? static_cast<QWidget*>(_ready) : _offline);
    _pills->setVisible(_manager);
}

// Takes the text from the current readiness, not from the pill on display, so it can be ahead of
// the screen until refresh runs.
QString PrinterSettingsSection::pillText() const {
    return _printing.printerReady() ? _ready->label() : _offline->label();
}

// Answers from the form's kind; isVisible() would also be false while the whole page is hidden.
bool PrinterSettingsSection::pillShown() const { return _manager; }

}  // namespace quorvel_app::accounts::ui

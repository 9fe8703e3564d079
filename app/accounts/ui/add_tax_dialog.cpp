#include "app/accounts/ui/add_tax_dialog.h"

#include "app/accounts/business_settings.h"
#include "app/accounts/ui/accounts_widgets.h"
#include "app/ui_kit/keyboard_button_box.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace stallwick_app {

AddTaxDialog::AddTaxDialog(const BusinessSettings& settings, QWidget* parent) : QDialog(parent), _settings(settings) {
    setObjectName(QStringLiteral("addTaxDialog"));
    setWindowTitle(QStringLiteral("Add tax"));
    setAccessibleName(windowTitle());
    setMinimumWidth(420);
    auto* form = new QFormLayout(this);
    _name = accounts_ui::lineEdit(QStringLiteral("Tax name"));
    _name->setPlaceholderText(QStringLiteral("VAT, GST, NHIL…"));
    _percentage = accounts_ui::lineEdit(QStringLiteral("Percentage"));
    _percentage->setPlaceholderText(QString());
    _percentage->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _percentage->setMaxLength(20);
    auto* percentRow = new QHBoxLayout;
    percentRow->addWidget(_percentage, 1);
    percentRow->addWidget(accounts_ui::label(QStringLiteral("%")));
    _error = accounts_ui::errorLine();
    form->addRow(QStringLiteral("Tax name"), _name);
    form->addRow(QStringLiteral("Percentage"), percentRow);
    form->addRow(_error);
    auto* buttons = new ui_kit::KeyboardButtonBox;
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QPushButton* add = buttons->addButton(QStringLiteral("Add tax"), QDialogButtonBox::ActionRole);
    cancel->setAccessibleName(cancel->text());
    add->setAccessibleName(add->text());
    add->setDefault(true);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(add, &QPushButton::clicked, this, &AddTaxDialog::saveTax);
    connect(_percentage, &QLineEdit::returnPressed, this, &AddTaxDialog::saveTax);
    connect(_name, &QLineEdit::textEdited, this, [this] { accounts_ui::showError(_error, QString()); });
    connect(_percentage, &QLineEdit::textEdited, this, [this] { accounts_ui::showError(_error, QString()); });
    _name->setFocus();
}

void AddTaxDialog::saveTax() {
    const BusinessSettings::TaxDraft draft = _settings.composeTax(_name->text(), _percentage->text());
    if (!draft.tax) {
        accounts_ui::showError(_error, draft.error);
        return;
    }
    _tax = draft.tax;
    accept();
}

}  // namespace stallwick_app

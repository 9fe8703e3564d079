/*
 * Asks for a tax name and a percentage and leaves all judgement of them to
 * BusinessSettings::composeTax(), which gets both texts as typed. A refusal shows its error below
 * the fields and keeps the dialog open; a success is stored and closes it, so tax() stays empty if
 * the user cancels.
 */
#include "app/accounts/ui/add_tax_dialog.h"

#include "app/accounts/admin/business_settings.h"
#include "app/accounts/ui/accounts_widgets.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace quorvel_app::accounts::ui {

AddTaxDialog::AddTaxDialog(const BusinessSettings& settings, QWidget* parent)
    : ui_kit::Dialog(parent, QStringLiteral("Add tax")), _settings(settings) {
    setObjectName(QStringLiteral("addTaxDialog"));
    setMinimumWidth(420);
    auto* form = new QFormLayout;
    body()->addLayout(form);
    _name = accounts_ui::lineEdit(QStringLiteral("Tax name"));
    _name->setPlaceholderText(QStringLiteral("VAT, GST, NHIL…"));
    _percentage = accounts_ui::lineEdit(QStringLiteral("Percentage"));
    // Removes the placeholder that lineEdit() filled with the field's name.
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
    QPushButton* cancel = addButton(QStringLiteral("Cancel"));
    QPushButton* add = addButton(QStringLiteral("Add tax"), ButtonRole::primary);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(add, &QPushButton::clicked, this, &AddTaxDialog::saveTax);
    connect(_percentage, &QLineEdit::returnPressed, this, &AddTaxDialog::saveTax);
    // textEdited fires for the user's typing and not for setText(), so an error goes away as soon
    // as either field is corrected.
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
    // Stored before accept(), because handlers of the dialog's accepted signal may read tax()
    // straight away.
    _tax = draft.tax;
    accept();
}

}  // namespace quorvel_app::accounts::ui

/*
 * Provides the dialogs that add a room or resource, add a therapist, and add or edit a service.
 * All three work alike: the confirming button runs save(), which hands the typed texts to the
 * setup object to compose a record. If no record comes back, the dialog stays open with the input
 * kept; otherwise the record is stored as the result and the dialog is accepted. The dialogs do
 * not store anything in the workspace themselves.
 */
#include "app/spa/ui/spa_setup_dialogs.h"

#include "app/spa/spa_records.h"

#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel_app::spa::ui {

namespace {

// Cancel on the left of the confirming button, as in every spa dialog.
QPushButton* addButtons(ui_kit::Dialog* dialog, const QString& confirm) {
    QPushButton* cancel = dialog->addButton(QStringLiteral("Cancel"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Returned unconnected, because the caller must validate the input before it accepts the
    // dialog.
    return dialog->addButton(confirm, ui_kit::Dialog::ButtonRole::primary);
}

}  // namespace

SpaResourceDialog::SpaResourceDialog(const SpaSetup& setup, QWidget* parent)
    : ui_kit::Dialog(parent, QStringLiteral("Add room or resource")), _setup(setup) {
    QVBoxLayout* layout = body();
    _name = new FormField(QStringLiteral("Name"), {}, this);
    _type = new FormField(QStringLiteral("Type"), QStringLiteral("Treatment room"), this);
    layout->addWidget(_name);
    layout->addWidget(_type);
    _save = addButtons(this, QStringLiteral("Save resource"));
    connect(_save, &QPushButton::clicked, this, &SpaResourceDialog::save);
}

void SpaResourceDialog::save() {
    const SpaFormResult<SpaResource> composed = _setup.composeResource({_name->text(), _type->text()});
    // A key without an error yields an empty string, which hides the message left from an earlier
    // attempt.
    _name->setError(composed.errors.value(spa_form_field::name));
    if (!composed.record) return;
    // Stored before accept(), since accepting signals the end of the dialog and whoever waits for
    // it may read the result at once.
    _result = composed.record;
    accept();
}

SpaStaffDialog::SpaStaffDialog(const SpaSetup& setup, QWidget* parent)
    : ui_kit::Dialog(parent, QStringLiteral("Add therapist")), _setup(setup) {
    QVBoxLayout* layout = body();
    _name = new FormField(QStringLiteral("Staff name"), {}, this);
    _phone = new FormField(QStringLiteral("Phone"), {}, this);
    _start = new FormField(QStringLiteral("Starts (HH:MM)"), QStringLiteral("08:00"), this);
    _end = new FormField(QStringLiteral("Ends (HH:MM)"), QStringLiteral("18:00"), this);
    layout->addWidget(_name);
    layout->addWidget(_phone);
    auto* hours = new QHBoxLayout();
    hours->addWidget(_start);
    hours->addWidget(_end);
    layout->addLayout(hours);
    _save = addButtons(this, QStringLiteral("Save staff"));
    connect(_save, &QPushButton::clicked, this, &SpaStaffDialog::save);
}

void SpaStaffDialog::save() {
    // The hours go in as typed text; this dialog does not parse them.
    const SpaFormResult<SpaStaffProfile> composed =
        _setup.composeStaff({_name->text(), _phone->text(), _start->text(), _end->text()});
    _name->setError(composed.errors.value(spa_form_field::name));
    if (!composed.record) return;
    _result = composed.record;
    accept();
}

SpaServiceDialog::SpaServiceDialog(const SpaSetup& setup, std::optional<SpaService> editing, QWidget* parent)
    : ui_kit::Dialog(parent, editing ? QStringLiteral("Edit service") : QStringLiteral("Add spa service")),
      _setup(setup),
      _editing(std::move(editing)) {
    // The argument has been moved into _editing, so the member is the one to read from here on.
    // The window title could still use the argument because the base class is initialised first.
    const bool adding = !_editing;
    const SpaServiceForm form = SpaServiceForm::forService(_editing);
    QVBoxLayout* layout = body();
    // Files each field under its form key; save() reads the fields and places the errors by that
    // same key.
    const auto addField = [&](const char* key, const QString& label, const QString& text) {
        auto* field = new FormField(label, text, this);
        _fields.insert(QString::fromLatin1(key), field);
        layout->addWidget(field);
        return field;
    };
    addField(spa_form_field::name, QStringLiteral("Service name"), form.name);
    auto* categoryLabel = new QLabel(QStringLiteral("Category"), this);
    _category = new QComboBox(this);
    _category->setAccessibleName(QStringLiteral("Category"));
    _category->addItems(spa_records::serviceCategories());
    // The combo box is not editable, so a text that is not among its items leaves the selection
    // unchanged.
    _category->setCurrentText(form.category);
    categoryLabel->setBuddy(_category);
    layout->addWidget(categoryLabel);
    layout->addWidget(_category);
    addField(spa_form_field::customCategory, QStringLiteral("Custom category"), form.customCategory);
    // The validator keeps letters out while typing, but the field can still be left empty, so
    // composeService gets the text to judge.
    addField(spa_form_field::duration, QStringLiteral("Duration in minutes"), form.durationText)
        ->edit()
        ->setValidator(new QIntValidator(0, 100000, this));
    // Input hints only suggest a keyboard layout and reject nothing; any text can reach save().
    addField(spa_form_field::price, QStringLiteral("Price"), form.priceText)->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    addField(spa_form_field::deposit, QStringLiteral("Required deposit"), form.depositText)
        ->edit()
        ->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    addField(spa_form_field::buffer, QStringLiteral("Cleanup buffer in minutes"), form.bufferText)
        ->edit()
        ->setInputMethodHints(Qt::ImhDigitsOnly);
    _save = addButtons(this, adding ? QStringLiteral("Save service") : QStringLiteral("Save changes"));
    connect(_save, &QPushButton::clicked, this, &SpaServiceDialog::save);
    connect(_category, &QComboBox::currentTextChanged, this, &SpaServiceDialog::showCustomCategory);
    // The category was set before the signal was connected, so the first state has to be applied
    // by hand. The custom field must already be in _fields by now.
    showCustomCategory();
}

// Returns null for a key that was not added in the constructor.
FormField* SpaServiceDialog::field(const QString& key) const { return _fields.value(key); }

// Hides the field without clearing it, so a typed category survives switching away and back;
// save() passes the text on either way.
void SpaServiceDialog::showCustomCategory() {
    _fields.value(spa_form_field::customCategory)->setVisible(_category->currentText() == spa_records::otherCategory());
}

void SpaServiceDialog::save() {
    SpaServiceForm form;
    form.name = field(spa_form_field::name)->text();
    form.category = _category->currentText();
    form.customCategory = field(spa_form_field::customCategory)->text();
    form.durationText = field(spa_form_field::duration)->text();
    form.priceText = field(spa_form_field::price)->text();
    form.depositText = field(spa_form_field::deposit)->text();
    form.bufferText = field(spa_form_field::buffer)->text();
    const SpaFormResult<SpaService> composed = _setup.composeService(form, _editing);
    // Runs over the fields and not over the errors, so that a field which is now correct loses its
    // old message.
    for (auto it = _fields.begin(); it != _fields.end(); ++it) it.value()->setError(composed.errors.value(it.key()));
    if (!composed.record) return;
    _result = composed.record;
    accept();
}

}  // namespace quorvel_app::spa::ui

/*
 * Collects a sign-up form, checks it and hands it to SignIn to create the account. The chosen
 * category decides which further choices are shown, checked and passed on, and the combo boxes
 * carry the stored values as item data behind their labels. submit() runs validate(), locks the
 * controls with setSaving() and starts create(), which awaits the answer and then either accepts
 * the dialog or shows the failure and unlocks. form() checks nothing itself, so its result is
 * complete only after validate() has returned no problem.
 */
#include "app/shell/frame/create_account_dialog.h"

#include "app/accounts/sign_in_texts.h"
#include "app/model/text_bounds.h"
#include "app/shell/home/sign_in.h"
#include "app/ui_kit/app_icons.h"
#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/text_tone.h"
#include "platform/runtime/async.h"

#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel_app {

namespace {

// One combo box entry: the value goes into the account form, the label is what the user reads.
// Both are read as UTF-8.
struct Choice {
    const char* value;
    const char* label;
};

// The values "product" and "service" are compared literally in categoryChanged(), validate() and
// form(), so a change here has to be made there too.
constexpr Choice kCategories[] = {{"product", "Retail / Wholesale"}, {"service", "Service Business"}};
constexpr Choice kSalesModels[] = {
    {"retail_only", "Retail only"}, {"wholesale_only", "Wholesale only"}, {"retail_wholesale", "Retail and wholesale"}};
constexpr Choice kIndustries[] = {{"general_merchandise", "General merchandise"},
                                  {"clothing_fashion", "Clothing and fashion"},
                                  {"electronics", "Electronics"},
                                  {"groceries", "Groceries"},
                                  {"beauty_cosmetics", "Beauty and cosmetics"},
                                  {"other_product", "Other product business"}};
constexpr Choice kServiceTypes[] = {{"spa", "Spa"}, {"other_service", "Other service business"}};

// The array length is deduced from the argument, so a choice can be added to a table without
// touching a count.
template <size_t N>
QComboBox* choiceBox(const QString& name, const Choice (&choices)[N]) {
    auto* box = new QComboBox;
    box->setAccessibleName(name);
    // The blank first entry carries an empty value and stands for "nothing chosen yet". validate()
    // relies on it to ask for a selection, and categoryChanged() returns to it with index 0.
    box->addItem(QString(), QString());
    for (const Choice& choice : choices) box->addItem(QString::fromUtf8(choice.label), QString::fromUtf8(choice.value));
    box->setCurrentIndex(0);
    return box;
}

QLineEdit* textField(const QString& name) {
    auto* field = new QLineEdit;
    field->setAccessibleName(name);
    // QLineEdit cuts pasted or assigned text to this length as well as typed text. The password
    // fields get the same limit, since hiddenField() starts from this function.
    field->setMaxLength(kMaxFieldText);
    return field;
}

// A password field with its own show/hide button.
QLineEdit* hiddenField(const QString& name, QWidget* row) {
    // The row must come without a layout, as one is installed on it below. The caller places the
    // row in the form and keeps the returned field to read the text.
    auto* field = textField(name);
    field->setEchoMode(QLineEdit::Password);
    auto* eye = new QToolButton;
    eye->setCheckable(true);
    eye->setAccessibleName(QStringLiteral("Show password"));
    eye->setToolTip(QStringLiteral("Show password"));
    // The colour is read once and captured by the handler, so both icons of the button are drawn
    // in the same ink.
    const QColor ink = AppPalette::of(row).textSecondary();
    eye->setIcon(appIcon(AppIconKind::visibility, ink));
    QObject::connect(eye, &QToolButton::toggled, field, [field, eye, ink](bool shown) {
        field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        const QString tip = shown ? QStringLiteral("Hide password") : QStringLiteral("Show password");
        eye->setToolTip(tip);
        eye->setAccessibleName(tip);
        eye->setIcon(appIcon(shown ? AppIconKind::visibilityOff : AppIconKind::visibility, ink));
    });
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field, 1);
    layout->addWidget(eye);
    return field;
}

// A field under its label, one cell of the form's grid.
QWidget* labelled(const QString& label, QWidget* field) {
    auto* cell = new QWidget;
    auto* column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* text = new QLabel(label);
    text->setBuddy(field);
    ui_kit::setTone(text, ui_kit::Tone::secondary);
    column->addWidget(text);
    // Adding the field to the layout makes the cell its parent, so whoever takes the cell owns the
    // label and field with it.
    column->addWidget(field);
    return cell;
}

// A box with no current entry yields an invalid variant, which becomes an empty string just like
// the blank first entry.
QString chosen(const QComboBox* box) { return box->currentData().toString(); }

}  // namespace

CreateAccountDialog::CreateAccountDialog(SignIn& signIn, const QStringList& countries, QWidget* parent)
    : ui_kit::Dialog(parent, QStringLiteral("Create Account")), _signIn(signIn) {
    setMinimumWidth(kWidth);

    _fullName = textField(QStringLiteral("Full name"));
    _businessName = textField(QStringLiteral("Business name"));
    _category = choiceBox(QStringLiteral("Business category"), kCategories);
    _salesModel = choiceBox(QStringLiteral("Sales model"), kSalesModels);
    _industry = choiceBox(QStringLiteral("Business industry"), kIndustries);
    _serviceType = choiceBox(QStringLiteral("Service type"), kServiceTypes);
    _country = new QComboBox;
    _country->setAccessibleName(QStringLiteral("Country"));
    // The box is editable so that a country can be typed. It has to be made editable before
    // completer() is used below, because a combo box without a line edit has no completer.
    // NoInsert keeps unknown text from being added to the list on Enter, and index -1 starts
    // without a preselected country.
    _country->setEditable(true);
    _country->setInsertPolicy(QComboBox::NoInsert);
    _country->addItems(countries);
    _country->setCurrentIndex(-1);
    // Matching anywhere in the name lets "land" find "Finland". That needs the popup, since inline
    // completion can only extend what was typed from its start.
    _country->completer()->setFilterMode(Qt::MatchContains);
    _country->completer()->setCompletionMode(QCompleter::PopupCompletion);
    _email = textField(QStringLiteral("Email"));
    // The row is made first because hiddenField() takes its palette from it and builds its layout
    // on it.
    auto* passwordRow = new QWidget(this);
    _password = hiddenField(QStringLiteral("Password"), passwordRow);
    auto* confirmationRow = new QWidget(this);
    _confirmation = hiddenField(QStringLiteral("Confirm password"), confirmationRow);

    // The choices of the category: sales model and industry for products,
    // the service type for services.
    _productChoices = new QWidget;
    auto* productRow = new QHBoxLayout(_productChoices);
    productRow->setContentsMargins(0, 0, 0, 0);
    productRow->setSpacing(16);
    productRow->addWidget(labelled(QStringLiteral("Sales model"), _salesModel), 1);
    productRow->addWidget(labelled(QStringLiteral("Business industry"), _industry), 1);
    _serviceChoices = new QWidget;
    auto* serviceRow = new QHBoxLayout(_serviceChoices);
    serviceRow->setContentsMargins(0, 0, 0, 0);
    serviceRow->setSpacing(16);
    serviceRow->addWidget(labelled(QStringLiteral("Service type"), _serviceType), 1);
    // The stretch takes the same share as the single field, so the service type fills about half
    // the width, like a column of the grid.
    serviceRow->addStretch(1);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->addWidget(labelled(QStringLiteral("Full name"), _fullName), 0, 0);
    grid->addWidget(labelled(QStringLiteral("Business name"), _businessName), 0, 1);
    grid->addWidget(labelled(QStringLiteral("Business category"), _category), 1, 0);
    grid->addWidget(labelled(QStringLiteral("Country"), _country), 1, 1);
    // Each group has its own grid row across both columns. At most one of them is visible, and a
    // hidden one takes no height.
    grid->addWidget(_productChoices, 2, 0, 1, 2);
    grid->addWidget(_serviceChoices, 3, 0, 1, 2);
    grid->addWidget(labelled(QStringLiteral("Email"), _email), 4, 0, 1, 2);
    grid->addWidget(labelled(QStringLiteral("Password"), passwordRow), 5, 0);
    grid->addWidget(labelled(QStringLiteral("Confirm password"), confirmationRow), 5, 1);
    body()->addLayout(grid);
    errorLabel()->setAccessibleName(QStringLiteral("Error"));

    _cancel = addButton(QStringLiteral("Cancel"));
    _create = addButton(QStringLiteral("Create Account"), ButtonRole::primary);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_create, &QPushButton::clicked, this, &CreateAccountDialog::submit);
    connect(_category, &QComboBox::currentIndexChanged, this, &CreateAccountDialog::categoryChanged);

    // The category starts blank, so this first call hides both groups; it needs all the boxes and
    // both group widgets to exist.
    categoryChanged();
    _fullName->setFocus();
}

void CreateAccountDialog::categoryChanged() {
    // A new category starts its own choices afresh.
    _salesModel->setCurrentIndex(0);
    _industry->setCurrentIndex(0);
    _serviceType->setCurrentIndex(0);
    // With the blank category neither comparison holds and both groups stay hidden.
    _productChoices->setVisible(chosen(_category) == u"product");
    _serviceChoices->setVisible(chosen(_category) == u"service");
}

std::optional<QString> CreateAccountDialog::validate() {
    if (_fullName->text().trimmed().isEmpty()) return QStringLiteral("Enter your full name.");
    if (_businessName->text().trimmed().isEmpty()) return QStringLiteral("Enter your business name.");
    const QString category = chosen(_category);
    if (category.isEmpty()) return QStringLiteral("Select a business category.");
    // Only the choices of the selected category are checked. The others are hidden and were reset
    // to blank, so checking them would block the form for a reason the user cannot see.
    if (category == u"product") {
        if (chosen(_salesModel).isEmpty()) return QStringLiteral("Select a sales model.");
        if (chosen(_industry).isEmpty()) return QStringLiteral("Select a business industry.");
    }
    if (category == u"service" && chosen(_serviceType).isEmpty()) return QStringLiteral("Select a service type.");
    // The typed text is looked up rather than the current index, which may lag behind the typing.
    // The match covers the whole name and ignores case: "france" finds "France", but "Fran" finds
    // nothing and is refused.
    if (_country->findText(_country->currentText(), Qt::MatchFixedString) < 0)
        return QStringLiteral("Select your country.");
    if (!accounts::sign_in_texts::isSignUpEmail(_email->text().trimmed())) return QStringLiteral("Enter a valid email address.");
    // The password is not trimmed, so spaces count: five characters are refused, six pass. The
    // size is in UTF-16 units, so a character outside the basic plane counts as two.
    if (_password->text().size() < 6) return QStringLiteral("Use at least 6 characters.");
    if (_confirmation->text() != _password->text()) return QStringLiteral("Passwords do not match.");
    return std::nullopt;
}

NewAccountForm CreateAccountDialog::form() const {
    const QString category = chosen(_category);
    // Using the index of the match returns the country in the list's spelling, so a typed "france"
    // is passed on as "France". Without a match the country stays empty.
    const int country = _country->findText(_country->currentText(), Qt::MatchFixedString);
    return NewAccountForm{.fullName = _fullName->text().trimmed(),
                          .businessName = _businessName->text().trimmed(),
                          .category = category,
                          .salesModel = category == u"product" ? chosen(_salesModel) : QString(),
                          .industry = category == u"product" ? chosen(_industry) : QString(),
                          .serviceType = category == u"service" ? chosen(_serviceType) : QString(),
                          .country = country >= 0 ? _country->itemText(country) : QString(),
                          .email = _email->text().trimmed(),
                          .password = _password->text()};
}

void CreateAccountDialog::setSaving(bool saving) {
    _saving = saving;
    // The element type is spelled out because the list mixes buttons and combo boxes, from which
    // no common pointer type would be deduced.
    for (QWidget* control : std::initializer_list<QWidget*>{_create, _cancel, _category, _salesModel, _industry,
                                                           _serviceType, _country})
        control->setEnabled(!saving);
    _create->setText(saving ? QStringLiteral("Creating…") : QStringLiteral("Create Account"));
}

void CreateAccountDialog::submit() {
    // submit() is public, so disabling the button alone would not stop a second call while an
    // account is being created.
    if (_saving) return;
    const std::optional<QString> problem = validate();
    // When the form is valid this passes an empty text, which replaces the message of an earlier
    // attempt.
    setError(problem.value_or(QString()));
    if (problem) return;
    // The lock has to come before the start. A QCoro task runs at once up to its first suspension,
    // so a failure that is ready immediately would unlock the form first and this call would then
    // leave it locked.
    setSaving(true);
    rt::startDetached(create(form()), QStringLiteral("create the account"));
}

// The form is taken by value so that the coroutine owns it; a reference to the caller's temporary
// would dangle after the first suspension.
QCoro::Task<> CreateAccountDialog::create(NewAccountForm account) {
    // The token is taken before the wait and tells afterwards whether the dialog still exists; no
    // member may be touched until it has been checked.
    const rt::LifetimeToken token = _lifetime.token();
    auto accountCreation = _signIn.createAccount(std::move(account));
    const std::optional<QString> failure = co_await std::move(accountCreation);
    if (!token) co_return;
    if (!failure) {
        // The controls stay locked on success, as the dialog closes and must not submit again.
        accept();
        co_return;
    }
    // After a failure the entered text is left in place, so the user can correct it and submit
    // again.
    setError(*failure);
    setSaving(false);
}

}  // namespace quorvel_app

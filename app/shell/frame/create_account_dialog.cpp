#include "app/shell/frame/create_account_dialog.h"

#include "app/accounts/sign_in_texts.h"
#include "app/shell/home/sign_in.h"
#include "app/ui_kit/keyboard_button_box.h"
#include "platform/runtime/async.h"

#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace stallwick_app {

namespace {

struct Choice {
    const char* value;
    const char* label;
};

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

template <size_t N>
QComboBox* choiceBox(const QString& name, const Choice (&choices)[N]) {
    auto* box = new QComboBox;
    box->setAccessibleName(name);
    box->addItem(QString(), QString());
    for (const Choice& choice : choices) box->addItem(QString::fromUtf8(choice.label), QString::fromUtf8(choice.value));
    box->setCurrentIndex(0);
    return box;
}

QLineEdit* textField(const QString& name) {
    auto* field = new QLineEdit;
    field->setAccessibleName(name);
    return field;
}

QLineEdit* hiddenField(const QString& name, QWidget* row, QVBoxLayout* into) {
    auto* field = textField(name);
    field->setEchoMode(QLineEdit::Password);
    auto* eye = new QPushButton(QStringLiteral("Show"));
    eye->setAccessibleName(QStringLiteral("Show password"));
    eye->setToolTip(QStringLiteral("Show password"));
    eye->setCheckable(true);
    QObject::connect(eye, &QPushButton::toggled, field, [field, eye](bool shown) {
        field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        const QString tip = shown ? QStringLiteral("Hide password") : QStringLiteral("Show password");
        eye->setToolTip(tip);
        eye->setAccessibleName(tip);
        eye->setText(shown ? QStringLiteral("Hide") : QStringLiteral("Show"));
    });
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field, 1);
    layout->addWidget(eye);
    Q_UNUSED(into);
    return field;
}

QString chosen(const QComboBox* box) { return box->currentData().toString(); }

}  // namespace

CreateAccountDialog::CreateAccountDialog(SignIn& signIn, const QStringList& countries, QWidget* parent)
    : QDialog(parent), _signIn(signIn) {
    setWindowTitle(QStringLiteral("Create Account"));
    setAccessibleName(QStringLiteral("Create Account"));
    setFixedWidth(kWidth);

    auto* content = new QWidget;
    auto* form = new QFormLayout(content);
    _fullName = textField(QStringLiteral("Full name"));
    _businessName = textField(QStringLiteral("Business name"));
    _category = choiceBox(QStringLiteral("Business category"), kCategories);
    _salesModel = choiceBox(QStringLiteral("Sales model"), kSalesModels);
    _industry = choiceBox(QStringLiteral("Business industry"), kIndustries);
    _serviceType = choiceBox(QStringLiteral("Service type"), kServiceTypes);
    _country = new QComboBox;
    _country->setAccessibleName(QStringLiteral("Country"));
    _country->setEditable(true);
    _country->setInsertPolicy(QComboBox::NoInsert);
    _country->addItems(countries);
    _country->setCurrentIndex(-1);
    _country->completer()->setFilterMode(Qt::MatchContains);
    _country->completer()->setCompletionMode(QCompleter::PopupCompletion);
    _email = textField(QStringLiteral("Email"));
    auto* passwordRow = new QWidget;
    _password = hiddenField(QStringLiteral("Password"), passwordRow, nullptr);
    auto* confirmationRow = new QWidget;
    _confirmation = hiddenField(QStringLiteral("Confirm password"), confirmationRow, nullptr);

    _productChoices = new QWidget;
    auto* productForm = new QFormLayout(_productChoices);
    productForm->setContentsMargins(0, 0, 0, 0);
    productForm->addRow(QStringLiteral("Sales model"), _salesModel);
    productForm->addRow(QStringLiteral("Business industry"), _industry);
    _serviceChoices = new QWidget;
    auto* serviceForm = new QFormLayout(_serviceChoices);
    serviceForm->setContentsMargins(0, 0, 0, 0);
    serviceForm->addRow(QStringLiteral("Service type"), _serviceType);

    form->addRow(QStringLiteral("Full name"), _fullName);
    form->addRow(QStringLiteral("Business name"), _businessName);
    form->addRow(QStringLiteral("Business category"), _category);
    form->addRow(_productChoices);
    form->addRow(_serviceChoices);
    form->addRow(QStringLiteral("Country"), _country);
    form->addRow(QStringLiteral("Email"), _email);
    form->addRow(QStringLiteral("Password"), passwordRow);
    form->addRow(QStringLiteral("Confirm password"), confirmationRow);
    _error = new QLabel;
    _error->setWordWrap(true);
    _error->setAccessibleName(QStringLiteral("Error"));
    _error->setStyleSheet(QStringLiteral("color: #B42318;"));
    form->addRow(_error);

    auto* scroll = new QScrollArea;
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);

    _cancel = new QPushButton(QStringLiteral("Cancel"));
    _create = new QPushButton(QStringLiteral("Create Account"));
    _create->setDefault(true);
    _cancel->setAccessibleName(QStringLiteral("Cancel"));
    _create->setAccessibleName(QStringLiteral("Create Account"));
    auto* buttons = new ui_kit::KeyboardButtonBox;
    buttons->addButton(_cancel, QDialogButtonBox::RejectRole);
    buttons->addButton(_create, QDialogButtonBox::AcceptRole);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_create, &QPushButton::clicked, this, &CreateAccountDialog::submit);
    connect(_category, &QComboBox::currentIndexChanged, this, &CreateAccountDialog::categoryChanged);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll, 1);
    layout->addWidget(buttons);
    categoryChanged();
    _fullName->setFocus();
}

void CreateAccountDialog::categoryChanged() {
    // A new category starts its own choices afresh.
    _salesModel->setCurrentIndex(0);
    _industry->setCurrentIndex(0);
    _serviceType->setCurrentIndex(0);
    _productChoices->setVisible(chosen(_category) == u"product");
    _serviceChoices->setVisible(chosen(_category) == u"service");
}

std::optional<QString> CreateAccountDialog::validate() {
    if (_fullName->text().trimmed().isEmpty()) return QStringLiteral("Enter your full name.");
    if (_businessName->text().trimmed().isEmpty()) return QStringLiteral("Enter your business name.");
    const QString category = chosen(_category);
    if (category.isEmpty()) return QStringLiteral("Select a business category.");
    if (category == u"product") {
        if (chosen(_salesModel).isEmpty()) return QStringLiteral("Select a sales model.");
        if (chosen(_industry).isEmpty()) return QStringLiteral("Select a business industry.");
    }
    if (category == u"service" && chosen(_serviceType).isEmpty()) return QStringLiteral("Select a service type.");
    if (_country->findText(_country->currentText(), Qt::MatchFixedString) < 0)
        return QStringLiteral("Select your country.");
    if (!sign_in_texts::isSignUpEmail(_email->text().trimmed())) return QStringLiteral("Enter a valid email address.");
    if (_password->text().size() < 6) return QStringLiteral("Use at least 6 characters.");
    if (_confirmation->text() != _password->text()) return QStringLiteral("Passwords do not match.");
    return std::nullopt;
}

NewAccountForm CreateAccountDialog::form() const {
    const QString category = chosen(_category);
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
    for (QWidget* control : std::initializer_list<QWidget*>{_create, _cancel, _category, _salesModel, _industry,
                                                           _serviceType, _country})
        control->setEnabled(!saving);
    _create->setText(saving ? QStringLiteral("Creating…") : QStringLiteral("Create Account"));
}

void CreateAccountDialog::submit() {
    if (_saving) return;
    const std::optional<QString> problem = validate();
    _error->setText(problem.value_or(QString()));
    if (problem) return;
    setSaving(true);
    rt::startDetached(create(form()), QStringLiteral("create the account"));
}

QCoro::Task<> CreateAccountDialog::create(NewAccountForm account) {
    const ui_kit::LifetimeToken token = _lifetime.token();
    auto awaited1 = _signIn.createAccount(std::move(account));
    const std::optional<QString> failure = co_await std::move(awaited1);
    if (!token) co_return;
    if (!failure) {
        accept();
        co_return;
    }
    _error->setText(*failure);
    setSaving(false);
}

}  // namespace stallwick_app

#pragma once

#include "app/shell/home/sign_in.h"
#include "platform/runtime/lifetime.h"
#include "app/ui_kit/themed_dialog.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace quorvel_app {

class SignIn;

// "Create Account": an owner account with its first business. The account is
// made in the cloud, its business is saved, and the dialog closes with the
// user signed out until the e-mail address is verified. The fields stand in
// two columns, so the whole form shows in the main window without scrolling.
class CreateAccountDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 640;

    CreateAccountDialog(SignIn& signIn, const QStringList& countries, QWidget* parent = nullptr);

    // The validators' first failure; none when the form is complete.
    std::optional<QString> validate();
    NewAccountForm form() const;
    // Validates and creates the account (the "Create Account" button).
    void submit();

    QLineEdit* fullNameField() const { return _fullName; }
    QLineEdit* businessNameField() const { return _businessName; }
    QComboBox* categoryField() const { return _category; }
    QComboBox* salesModelField() const { return _salesModel; }
    QComboBox* industryField() const { return _industry; }
    QComboBox* serviceTypeField() const { return _serviceType; }
    QComboBox* countryField() const { return _country; }
    QLineEdit* emailField() const { return _email; }
    QLineEdit* passwordField() const { return _password; }
    QLineEdit* confirmationField() const { return _confirmation; }
    QPushButton* createButton() const { return _create; }

private:
    void categoryChanged();
    void setSaving(bool saving);
    QCoro::Task<> create(NewAccountForm account);

    SignIn& _signIn;
    QLineEdit* _fullName;
    QLineEdit* _businessName;
    QComboBox* _category;
    QWidget* _productChoices;
    QComboBox* _salesModel;
    QComboBox* _industry;
    QWidget* _serviceChoices;
    QComboBox* _serviceType;
    QComboBox* _country;
    QLineEdit* _email;
    QLineEdit* _password;
    QLineEdit* _confirmation;
    QPushButton* _cancel;
    QPushButton* _create;
    bool _saving = false;
    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app

#include "app/shell/frame/online_sign_in_dialog.h"

#include "app/ui_kit/keyboard_button_box.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace stallwick_app {

OnlineSignInDialog::OnlineSignInDialog(const QString& email, QWidget* parent) : QDialog(parent) {
    setWindowTitle(kTitle);
    setAccessibleName(kTitle);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel;
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    text->setText(QStringLiteral("The connection is back. Enter the password of %1 to sign in online; until then "
                                 "the work on this computer is not sent to the cloud.")
                      .arg(email));
    layout->addWidget(text);
    auto* label = new QLabel(QStringLiteral("Password"));
    _password = new QLineEdit;
    _password->setEchoMode(QLineEdit::Password);
    _password->setAccessibleName(QStringLiteral("Password"));
    label->setBuddy(_password);
    layout->addWidget(label);
    layout->addWidget(_password);
    auto* buttons = new ui_kit::KeyboardButtonBox;
    QPushButton* signIn = buttons->addButton(QStringLiteral("Sign in"), QDialogButtonBox::AcceptRole);
    QPushButton* later = buttons->addButton(QStringLiteral("Later"), QDialogButtonBox::RejectRole);
    signIn->setAccessibleName(signIn->text());
    later->setAccessibleName(later->text());
    signIn->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (!_password->text().isEmpty()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString OnlineSignInDialog::password() const { return _password->text(); }

}  // namespace stallwick_app

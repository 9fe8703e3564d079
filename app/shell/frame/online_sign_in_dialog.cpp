/*
 * Asks for the password of the given e-mail and closes as accepted or rejected. It does not sign
 * in itself: whoever opened it reads the password on acceptance, while the dialog still exists.
 */
#include "app/shell/frame/online_sign_in_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel_app {

OnlineSignInDialog::OnlineSignInDialog(const QString& email, QWidget* parent) : ui_kit::Dialog(parent, kTitle) {
    QVBoxLayout* layout = body();
    auto* text = new QLabel;
    text->setWordWrap(true);
    // Keeps the label from reading characters in the e-mail as rich text.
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
    QPushButton* later = addButton(QStringLiteral("Later"));
    QPushButton* signIn = addButton(QStringLiteral("Sign in"), ButtonRole::primary);
    connect(signIn, &QPushButton::clicked, this, [this] {
        // An empty field shows the error and leaves the dialog open for another try. Nothing is
        // trimmed, so a password of spaces counts as entered.
        if (_password->text().isEmpty()) {
            setError(QStringLiteral("Enter your password."));
            return;
        }
        accept();
    });
    connect(later, &QPushButton::clicked, this, &QDialog::reject);
}

// Reads the live field, so the text is returned exactly as typed.
QString OnlineSignInDialog::password() const { return _password->text(); }

}  // namespace quorvel_app

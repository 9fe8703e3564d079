#pragma once

#include <QDialog>

class QLineEdit;

namespace stallwick_app {

// Asked when the connection returns during an offline session: the user's
// password, so the session signs in online and its work can reach the cloud.
class OnlineSignInDialog : public QDialog {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Back online");

    OnlineSignInDialog(const QString& email, QWidget* parent = nullptr);

    QString password() const;
    QLineEdit* passwordField() const { return _password; }

private:
    QLineEdit* _password;
};

}  // namespace stallwick_app

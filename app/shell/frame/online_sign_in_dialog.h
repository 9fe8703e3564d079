#pragma once

#include "app/ui_kit/themed_dialog.h"

class QLineEdit;

namespace quorvel_app {

// Asked when the connection returns during an offline session: the user's
// password, so the session signs in online and its work can reach the cloud.
class OnlineSignInDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Back online");

    OnlineSignInDialog(const QString& email, QWidget* parent = nullptr);

    QString password() const;
    QLineEdit* passwordField() const { return _password; }

private:
    QLineEdit* _password;
};

}  // namespace quorvel_app

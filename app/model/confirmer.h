#pragma once

// How an operation asks the user before it goes on. Header only and free of
// widgets, so operation libraries take it without linking Qt Widgets; the
// home state answers it with the themed confirmation dialog.

#include <QCoroTask>
#include <QString>

namespace quorvel_app {

class Confirmer {
public:
    virtual ~Confirmer() = default;

    // True only when the confirming button was chosen.
    virtual QCoro::Task<bool> confirm(QString title, QString text, QString confirmLabel) = 0;
};

}  // namespace quorvel_app

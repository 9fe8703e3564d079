#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

namespace quorvel_app {

class QuorvelHomePageState;

// "Notifications": the list of the moment of opening; a row whose section
// the user may open closes the dialog and opens it.
QCoro::Task<> showNotifications(QuorvelHomePageState& home, QPointer<QWidget> parent);

}  // namespace quorvel_app

#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

namespace stallwick_app {

class StallwickHomePageState;

// "Notifications": the list of the moment of opening; a row whose section
// the user may open closes the dialog and opens it.
QCoro::Task<> showNotifications(StallwickHomePageState& home, QPointer<QWidget> parent);

}  // namespace stallwick_app

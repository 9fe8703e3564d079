#pragma once

#include "app/spa/ui/spa_operations.h"
#include "platform/runtime/lifetime.h"
#include "app/ui_kit/page.h"

#include <QCoroTask>

#include <memory>

class QPushButton;
namespace quorvel_app {
struct PageContext;
}  // namespace quorvel_app

namespace quorvel_app::spa::ui {

class SpaAppointmentList;

// Opens the booking dialog and saves its appointment; the shared step of
// the appointment pages and the dashboard.
QCoro::Task<> bookSpaAppointment(std::shared_ptr<SpaOperations> ops, QPointer<QWidget> parent);
// Publishes the booking profile and shows the link dialog.
QCoro::Task<> shareSpaBookingLink(std::shared_ptr<SpaOperations> ops, QPointer<QWidget> parent);

// "Calendar", "Appointments" and "Checkout": the active workspace's
// appointments, earliest first; the checkout mode lists only open ones.
class SpaAppointmentsPage : public ui_kit::Page {
    Q_OBJECT
public:
    enum class Mode { calendar, appointments, checkout };

    SpaAppointmentsPage(quorvel_app::PageContext& context, Mode mode, QWidget* parent = nullptr);

    SpaAppointmentList* list() const { return _list; }
    QPushButton* bookButton() const { return _book; }    // null in checkout mode
    QPushButton* shareButton() const { return _share; }  // null in checkout mode

protected:
    void refresh() override;

private:
    quorvel_app::PageContext& _context;
    Mode _mode;
    rt::Lifetime _lifetime;
    std::shared_ptr<SpaOperations> _ops;
    SpaAppointmentList* _list;
    QPushButton* _book = nullptr;
    QPushButton* _share = nullptr;
};

}  // namespace quorvel_app::spa::ui

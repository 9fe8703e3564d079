#pragma once

#include "app/ui_kit/themed_dialog.h"

#include "app/spa/spa_appointments.h"
#include "app/spa/ui/spa_form_widgets.h"

#include <functional>
#include <optional>

class QComboBox;
class QDateEdit;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimeEdit;

namespace quorvel_app::spa::ui {

// "Book appointment": the customer, service, therapist, room, day and time,
// deposit and notes. "Book appointment" checks the working hours and the
// therapist's and room's other bookings; a refusal stays in the dialog with
// everything kept. Accepted, the dialog holds the appointment to save.
class SpaBookingDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    // The choices come from `business` as it is now; the booking checks read
    // the active workspace when "Book appointment" is pressed, so bookings
    // merged in meanwhile count. `today` bounds the dates offered.
    SpaBookingDialog(const SpaAppointments& appointments, const BusinessWorkspace& business,
                     const SpaBookingDefaults& defaults, const QDate& today, QWidget* parent = nullptr);
    const std::optional<SpaAppointment>& appointment() const { return _result; }

    // Fills the form from a saved customer: the id is kept, the name and
    // phone fields are overwritten (and stay editable).
    void pickCustomer(const Customer& customer);
    // Presses "Book appointment".
    void book();

    QPushButton* customerButton() const { return _customerButton; }
    FormField* nameField() const { return _name; }
    FormField* phoneField() const { return _phone; }
    FormField* depositField() const { return _deposit; }
    QComboBox* serviceBox() const { return _service; }
    QComboBox* therapistBox() const { return _therapist; }
    QComboBox* roomBox() const { return _room; }  // null when no room can be booked
    QDateEdit* dateEdit() const { return _date; }
    QTimeEdit* timeEdit() const { return _time; }
    QLabel* depositHint() const { return _depositHint; }

private:
    void updateDepositHint();
    void openCustomerPicker();

    const SpaAppointments& _appointments;
    BusinessWorkspace _choices;  // services, customers and currency at opening
    QString _customerId;
    QPushButton* _customerButton;
    FormField* _name;
    FormField* _phone;
    QComboBox* _service;
    QComboBox* _therapist;
    QComboBox* _room = nullptr;
    QDateEdit* _date;
    QTimeEdit* _time;
    FormField* _deposit;
    QLabel* _depositHint;
    QPlainTextEdit* _notes;
    std::optional<SpaAppointment> _result;
};

}  // namespace quorvel_app::spa::ui

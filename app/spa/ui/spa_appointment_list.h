#pragma once

#include "app/model/business_workspace.h"
#include "app/spa/ui/spa_table_model.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QTableView;
class QToolButton;

namespace quorvel_app::spa::ui {

class SpaOperations;

// A list of appointment cards as a table: the start as "HH:MM", customer and
// service, date, therapist and room, status and balance. The "Appointment
// actions" menu (and the context menu) of the selected appointment sets any
// of the seven statuses or opens the checkout of an open appointment.
class SpaAppointmentList : public QWidget {
    Q_OBJECT
public:
    SpaAppointmentList(std::shared_ptr<SpaOperations> operations, QString emptyText, QWidget* parent = nullptr);

    // Shows these appointments, in this order, with names from `business`.
    void setAppointments(const QList<SpaAppointment>& appointments, const BusinessWorkspace* business);

    QTableView* view() const { return _view; }
    SpaTableModel* model() const { return _model; }
    QToolButton* actionsButton() const { return _actions; }
    // The menu for the appointment of that id (what the button and the
    // context menu open); the caller owns it.
    QMenu* menuFor(const QString& appointmentId, QWidget* parent);

    // The rows of these appointments as the list shows them.
    static QList<SpaTableModel::Row> rowsFor(const QList<SpaAppointment>& appointments, const BusinessWorkspace* business);

private:
    void checkout(const QString& appointmentId);
    QString selectedId() const;
    void updateActions();

    std::shared_ptr<SpaOperations> _ops;
    SpaTableModel* _model;
    QTableView* _view;
    QLabel* _empty;
    QToolButton* _actions;
    QList<SpaAppointment> _shown;
};

}  // namespace quorvel_app::spa::ui

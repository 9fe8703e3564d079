#pragma once

#include "app/spa/ui/spa_operations.h"
#include "platform/runtime/lifetime.h"
#include "app/ui_kit/page.h"

#include <QCoroTask>
#include <QDate>

#include <memory>

class QHBoxLayout;
namespace quorvel_app::ui_kit {
class FlowLayout;
}
class QLabel;
class QPushButton;
class QTableView;
namespace quorvel_app {
struct PageContext;
}  // namespace quorvel_app

namespace quorvel_app::spa::ui {

class SpaAppointmentList;
class SpaTableModel;

// Colour pairs of the spa figures, by theme.
namespace spa_colors {
enum class Tone { blue, green, red, amber };
QColor of(Tone tone, bool lightTheme);
}  // namespace spa_colors

// The spa "Dashboard": today's bookings on the computer's clock, how many
// completed, the money collected and the active therapists, and today's
// schedule with each appointment's status menu and checkout.
class SpaDashboardPage : public ui_kit::Page {
    Q_OBJECT
public:
    SpaDashboardPage(quorvel_app::PageContext& context, QWidget* parent = nullptr);

    QPushButton* newAppointmentButton() const { return _newAppointment; }
    SpaAppointmentList* schedule() const { return _schedule; }
    // The metric tiles' label and value, in order (for tests and screen readers).
    QList<std::pair<QString, QString>> metrics() const;

protected:
    void refresh() override;

private:
    quorvel_app::PageContext& _context;
    rt::Lifetime _lifetime;
    std::shared_ptr<SpaOperations> _ops;
    QPushButton* _newAppointment;
    ui_kit::FlowLayout* _tiles;
    SpaAppointmentList* _schedule;
};

// The spa "Reports": one business date's bookings, completions,
// cancellations, service revenue, expenses and net income, with revenue by
// service, expenses by category and the day's expenses.
class SpaReportsPage : public ui_kit::Page {
    Q_OBJECT
public:
    SpaReportsPage(quorvel_app::PageContext& context, QWidget* parent = nullptr);

    QPushButton* dateButton() const { return _dateButton; }
    QList<std::pair<QString, QString>> metrics() const;
    SpaTableModel* revenueModel() const { return _revenue; }
    SpaTableModel* expenseCategoryModel() const { return _categories; }
    SpaTableModel* expenseDetailModel() const { return _details; }

    // Sets the report date (the date picker's choice) and redraws.
    void setReportDate(const QDate& date);
    const QDate& reportDate() const { return _reportDate; }
    QCoro::Task<> pickReportDate();

protected:
    void refresh() override;

private:
    quorvel_app::PageContext& _context;
    rt::Lifetime _lifetime;
    QDate _reportDate;  // lives with the page; not advanced at midnight
    QPushButton* _dateButton;
    ui_kit::FlowLayout* _tiles;
    SpaTableModel* _revenue;
    QTableView* _revenueView;
    QLabel* _revenueEmpty;
    SpaTableModel* _categories;
    QTableView* _categoryView;
    QLabel* _expensesEmpty;
    QWidget* _detailsBlock;
    SpaTableModel* _details;
};

}  // namespace quorvel_app::spa::ui

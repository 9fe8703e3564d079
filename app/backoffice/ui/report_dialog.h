#pragma once

#include "app/ui_kit/themed_dialog.h"

#include "app/backoffice/report_view.h"

#include <QCoroTask>
#include <QDate>

#include <optional>

class QCalendarWidget;

namespace quorvel_app::backoffice::ui {

// The date picker of the reports: "Select report date", 1 January 2000 to
// the latest date given.
class ReportDatePicker : public ui_kit::Dialog {
    Q_OBJECT
public:
    ReportDatePicker(QDate selected, QDate minimum, QDate maximum, QWidget* parent = nullptr);
    QDate selectedDate() const;
    QCalendarWidget* calendar() const { return _calendar; }

private:
    QCalendarWidget* _calendar;
};

// A computed report: the date row when it has one, the summary rows, the
// note and the sections, with "Close". Picking another date closes it and
// leaves the date in pickedDate().
class ReportDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    explicit ReportDialog(const ReportView& view, QWidget* parent = nullptr);

    const ReportView& view() const { return _view; }
    const std::optional<QDate>& pickedDate() const { return _picked; }
    // Closes the dialog with this date, as a pick in the date picker does.
    void chooseDate(QDate date);

private:
    QCoro::Task<> pickDate();

    ReportView _view;
    std::optional<QDate> _picked;
};

}  // namespace quorvel_app::backoffice::ui

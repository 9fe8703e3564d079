/*
 * Shows a report as a dialog with an optional date button, a summary grid, a note and one table
 * per section, and provides the calendar dialog that picks another date. The content is laid out
 * once, in the constructor. A newly picked date does not redraw it: the date is stored and the
 * dialog closes as accepted, while Close rejects, so whoever opened it can tell the two apart.
 */
#include "app/backoffice/ui/report_dialog.h"

#include "app/model/report_dates.h"
#include "app/backoffice/ui/backoffice_widgets.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "platform/runtime/async.h"

#include <QCalendarWidget>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvel_app::backoffice::ui {

namespace {

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

ReportDatePicker::ReportDatePicker(QDate selected, QDate minimum, QDate maximum, QWidget* parent)
    : ui_kit::Dialog(parent, QStringLiteral("Select report date")) {
    setObjectName(QStringLiteral("reportDatePicker"));
    QVBoxLayout* column = body();
    _calendar = new QCalendarWidget;
    _calendar->setAccessibleName(QStringLiteral("Report date"));
    // Limits the calendar to the dates from minimum to maximum, both included.
    _calendar->setDateRange(minimum, maximum);
    _calendar->setSelectedDate(selected);
    column->addWidget(_calendar);
    QPushButton* cancel = addButton(QStringLiteral("Cancel"));
    QPushButton* ok = addButton(QStringLiteral("OK"), ButtonRole::primary);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Double-clicking a day or pressing Enter on it accepts the dialog at once, without OK.
    connect(_calendar, &QCalendarWidget::activated, this, &QDialog::accept);
}

QDate ReportDatePicker::selectedDate() const { return _calendar->selectedDate(); }

ReportDialog::ReportDialog(const ReportView& view, QWidget* parent)
    : ui_kit::Dialog(parent, view.title), _view(view) {
    setObjectName(QStringLiteral("reportDialog"));
    resize(720, 640);
    QVBoxLayout* column = body();

    // Without a selected date there is no button, and so no way to reach pickDate(), which reads
    // that date unchecked.
    if (view.selectedDate) {
        auto* dateRow = new QPushButton;
        dateRow->setObjectName(QStringLiteral("reportDateRow"));
        const QString text = QStringLiteral("Date\nClick to select another date\t%1")
                                 .arg(report_dates::cashSaleDate(*view.selectedDate));
        dateRow->setText(text);
        dateRow->setAccessibleName(QStringLiteral("Date"));
        dateRow->setAccessibleDescription(report_dates::cashSaleDate(*view.selectedDate));
        connect(dateRow, &QPushButton::clicked, this,
                [this] { rt::startDetached(pickDate(), QStringLiteral("pick a report date")); });
        column->addWidget(dateRow);
    }

    auto* summary = new QGridLayout;
    int row = 0;
    for (const ReportRow& entry : view.summary) {
        summary->addWidget(textLabel(entry.label), row, 0);
        auto* value = textLabel(entry.value);
        value->setFont(app_theme::font(app_theme::TextStyle::bodyMedium, QFont::Bold));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The row number advances only after the value is placed, so a label and its value share a
        // row: the first pair goes to row 0, columns 0 and 1, the next to row 1.
        summary->addWidget(value, row++, 1);
    }
    column->addLayout(summary);

    if (!view.note.isEmpty()) {
        column->addWidget(divider());
        auto* note = textLabel(view.note);
        QFont italic = note->font();
        italic.setItalic(true);
        note->setFont(italic);
        column->addWidget(note);
    }

    for (const ReportSection& section : view.sections) {
        column->addWidget(divider());
        auto* heading = textLabel(section.title);
        heading->setFont(app_theme::font(app_theme::TextStyle::titleSmall, QFont::Bold));
        column->addWidget(heading);
        // An empty section keeps its divider and heading, with a line of text in place of the
        // table.
        if (section.rows.isEmpty()) {
            column->addWidget(textLabel(QStringLiteral("No data available.")));
            continue;
        }
        // The model belongs to the dialog. Its two column names are blank because the header is
        // hidden below.
        auto* model = new TextTableModel({QString(), QString()}, this);
        QList<QStringList> rows;
        rows.reserve(section.rows.size());
        for (const ReportRow& entry : section.rows) rows.append({entry.label, entry.value});
        model->setRows(std::move(rows));
        auto* table = makeTable(model, section.title, 12);
        table->horizontalHeader()->hide();
        fitTableHeight(table, 12);
        column->addWidget(table);
    }
    // Takes up the spare height, so that a short report stays at the top.
    column->addStretch(1);
    QPushButton* close = addButton(QStringLiteral("Close"), ButtonRole::primary);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

// The date is stored before accept(), because accepting can resume the code that waits for this
// dialog and reads the choice.
void ReportDialog::chooseDate(QDate date) {
    _picked = date;
    accept();
}

// Needs a report with a selected date. Cancelling the calendar leaves the report open and
// unchanged.
QCoro::Task<> ReportDialog::pickDate() {
    QPointer<ReportDialog> self(this);
    // A report that sets no latest date allows dates up to today.
    const QDate maximum = _view.maximumDate.value_or(QDate::currentDate());
    auto* picker = new ReportDatePicker(*_view.selectedDate, QDate(2000, 1, 1), maximum, this);
    auto waiting = ui_kit::openAndWait(picker);
    const int result = co_await std::move(waiting);
    // The picker is a child of this dialog and is destroyed with it, so this check must come
    // before the picker is used again.
    if (!self) co_return;
    // The date is read before the picker is scheduled for deletion.
    const QDate date = picker->selectedDate();
    picker->deleteLater();
    if (result == QDialog::Accepted && date.isValid()) chooseDate(date);
}

}  // namespace quorvel_app::backoffice::ui

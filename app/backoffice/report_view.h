#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace quorvel_app::backoffice {

// One (label, value) line of a report.
struct ReportRow {
    QString label;
    QString value;

    friend bool operator==(const ReportRow&, const ReportRow&) = default;
};

// A titled group of rows; the dialog shows "No data available." for an empty one.
struct ReportSection {
    QString title;
    QList<ReportRow> rows;

    friend bool operator==(const ReportSection&, const ReportSection&) = default;
};

// A computed report as the report dialog shows it: a fixed picture of the
// moment it was built.
struct ReportView {
    QString icon;  // app_icons name
    QString title;
    QList<ReportRow> summary;
    QList<ReportSection> sections;
    // Both set for a report of one business date, which the dialog lets the
    // user change (no later than the maximum).
    std::optional<QDate> selectedDate{};
    std::optional<QDate> maximumDate{};
    QString note{};

    // The value of the summary row with this label; empty when there is none.
    QString summaryValue(const QString& label) const {
        for (const ReportRow& row : summary)
            if (row.label == label) return row.value;
        return {};
    }
    const ReportSection* section(const QString& sectionTitle) const {
        for (const ReportSection& s : sections)
            if (s.title == sectionTitle) return &s;
        return nullptr;
    }
};

}  // namespace quorvel_app::backoffice

#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace quorvel_app {

// The common frame of the overview pages (Help, Products, Purchases,
// Suppliers, Customers, Sales History, Expenses, Reports, Employees): a
// header panel with the section badge, the headline, the description and
// optional metric chips, and a body panel holding the page's own content.
class OverviewFrame : public QWidget {
    Q_OBJECT
public:
    struct Header {
        QString sectionLabel;
        QColor accent;
        QString headline;
        QString description;
        bool compact = false;  // a smaller headline
    };

    OverviewFrame(Header header, QWidget* body, QWidget* parent = nullptr);

    // Replaces the metric chips under the description (none hides the row).
    void setMetricChips(const QList<QWidget*>& chips);
    QWidget* body() const { return _body; }
    QLabel* headlineLabel() const { return _headline; }

private:
    QLabel* _headline;
    QWidget* _chipRow;
    QWidget* _body;
};

}  // namespace quorvel_app

#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

namespace quorvel_app::spa::ui {

// The pieces the spa dialogs and pages are built from.

// A labelled text field with its error line below it. The field's
// accessible name is its label.
class FormField : public QWidget {
public:
    FormField(const QString& label, const QString& text = {}, QWidget* parent = nullptr);

    QLineEdit* edit() const { return _edit; }
    QString text() const { return _edit->text(); }
    // Shows the error under the field; empty hides it.
    void setError(const QString& error);
    QString error() const { return _error->isVisible() ? _error->text() : QString(); }

private:
    QLineEdit* _edit;
    QLabel* _error;
};

// The header row of every spa page: the title as a bold headline, the
// description below it, and the action buttons at the right.
class PageHeader : public QWidget {
public:
    PageHeader(const QString& title, const QString& description, QWidget* parent = nullptr);
    // Adds a button at the right; its accessible name is its text.
    QPushButton* addAction(const QString& text);

private:
    QHBoxLayout* _actions;
};

// A bold section title inside a panel.
QLabel* sectionTitle(const QString& text, QWidget* parent = nullptr);

}  // namespace quorvel_app::spa::ui

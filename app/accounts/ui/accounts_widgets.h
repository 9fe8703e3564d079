#pragma once

// Small building blocks of the accounts pages and dialogs.

#include <QColor>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace quorvel_app::accounts::ui {

namespace accounts_ui {

// A label whose accessible name follows its text.
QLabel* label(const QString& text, QWidget* parent = nullptr);
void setText(QLabel* label, const QString& text);
// A wrapped label in the secondary text role.
QLabel* note(const QString& text);
QPushButton* pushButton(const QString& text);
// A field or choice named for screen readers by its visible label.
QLineEdit* lineEdit(const QString& name);
QComboBox* comboBox(const QString& name);
QCheckBox* checkBox(const QString& text);
// The red line of a dialog's message, hidden while empty.
QLabel* errorLine();
void showError(QLabel* line, const QString& text);
// The accent of the settings pages in the current theme.
QColor accent(const QWidget* widget);
// A section start: the badge, the heading and the text below it.
QWidget* sectionHead(const QString& badge, const QString& heading, const QString& text, QColor color);
// A horizontal rule between sections.
QWidget* divider();

}  // namespace accounts_ui

}  // namespace quorvel_app::accounts::ui

/*
 * Builds the labels, fields and section parts shared by the accounts screens, keeping what is
 * shown and what a screen reader announces in step. Most functions return a widget without a
 * parent, which the caller must put into a layout or otherwise own.
 */
#include "app/accounts/ui/accounts_widgets.h"

#include "app/model/text_bounds.h"
#include "app/ui_kit/labelled_button.h"
#include "app/ui_kit/text_tone.h"

#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/display_components.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel_app::accounts::ui {

namespace accounts_ui {

QLabel* label(const QString& text, QWidget* parent) {
    auto* result = new QLabel(text, parent);
    result->setAccessibleName(text);
    return result;
}

// Use this instead of QLabel::setText() on labels made here; otherwise a screen reader goes on
// announcing the old text.
void setText(QLabel* label, const QString& text) {
    label->setText(text);
    label->setAccessibleName(text);
}

QLabel* note(const QString& text) {
    QLabel* result = label(text);
    result->setWordWrap(true);
    ui_kit::setTone(result, ui_kit::Tone::secondary);
    return result;
}

QPushButton* pushButton(const QString& text) { return ui_kit::labelledButton(text); }

// The name also serves as the placeholder. Callers may replace the placeholder or lower the length
// limit afterwards.
QLineEdit* lineEdit(const QString& name) {
    auto* edit = new QLineEdit;
    edit->setAccessibleName(name);
    edit->setMaxLength(kMaxFieldText);
    edit->setPlaceholderText(name);
    return edit;
}

QComboBox* comboBox(const QString& name) {
    auto* combo = new QComboBox;
    combo->setAccessibleName(name);
    return combo;
}

QCheckBox* checkBox(const QString& text) {
    // "Rooms & Resources" reads as written: a single "&" would mark a shortcut.
    auto* box = new QCheckBox(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")));
    // Takes the text before doubling, so "A & B" is announced as written although the box itself
    // holds "A && B".
    box->setAccessibleName(text);
    return box;
}

QLabel* errorLine() {
    QLabel* line = label(QString());
    line->setObjectName(QStringLiteral("dialogError"));
    line->setWordWrap(true);
    ui_kit::setTone(line, ui_kit::Tone::error);
    line->hide();
    return line;
}

// An empty text both clears and hides the line, which is how callers withdraw an error.
void showError(QLabel* line, const QString& text) {
    setText(line, text);
    line->setVisible(!text.isEmpty());
}

QColor accent(const QWidget* widget) { return AppPalette::of(widget).primary(); }

QWidget* sectionHead(const QString& badge, const QString& heading, const QString& text, QColor color) {
    auto* head = new QWidget;
    auto* column = new QVBoxLayout(head);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* chip = new SectionBadge(badge, AppPalette::withOpacity(color, 0.16), color);
    chip->setAccessibleName(badge);
    column->addWidget(chip, 0, Qt::AlignLeft);
    QLabel* title = label(heading);
    title->setWordWrap(true);
    title->setFont(app_theme::font(app_theme::TextStyle::titleLarge, QFont::Bold));
    column->addWidget(title);
    // An empty text adds no label, so the column's spacing leaves no gap under the heading.
    if (!text.isEmpty()) column->addWidget(note(text));
    return head;
}

QWidget* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace accounts_ui

}  // namespace quorvel_app::accounts::ui

/*
 * Builds the small composite widgets that the spa dialogs and pages share: a captioned line edit
 * with an error line, a page header with room for buttons, and a bold section title. Captions and
 * titles are also set as accessible names, so a screen reader announces the same text that is
 * shown.
 */
#include "app/spa/ui/spa_form_widgets.h"

#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/form_error.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace quorvel_app::spa::ui {

FormField::FormField(const QString& label, const QString& text, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* caption = new QLabel(label, this);
    _edit = new QLineEdit(text, this);
    _edit->setAccessibleName(label);
    _edit->setObjectName(label);
    caption->setBuddy(_edit);
    // Gets its parent from the layout when it is added below, so this widget deletes it too.
    _error = ui_kit::formErrorLabel();
    layout->addWidget(caption);
    layout->addWidget(_edit);
    layout->addWidget(_error);
}

void FormField::setError(const QString& error) {
    _error->setText(error);
    _error->setVisible(!error.isEmpty());
    // Repeats the message for assistive technology; an empty error clears it again.
    _edit->setAccessibleDescription(error);
}

PageHeader::PageHeader(const QString& title, const QString& description, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout();
    auto* headline = new QLabel(title, this);
    headline->setFont(app_theme::boldScaled(headline->font(), 1.6));
    headline->setAccessibleName(title);
    auto* body = new QLabel(description, this);
    body->setWordWrap(true);
    texts->addWidget(headline);
    texts->addWidget(body);
    // The stretch gives the texts the spare width and so pushes the action buttons to the right
    // edge.
    row->addLayout(texts, 1);
    _actions = new QHBoxLayout();
    row->addLayout(_actions);
}

QPushButton* PageHeader::addAction(const QString& text) {
    auto* button = new QPushButton(text, this);
    button->setAccessibleName(text);
    _actions->addWidget(button);
    return button;
}

QLabel* sectionTitle(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(app_theme::boldScaled(label->font(), 1.2));
    label->setAccessibleName(text);
    return label;
}

}  // namespace quorvel_app::spa::ui

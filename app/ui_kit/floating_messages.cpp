/*
 * Shows one message at a time as a child widget placed by hand over the bottom of its parent.
 * show() fills the text and the button, places the widget and starts a timer that hides it; a
 * counter raised by each message tells an older timer that its message has been replaced. An event
 * filter on the parent places the widget again on a resize.
 */
#include "app/ui_kit/floating_messages.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace quorvel_app {

FloatingMessages::FloatingMessages(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("floatingMessage"));
    // Its colours come with the theme's style sheet (the inverse of the page,
    // as a tool tip's), so a theme switch recolours a message on screen.
    setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 10, 10);
    _text = new QLabel;
    _text->setObjectName(QStringLiteral("floatingMessageText"));
    _text->setWordWrap(true);
    _text->setTextFormat(Qt::PlainText);
    _action = new QPushButton;
    _action->setObjectName(QStringLiteral("floatingMessageAction"));
    _action->setFlat(true);
    row->addWidget(_text, 1);
    row->addWidget(_action);
    connect(_action, &QPushButton::clicked, this, [this] {
        // Copied first, since the action may itself show a message and so replace _run while it is
        // running.
        auto run = _run;
        hide();
        if (run) run();
    });
    parent->installEventFilter(this);
    hide();
}

void FloatingMessages::show(const QString& text, const quorvel_app::MessageOptions& options) {
    _text->setText(text);
    _text->setAccessibleName(text);
    setAccessibleName(text);
    const bool hasAction = !options.actionLabel.isEmpty() && options.action;
    _action->setVisible(hasAction);
    _action->setText(options.actionLabel);
    _action->setAccessibleName(options.actionLabel);
    _run = hasAction ? options.action : std::function<void()>();
    place();
    QWidget::show();
    raise();
    const int generation = ++*_generation;
    std::weak_ptr<int> alive = _generation;
    // With the default 4 s, a message replaced after 3 s has its timer fire with generation 1
    // against 2, and the newer message stays until 7 s.
    QTimer::singleShot(options.duration.value_or(kDefaultDuration), this, [this, alive, generation] {
        auto current = alive.lock();
        if (current && *current == generation) hide();
    });
}

QString FloatingMessages::currentText() const { return isVisible() ? _text->text() : QString(); }

bool FloatingMessages::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void FloatingMessages::place() {
    QWidget* host = parentWidget();
    // A host 400 wide gives 368 and one 1000 wide gives 560; below 232 the width stays at 200.
    const int width = qMin(560, host->width() - 32);
    setFixedWidth(qMax(200, width));
    adjustSize();
    move((host->width() - this->width()) / 2, host->height() - height() - 24);
}

}  // namespace quorvel_app

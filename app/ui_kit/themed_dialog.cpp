#include "app/ui_kit/themed_dialog.h"

#include "app/ui_kit/form_error.h"
#include "app/ui_kit/text_tone.h"
#include "app/ui_kit/theme_root.h"
#include "app/ui_kit/wheel_guard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace quorvel_app::ui_kit {

namespace {

// The dialog's scrolling body: as large as its content wants, up to the
// height it is allowed, and never narrower than its content.
class DialogBody final : public QScrollArea {
public:
    explicit DialogBody(std::function<int()> heightLimit) : _heightLimit(std::move(heightLimit)) {
        setObjectName(QStringLiteral("dialogBody"));
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Tab goes to the fields inside, the first of them first.
        setFocusPolicy(Qt::NoFocus);
    }

    QSize sizeHint() const override {
        if (!widget()) return QScrollArea::sizeHint();
        const QSize content = widget()->sizeHint();
        const int limit = _heightLimit();
        const bool scrolls = content.height() > limit;
        const int bar = scrolls ? verticalScrollBar()->sizeHint().width() : 0;
        return QSize(content.width() + bar, std::min(content.height(), limit));
    }

    QSize minimumSizeHint() const override {
        if (!widget()) return QScrollArea::minimumSizeHint();
        const QSize content = widget()->minimumSizeHint();
        return QSize(content.width() + verticalScrollBar()->sizeHint().width(),
                     std::min(content.height(), std::max(80, _heightLimit() / 3)));
    }

private:
    std::function<int()> _heightLimit;
};

// The outermost window `widget` lies in or opens over: the program's window.
QWidget* programWindowOf(QWidget* widget) {
    QWidget* window = widget ? widget->window() : nullptr;
    while (window && window->parentWidget()) window = window->parentWidget()->window();
    return window;
}

// What a dialog leaves free around it inside the program's window.
constexpr int kRoomMargin = 16;

}  // namespace

Dialog::Dialog(QWidget* parent, const QString& title) : QDialog(themedParentFor(parent)) {
    WheelGuard::install();
    setObjectName(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(14);

    _heading = new QLabel;
    _heading->setObjectName(QStringLiteral("dialogTitle"));
    _heading->setTextFormat(Qt::PlainText);
    _heading->setWordWrap(true);
    column->addWidget(_heading);

    _content = new QWidget;
    _content->setObjectName(QStringLiteral("dialogContent"));
    _body = new QVBoxLayout(_content);
    _body->setContentsMargins(0, 0, 0, 0);
    _body->setSpacing(10);
    _scroll = new DialogBody([this] { return bodyHeightLimit(); });
    _scroll->setWidget(_content);
    column->addWidget(_scroll, 1);
    // What the body shows changes its size: the dialog follows.
    _content->installEventFilter(this);

    _error = new QLabel;
    _error->setObjectName(QStringLiteral("dialogError"));
    _error->setWordWrap(true);
    _error->setTextFormat(Qt::PlainText);
    setTone(_error, Tone::error);
    _error->hide();
    column->addWidget(_error);

    auto* foot = new QWidget;
    foot->setObjectName(QStringLiteral("dialogButtons"));
    _buttons = new QHBoxLayout(foot);
    _buttons->setContentsMargins(0, 0, 0, 0);
    _buttons->setSpacing(10);
    _buttons->addStretch(1);
    column->addWidget(foot);

    setTitle(title);
}

void Dialog::setTitle(const QString& title) {
    setWindowTitle(title);
    setAccessibleName(title);
    _heading->setText(title);
    _heading->setAccessibleName(title);
}

void Dialog::setHeadingVisible(bool visible) { _heading->setVisible(visible); }

QPushButton* Dialog::addButton(const QString& label, ButtonRole role) {
    auto* button = new QPushButton(label);
    button->setAccessibleName(label);
    switch (role) {
    case ButtonRole::primary:
        button->setProperty("role", QStringLiteral("primary"));
        button->setDefault(true);
        break;
    case ButtonRole::secondary:
        button->setProperty("role", QStringLiteral("secondary"));
        button->setAutoDefault(false);
        break;
    case ButtonRole::destructive:
        button->setProperty("role", QStringLiteral("destructive"));
        break;
    }
    _buttons->addWidget(button);
    return button;
}

QPushButton* Dialog::addCancelAndConfirm(const QString& confirmLabel) {
    addCloseButton(QStringLiteral("Cancel"));
    return addButton(confirmLabel, ButtonRole::primary);
}

QPushButton* Dialog::addCloseButton(const QString& label) {
    QPushButton* close = addButton(label);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    return close;
}

void Dialog::keepBeyondOpener() {
    QWidget* opener = parentWidget();
    // Opened over the program's window itself: it lives as long as that.
    if (isVisible() || !opener || !opener->window()->parentWidget()) return;
    setParent(themedParentFor(programWindowOf(opener)), windowFlags());
}

void Dialog::setError(const QString& text) {
    _error->setText(text);
    _error->setAccessibleName(text);
    _error->setVisible(!text.isEmpty());
    scheduleFit();
}

int Dialog::bodyHeightLimit() const {
    const int available = roomForContent().height();
    const QMargins m = layout()->contentsMargins();
    int chrome = m.top() + m.bottom();
    const int spacing = static_cast<const QVBoxLayout*>(layout())->spacing();
    for (const QWidget* part : {static_cast<const QWidget*>(_heading), static_cast<const QWidget*>(_error),
                                static_cast<const QWidget*>(_buttons->parentWidget())})
        if (!part->isHidden()) chrome += part->sizeHint().height() + spacing;
    return std::max(120, available - chrome);
}

QSize Dialog::sizeHint() const {
    QSize hint = QDialog::sizeHint();
    // At least wide enough for the heading on one line and a comfortable form.
    hint.setWidth(std::max(hint.width(), 420));
    return hint;
}

QRect Dialog::room() const {
    const QMargins margin(kRoomMargin, kRoomMargin, kRoomMargin, kRoomMargin);
    if (const QWidget* program = programWindowOf(parentWidget()))
        return QRect(program->mapToGlobal(QPoint(0, 0)), program->size()).marginsRemoved(margin);
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    return (screen ? screen->availableGeometry() : QRect(0, 0, 1280, 720)).marginsRemoved(margin);
}

QSize Dialog::roomForContent() const {
    // Known once the window is shown; nothing before.
    const QSize frame = frameGeometry().size() - size();
    return (room().size() - frame).expandedTo(QSize(0, 0));
}

void Dialog::keepInRoom() {
    if (isMaximized() || isFullScreen()) return;
    const QRect room = this->room();
    const QRect frame = frameGeometry();
    QPoint at = frame.topLeft();
    at.setX(std::max(room.left(), std::min(at.x(), room.x() + room.width() - frame.width())));
    at.setY(std::max(room.top(), std::min(at.y(), room.y() + room.height() - frame.height())));
    if (at == frame.topLeft()) return;
    // Kept inside, not placed on purpose: the next showing may centre it again.
    const bool placed = testAttribute(Qt::WA_Moved);
    move(at);
    setAttribute(Qt::WA_Moved, placed);
}

bool Dialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _content && event->type() == QEvent::LayoutRequest) scheduleFit();
    return QDialog::eventFilter(watched, event);
}

void Dialog::scheduleFit() {
    if (_fitQueued || !isVisible()) return;
    _fitQueued = true;
    QMetaObject::invokeMethod(this, &Dialog::fitContent, Qt::QueuedConnection);
}

void Dialog::fitContent() {
    _fitQueued = false;
    if (!isVisible()) return;
    // The body wishes for more (or less) with its content.
    _scroll->updateGeometry();
    const int most = roomForContent().height();
    const int wanted = std::min(sizeHint().height(), most);
    // Never taller than the room, once the window's frame is known too.
    if (!isMaximized() && !isFullScreen() && (height() < wanted || height() > most))
        resize(width(), height() < wanted ? wanted : most);
    // Grown downwards: up as far as its foot needs.
    keepInRoom();
    layout()->activate();
    // The scroll area takes the content's new size now, before it scrolls.
    QEvent relayout(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(_scroll, &relayout);
    _body->activate();
    // The topmost refusal that was not showing at the last fit.
    QList<QPointer<QWidget>> shown;
    QWidget* fresh = nullptr;
    for (QLabel* label : _content->findChildren<QLabel*>()) {
        if (!showsFormError(label)) continue;
        shown.append(label);
        if (_shownErrors.contains(label)) continue;
        if (!fresh || label->mapTo(_content, QPoint()).y() < fresh->mapTo(_content, QPoint()).y()) fresh = label;
    }
    _shownErrors = std::move(shown);
    if (fresh) _scroll->ensureWidgetVisible(fresh, 0, 24);
}

void Dialog::showEvent(QShowEvent* event) {
    // A window does not inherit the palette of the page it opens over; the
    // controls that paint from the palette (calendars, tabs, check marks)
    // take the theme in force from it.
    if (parentWidget()) setPalette(parentWidget()->palette());
    // As large as the content wants within the window it opens over (Qt's
    // own first size stops at two thirds of the screen); never larger than
    // that window: the body scrolls instead.
    const QSize room = roomForContent();
    if (!testAttribute(Qt::WA_Resized))
        resize(sizeHint().expandedTo(minimumSizeHint()).boundedTo(room));
    else  // a size of its own: taller when the content wants it, never past the room
        resize(size().expandedTo(QSize(0, sizeHint().height())).boundedTo(room));
    // Qt placed it for the size it had before: centred again over the window
    // it opens over (unless it was placed on purpose), then kept inside.
    if (!testAttribute(Qt::WA_Moved) && parentWidget() && !isMaximized() && !isFullScreen()) {
        const QWidget* over = parentWidget()->window();
        QRect frame = frameGeometry();
        frame.moveCenter(QRect(over->mapToGlobal(QPoint(0, 0)), over->size()).center());
        move(frame.topLeft());
        setAttribute(Qt::WA_Moved, false);
    }
    keepInRoom();
    QDialog::showEvent(event);
    // Refusals already showing when it opens are not news.
    _shownErrors.clear();
    for (QLabel* label : _content->findChildren<QLabel*>())
        if (showsFormError(label)) _shownErrors.append(label);
    // Fitted again once shown, when a window manager's frame has its size.
    scheduleFit();
}

}  // namespace quorvel_app::ui_kit

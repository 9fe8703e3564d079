/*
 * Paints a dark barrier over its parent with a hole around the step's target, and places a card
 * with the step's texts and buttons beside it. The card is built once in the constructor for a
 * single step, and its buttons only call the actions passed in. remeasure() links the rest: it
 * asks the finder where the target is, derives the highlight, and has placeCard() fit the card to
 * it. It runs at construction and on every resize, and has to be called again when the target
 * moves for another reason.
 */
#include "app/tutorial/ui/quorvel_tutorial_overlay.h"

#include "app/ui_kit/app_icons.h"
#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/app_theme.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel_app::tutorial::ui {

namespace {

constexpr double kCornerRadius = 16;
const QColor kOutline = QColor::fromRgba(0xFF7C70FF);
const QColor kCapColour = QColor::fromRgba(0xFF5964CC);

// Returns a button without a parent; the layout it is added to hands it to the card. An empty
// action gives a button that does nothing when clicked.
QPushButton* button(const QString& text, const QString& objectName, const std::function<void()>& action,
                    QWidget* owner) {
    auto* b = new QPushButton(text);
    b->setObjectName(objectName);
    b->setAccessibleName(text);
    // The overlay is the connection's context, so the action is no longer called once the overlay
    // is gone. The action is copied into the lambda and need not outlive this call.
    QObject::connect(b, &QPushButton::clicked, owner, [action] {
        if (action) action();
    });
    return b;
}

// The card's head: the cap, "Quorvel POS tutorial" and "<n> of <count>".
QHBoxLayout* cardHead(int number, int count) {
    auto* head = new QHBoxLayout;
    head->setSpacing(9);
    auto* cap = new QLabel;
    QPixmap capPixmap(22, 22);
    // A new pixmap has undefined contents, so it is cleared before the icon is drawn on it.
    capPixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is handed to the label.
        QPainter painter(&capPixmap);
        quorvel_app::paintIcon(painter, QRectF(0, 0, 22, 22), quorvel_app::appIcon(quorvel_app::AppIconKind::helpCenter),
                                 kCapColour);
    }
    cap->setPixmap(capPixmap);
    cap->setAccessibleName(QStringLiteral("Tutorial"));
    auto* heading = new QLabel(QStringLiteral("Quorvel POS tutorial"));
    QFont bold = quorvel_app::app_theme::font(quorvel_app::app_theme::TextStyle::labelLarge);
    bold.setBold(true);
    heading->setFont(bold);
    heading->setAccessibleName(heading->text());
    auto* counter = new QLabel(QStringLiteral("%1 of %2").arg(number).arg(count));
    counter->setObjectName(QStringLiteral("tutorialStepCounter"));
    counter->setAccessibleName(counter->text());
    head->addWidget(cap);
    head->addWidget(heading, 1);
    head->addWidget(counter);
    return head;
}

// The step's title and body.
void addStepTexts(QVBoxLayout* column, const QuorvelTutorialStep& step) {
    column->addSpacing(14);
    auto* title = new QLabel(step.title);
    title->setObjectName(QStringLiteral("tutorialStepTitle"));
    QFont titleFont = quorvel_app::app_theme::font(quorvel_app::app_theme::TextStyle::titleLarge);
    titleFont.setWeight(QFont::Black);
    title->setFont(titleFont);
    title->setWordWrap(true);
    title->setAccessibleName(step.title);
    column->addWidget(title);

    column->addSpacing(8);
    auto* body = new QLabel(step.body);
    body->setObjectName(QStringLiteral("tutorialStepBody"));
    body->setWordWrap(true);
    body->setAccessibleName(step.body);
    column->addWidget(body);
}

QProgressBar* stepProgress(int number, int count) {
    auto* progress = new QProgressBar;
    // A range of 0 to 0 would turn the bar into Qt's busy indicator, so the maximum is at least 1.
    progress->setRange(0, std::max(count, 1));
    // The number starts at 1: the first of 29 steps already shows a small part, and the last one
    // fills the bar.
    progress->setValue(number);
    progress->setTextVisible(false);
    progress->setFixedHeight(6);
    progress->setAccessibleName(QStringLiteral("Tutorial progress"));
    return progress;
}

// "Continue later" and "Don't show automatically", then Back and Next (or Finish).
void addStepButtons(QVBoxLayout* column, int number, int count, const QuorvelTutorialOverlay::Actions& actions,
                    const quorvel_app::AppPalette& palette, QWidget* owner) {
    // Two rows so the four buttons fit the narrowest card.
    auto* closing = new QHBoxLayout;
    closing->setSpacing(8);
    QPushButton* later = button(QStringLiteral("Continue later"), QStringLiteral("tutorialContinueLater"),
                                actions.continueLater, owner);
    QPushButton* never = button(QStringLiteral("Don't show automatically"), QStringLiteral("tutorialDoNotShow"),
                                actions.doNotShow, owner);
    later->setFlat(true);
    never->setFlat(true);
    closing->addWidget(later);
    closing->addWidget(never);
    closing->addStretch(1);
    column->addLayout(closing);
    auto* moving = new QHBoxLayout;
    moving->setSpacing(8);
    moving->addStretch(1);
    // Without a back action the button is left out altogether instead of being shown disabled.
    if (actions.back) {
        // Outlined in the card's own colours: the app's button style would
        // draw its text in the card's background colour.
        QPushButton* back = button(QStringLiteral("Back"), QStringLiteral("tutorialBack"), actions.back, owner);
        back->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1; "
                                           "border-radius: 8px; padding: 6px 16px; }")
                                .arg(palette.primary().name()));
        moving->addWidget(back);
    }
    // Only the label changes on the last step; the same action runs, and it is up to the receiver
    // to tell moving on from finishing.
    const QString nextText = number == count ? QStringLiteral("Finish") : QStringLiteral("Next");
    QPushButton* next = button(nextText, QStringLiteral("tutorialNext"), actions.next, owner);
    next->setDefault(true);
    next->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 8px; padding: 6px 16px; }")
                            .arg(palette.primary().name(), palette.onPrimary().name()));
    moving->addWidget(next);
    column->addSpacing(8);
    column->addLayout(moving);
}

}  // namespace

// Order matters here: remeasure() sizes and moves the card, so the card must exist and the overlay
// must have its parent's geometry by then.
QuorvelTutorialOverlay::QuorvelTutorialOverlay(QuorvelTutorialStep step, int number, int count, Actions actions,
                                               TargetFinder target, QWidget* parent)
    : QWidget(parent), _stepId(step.id), _number(number), _count(count), _target(std::move(target)) {
    setObjectName(QStringLiteral("tutorialOverlay"));
    setAccessibleName(QStringLiteral("Quorvel POS interactive tutorial"));
    // Qt must not fill the widget's background before painting, as the page beneath has to stay
    // visible through the barrier and the hole.
    setAttribute(Qt::WA_NoSystemBackground, true);
    setMouseTracking(true);
    _card = buildCard(step, number, count, actions);
    if (parent) setGeometry(parent->rect());
    remeasure();
}

QFrame* QuorvelTutorialOverlay::buildCard(const QuorvelTutorialStep& step, int number, int count,
                                          const Actions& actions) {
    // Takes the colours from the parent when there is one, so that the card matches the page it
    // covers.
    const quorvel_app::AppPalette palette = quorvel_app::AppPalette::of(parentWidget() ? parentWidget() : this);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("tutorialCard"));
    card->setAccessibleName(QStringLiteral("Quorvel POS interactive tutorial"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    // The selector names the card alone, which keeps the surface colour and rounding from being
    // applied to the widgets inside it.
    card->setStyleSheet(QStringLiteral("#tutorialCard { background: %1; border-radius: 16px; }")
                            .arg(palette.surface().name(QColor::HexArgb)));
    // Raised well above the dimmed page.
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(36);
    shadow->setOffset(0, 8);
    shadow->setColor(QColor(0, 0, 0, 110));
    card->setGraphicsEffect(shadow);

    // The content scrolls when the card would be taller than its room.
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    _cardScroll = new QScrollArea;
    _cardScroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the scroll area's width, so the texts wrap to the card. With the
    // horizontal bar turned off, anything wider would be cut off.
    _cardScroll->setWidgetResizable(true);
    _cardScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Has no selector and so also reaches the viewport and the content, letting the card's rounded
    // surface show through. The Next button sets its own background for that reason.
    _cardScroll->setStyleSheet(QStringLiteral("background: transparent;"));
    cardLayout->addWidget(_cardScroll);
    auto* content = new QWidget;
    _cardScroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);

    column->addLayout(cardHead(number, count));
    addStepTexts(column, step);
    column->addSpacing(18);
    column->addWidget(stepProgress(number, count));
    column->addSpacing(16);
    addStepButtons(column, number, count, actions, palette, this);
    // Takes up spare height at the bottom, so the rows above keep their spacing when the content
    // is taller than needed.
    column->addStretch(1);
    return card;
}

// Places the card every time, since the window may have a new size even when the highlight is the
// same. A repaint is requested only for a changed highlight, because the barrier depends on
// nothing else but the size.
void QuorvelTutorialOverlay::remeasure() {
    const QSizeF window = size();
    std::optional<QRectF> target;
    // Without a finder, or when it finds nothing, the highlight is worked out from no target. A
    // found rectangle is used as it is, so it must be in the overlay's coordinates.
    if (_target)
        if (const std::optional<QRect> found = _target()) target = QRectF(*found);
    const std::optional<QRectF> highlight = tutorial_card_placement::highlightFor(target, window);
    const bool changed = highlight != _highlight;
    _highlight = highlight;
    placeCard();
    if (changed) update();
}

// Fixes the width first, then derives the height from it, and only then the position, since a card
// anchored at the bottom needs its final height.
void QuorvelTutorialOverlay::placeCard() {
    const double W = width();
    const double H = height();
    const double w = tutorial_card_placement::cardWidthFor(W);
    _placement = tutorial_card_placement::placementFor(QSizeF(W, H), _highlight, QMarginsF(), w);
    const int cardWidth = std::max(0, int(w));
    _card->setFixedWidth(cardWidth);
    const int maxHeight = std::max(0, int(_placement.maxHeight.value_or(H)));
    const int wanted = _cardScroll->widget()->heightForWidth(cardWidth);
    // heightForWidth() gives a negative value when a widget's height does not depend on its width;
    // the size hint is used in that case.
    const int natural = wanted > 0 ? wanted : _cardScroll->widget()->sizeHint().height();
    // With 420 of content and room for 300 the card becomes 300 high and the scroll area takes
    // care of the rest.
    const int height = std::min(natural, maxHeight);
    _card->setFixedHeight(height);
    // The placement must give a top or a bottom distance. For a window 800 high, a bottom distance
    // of 24 and a card 300 high, the top is 476.
    const int top = _placement.top ? int(*_placement.top) : int(H - *_placement.bottom - height);
    _card->move(int(_placement.left), top);
    _card->raise();
}

void QuorvelTutorialOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath barrier;
    // With this rule a point inside both shapes counts as outside, which is what cuts the hole
    // into the barrier.
    barrier.setFillRule(Qt::OddEvenFill);
    barrier.addRect(rect());
    if (_highlight) barrier.addRoundedRect(*_highlight, kCornerRadius, kCornerRadius);
    // The alpha comes to 173 of 255, so the page stays faintly visible under the barrier.
    painter.fillPath(barrier, QColor(0, 0, 0, int(0.68 * 255)));
    if (_highlight) {
        // The line is centred on the hole's edge: two of its four units lie over the barrier and
        // two over the target.
        painter.setPen(QPen(kOutline, 4));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(*_highlight, kCornerRadius, kCornerRadius);
    }
}

void QuorvelTutorialOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    remeasure();
}

// The barrier swallows every pointer event, the highlighted control's too.
void QuorvelTutorialOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }
void QuorvelTutorialOverlay::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
// A wheel turn that the card's scroll area does not use arrives here too; left unaccepted, it
// would go on to the parent and could scroll the page away from the highlight.
void QuorvelTutorialOverlay::wheelEvent(QWheelEvent* event) { event->accept(); }

}  // namespace quorvel_app::tutorial::ui

/*
 * Offers the next older page of one list and keeps the button's look in step with the loader.
 * load() merely starts the work; showState() asks the shared OlderPages whether the field is
 * loading or has more, so the button keeps no loading flag of its own. It runs at construction, on
 * loadingChanged for this field and when the watch on the workspaces fires.
 */
#include "app/page_contract/load_more_button.h"

#include "app/firebase/older_pages.h"
#include "app/ui_kit/app_icons.h"
#include "app/page_contract/page_context.h"
#include "app/state/workspaces_state.h"
#include "platform/runtime/async.h"
#include "platform/runtime/logger.h"

#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>

namespace quorvel_app {

namespace {

constexpr int kIconSize = 16;

// A failed page leaves the list as it was and the button usable again.
QCoro::Task<> loadOlderPage(firebase::OlderPages& pages, QString field) {
    try {
        auto task = pages.loadMoreCollection(field);
        co_await std::move(task);
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("load an older page of ") + field, error);
    }
}

}  // namespace

LoadMoreButton::LoadMoreButton(firebase::OlderPages& olderPages, WorkspacesState& workspaces, QString field, QString label,
                               QWidget* parent)
    : QPushButton(parent), _olderPages(olderPages), _field(std::move(field)), _label(std::move(label)),
      _spin(new QVariantAnimation(this)) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(kIconSize, kIconSize));
    _spin->setStartValue(0);
    _spin->setEndValue(360);
    _spin->setDuration(900);
    // A loop count of -1 repeats the 900 ms turn until stop().
    _spin->setLoopCount(-1);
    connect(_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& angle) { drawSpinner(angle.toInt()); });
    connect(this, &QPushButton::clicked, this, &LoadMoreButton::load);
    connect(&_olderPages, &firebase::OlderPages::loadingChanged, this, [this](const QString& changed) {
        // The loader is shared between lists, so its signal names the field, and changes to other
        // fields are ignored.
        if (changed == _field) showState();
    });
    workspaces.watchActive(this, recordKindOfField(_field), [this] { showState(); });
    // The connections report later changes only; this call sets the first text, icon and
    // visibility.
    showState();
}

LoadMoreButton* LoadMoreButton::create(PageContext& context, const QString& field, const QString& label,
                                       QWidget* parent) {
    return new LoadMoreButton(context.olderPages, context.workspaces, field, label, parent);
}

void LoadMoreButton::showState() {
    const bool loading = _olderPages.isLoading(_field);
    // A button that is loading stays visible even if hasMore is false at that moment.
    setVisible(loading || _olderPages.hasMore(_field));
    setEnabled(!loading);
    const QString text = loading ? QStringLiteral("Loading…") : _label;
    setText(text);
    setAccessibleName(text);
    if (loading) {
        if (_spin->state() != QAbstractAnimation::Running) _spin->start();
        // Draws a spinner at once, without waiting for the animation's next value.
        drawSpinner(_spin->currentValue().toInt());
    } else {
        _spin->stop();
        setIcon(appIcon(AppIconKind::expandMore));
    }
}

void LoadMoreButton::load() {
    // Asks the loader itself, so the test does not depend on the button having been disabled
    // already.
    if (_olderPages.isLoading(_field)) return;
    rt::startDetached(loadOlderPage(_olderPages, _field), QStringLiteral("load an older page"));
}

void LoadMoreButton::drawSpinner(int angle) {
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels while the drawing below uses logical ones: at a ratio
    // of 2 it is 32 pixels wide and still drawn as 16.
    QPixmap pixmap(QSize(kIconSize, kIconSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::ButtonText), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus turns the
    // spinner clockwise and 270 * 16 is three quarters of a circle. The inset of 2 leaves room for
    // the pen's width.
    painter.drawArc(QRectF(2, 2, kIconSize - 4, kIconSize - 4), -angle * 16, 270 * 16);
    painter.end();
    setIcon(QIcon(pixmap));
}

}  // namespace quorvel_app

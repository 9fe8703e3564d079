/*
 * Shows connection trouble as one strip with a message and up to two buttons. A change signal from
 * SyncStatus leads to refresh(), which reads the status anew and lets connectionBannerKind()
 * choose between hidden, offline and sync issue. The buttons act through the home page state: one
 * requests a sync cycle, the other asks for confirmation and then has the core sync take the cloud
 * copy. The banner keeps no status of its own, so after construction it changes only when those
 * signals arrive.
 */
#include "app/shell/frame/connection_banner.h"
#include "app/firebase/sync_feature.h"

#include "app/shell/home/shell_status.h"
#include "app/shell/home/quorvel_home_page_state.h"
#include "app/firebase/cloud_core_sync.h"
#include "app/firebase/cloud_sync_messages.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "platform/runtime/async.h"
#include "platform/runtime/logger.h"

#include <QPointer>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace quorvel_app {

ConnectionBanner::ConnectionBanner(QuorvelHomePageState& home, QWidget* parent) : QWidget(parent), _home(home) {
    setObjectName(QStringLiteral("connectionBanner"));
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the colours set in refresh() would not show.
    setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 10, 8);
    _text = new QLabel;
    _text->setObjectName(QStringLiteral("connectionBannerText"));
    _text->setWordWrap(true);
    _text->setStyleSheet(QStringLiteral("font-weight: bold;"));
    _retry = new QPushButton(QStringLiteral("Retry now"));
    _retry->setObjectName(QStringLiteral("retryNowButton"));
    _retry->setAccessibleName(QStringLiteral("Retry now"));
    _retry->setFlat(true);
    row->addWidget(_text, 1);
    row->addWidget(_retry);
    connect(_retry, &QPushButton::clicked, this, [this] { _home.requestSyncCycle(); });
    _useCloudCopy = new QPushButton(QStringLiteral("Use the cloud copy"));
    _useCloudCopy->setObjectName(QStringLiteral("useCloudCopyButton"));
    _useCloudCopy->setAccessibleName(_useCloudCopy->text());
    _useCloudCopy->setFlat(true);
    row->addWidget(_useCloudCopy);
    // A click handler cannot await, so the coroutine is started detached and has to cope with the
    // banner going away while it runs.
    connect(_useCloudCopy, &QPushButton::clicked, this,
            [this] { rt::startDetached(useCloudCopy(), QStringLiteral("use the cloud copy")); });
    connect(&_home.syncStatus(), &SyncStatus::connectivityChanged, this, &ConnectionBanner::refresh);
    connect(&_home.syncStatus(), &SyncStatus::cloudSyncIssueChanged, this, &ConnectionBanner::refresh);
    // The signals report changes only; this call shows a state that was already in effect when the
    // banner was made.
    refresh();
}

QCoro::Task<> ConnectionBanner::useCloudCopy() {
    // The banner can be destroyed while the question is open, and the coroutine would still
    // resume; the pointer turns null in that case.
    QPointer<ConnectionBanner> self(this);
    auto asking = ui_kit::confirm(
        window(), {.title = QStringLiteral("Use the cloud copy"),
                   .text = QStringLiteral("The business settings changed on this computer since the last sync are replaced "
                                          "by the cloud's. Sales, stock changes and records still waiting here are kept "
                                          "and sync as usual."),
                   .confirmLabel = QStringLiteral("Use the cloud copy"),
                   .destructive = true});
    const bool confirmed = co_await std::move(asking);
    // The check of self must come before _home is read, because that member is reached through the
    // banner.
    if (!self || !confirmed) co_return;
    // From here on only this local is used, so the replacement can finish and report even if the
    // banner is gone by then.
    QuorvelHomePageState& home = _home;
    try {
        auto replacing = home.sync().coreSync().useCloudCopy();
        const bool replaced = co_await std::move(replacing);
        // A false result ends without a message; only a completed replacement is announced.
        if (replaced) home.notifier().showMessage(QStringLiteral("This computer now uses the cloud copy."));
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("use the cloud copy"), error);
        home.notifier().showMessage(QStringLiteral("Could not read the cloud copy: ") + QString::fromUtf8(error.what()) +
                                    QStringLiteral(" Try again when the connection is back."));
    }
}

// isHidden() tells whether the banner itself was hidden, not whether it is on screen, so the text
// is also returned while the window around it is not shown yet.
QString ConnectionBanner::text() const { return isHidden() ? QString() : _text->text(); }

void ConnectionBanner::refresh() {
    const SyncStatus& status = _home.syncStatus();
    switch (connectionBannerKind(status.cloudSyncIssue(), status.cloudSyncIssueHasPendingChanges(), status.isOffline())) {
        // The label keeps its last text here, which is why text() checks for a hidden banner
        // first.
        case ConnectionBannerKind::none: hide(); return;
        case ConnectionBannerKind::offline:
            _text->setText(kOfflineText);
            // The buttons keep their state between calls, so each visible kind has to set both of
            // them.
            _retry->hide();
            _useCloudCopy->hide();
            // The selector names the object, which keeps the background and border off the label
            // and buttons; it must match the object name set in the constructor.
            setStyleSheet(QStringLiteral("#connectionBanner { background: rgba(217, 119, 6, 30); border: 1px solid "
                                         "#D97706; border-radius: 12px; }"));
            break;
        case ConnectionBannerKind::cloudSyncIssue:
            // The issue is dereferenced without a check, so connectionBannerKind() may choose this
            // kind only while an issue is set.
            _text->setText(*status.cloudSyncIssue());
            _retry->show();
            // The issue is recognised by its exact text. Adding anything to one of these two
            // messages where it is reported would make the button disappear.
            _useCloudCopy->setVisible(*status.cloudSyncIssue() == firebase::cloud_sync_messages::kSyncPaused ||
                                      *status.cloudSyncIssue() == firebase::cloud_sync_messages::kRevisionConflict);
            setStyleSheet(QStringLiteral("#connectionBanner { background: rgba(37, 99, 235, 30); border: 1px solid "
                                         "#2563EB; border-radius: 12px; }"));
            break;
    }
    _text->setAccessibleName(_text->text());
    setAccessibleName(_text->text());
    show();
}

}  // namespace quorvel_app

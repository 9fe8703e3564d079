#include "app/shell/frame/connection_banner.h"

#include "app/shell/home/shell_status.h"
#include "app/shell/home/stallwick_home_page_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace stallwick_app {

ConnectionBanner::ConnectionBanner(StallwickHomePageState& home, QWidget* parent) : QWidget(parent), _home(home) {
    setObjectName(QStringLiteral("connectionBanner"));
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
    connect(&_home.syncStatus(), &SyncStatus::connectivityChanged, this, &ConnectionBanner::refresh);
    connect(&_home.syncStatus(), &SyncStatus::cloudSyncIssueChanged, this, &ConnectionBanner::refresh);
    refresh();
}

QString ConnectionBanner::text() const { return isHidden() ? QString() : _text->text(); }

void ConnectionBanner::refresh() {
    const SyncStatus& status = _home.syncStatus();
    switch (connectionBannerKind(status.cloudSyncIssue(), status.cloudSyncIssueHasPendingChanges(), status.isOffline())) {
        case ConnectionBannerKind::none: hide(); return;
        case ConnectionBannerKind::offline:
            _text->setText(kOfflineText);
            _retry->hide();
            setStyleSheet(QStringLiteral("#connectionBanner { background: rgba(217, 119, 6, 30); border: 1px solid "
                                         "#D97706; border-radius: 12px; }"));
            break;
        case ConnectionBannerKind::cloudSyncIssue:
            _text->setText(*status.cloudSyncIssue());
            _retry->show();
            setStyleSheet(QStringLiteral("#connectionBanner { background: rgba(37, 99, 235, 30); border: 1px solid "
                                         "#2563EB; border-radius: 12px; }"));
            break;
    }
    _text->setAccessibleName(_text->text());
    setAccessibleName(_text->text());
    show();
}

}  // namespace stallwick_app

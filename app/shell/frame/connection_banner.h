#pragma once

#include <QCoroTask>
#include <QWidget>

class QLabel;
class QPushButton;

namespace quorvel_app {

class QuorvelHomePageState;

// At most one banner under the top bar: offline first, else a cloud sync
// issue that has pending changes, with "Retry now".
class ConnectionBanner : public QWidget {
    Q_OBJECT
public:
    static inline const QString kOfflineText =
        QStringLiteral("Offline — sales will sync automatically when the connection returns.");

    explicit ConnectionBanner(QuorvelHomePageState& home, QWidget* parent = nullptr);

    QString text() const;
    QPushButton* retryButton() const { return _retry; }
    // Offered while a conflict with another terminal pauses or blocks the sync.
    QPushButton* useCloudCopyButton() const { return _useCloudCopy; }
    // Asks, then replaces this device's workspaces with the cloud's.
    QCoro::Task<> useCloudCopy();

private:
    void refresh();

    QuorvelHomePageState& _home;
    QLabel* _text;
    QPushButton* _retry;
    QPushButton* _useCloudCopy;
};

}  // namespace quorvel_app

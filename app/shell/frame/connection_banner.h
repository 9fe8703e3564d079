#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace stallwick_app {

class StallwickHomePageState;

// At most one banner under the top bar: offline first, else a cloud sync
// issue that has pending changes, with "Retry now".
class ConnectionBanner : public QWidget {
    Q_OBJECT
public:
    static inline const QString kOfflineText =
        QStringLiteral("Offline — sales will sync automatically when the connection returns.");

    explicit ConnectionBanner(StallwickHomePageState& home, QWidget* parent = nullptr);

    QString text() const;
    QPushButton* retryButton() const { return _retry; }

private:
    void refresh();

    StallwickHomePageState& _home;
    QLabel* _text;
    QPushButton* _retry;
};

}  // namespace stallwick_app

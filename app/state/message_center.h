#pragma once

#include "app/model/notifier.h"

#include <QObject>
#include <QString>

namespace quorvel_app {

// The home state's notifier: operations post here, the frame's floating
// message area and the transaction-window bridge listen.
class MessageCenter : public QObject, public quorvel_app::Notifier {
    Q_OBJECT
public:
    explicit MessageCenter(QObject* parent = nullptr) : QObject(parent) {}

    void showMessage(const QString& text, const quorvel_app::MessageOptions& options = {}) override {
        emit messagePosted(text, options);
    }
    void showCashSaleMessage(const QString& text, const quorvel_app::MessageOptions& options = {}) override {
        emit messagePosted(text, options);
        emit cashSaleMessagePosted(text);
    }

signals:
    void messagePosted(const QString& text, const quorvel_app::MessageOptions& options);
    // Also for the transaction window.
    void cashSaleMessagePosted(const QString& text);
};

}  // namespace quorvel_app

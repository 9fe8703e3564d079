#pragma once

#include "platform/engine/engine.h"
#include "platform/engine/method_channel.h"
#include "platform/multi_window/multi_window_service.h"
#include "platform/multi_window/transaction_window_channels.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace host {

inline const QString kTransactionWindowTitle = QStringLiteral("Quorvel POS - Transaction");

// One transaction window's controls: the channel to its app and the watch on
// the window. Lives as long as the window (it is the window's child).
class TransactionWindowState final : public QObject {
    Q_OBJECT
public:
    TransactionWindowState(QWidget* window, engine::Engine* engine);

    bool minimized() const { return _minimized; }

protected:
    // The window's close button hides it and tells the app; minimising and
    // restoring are reported too.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void send(const QString& method) const;

    QPointer<QWidget> _window;
    // The window's engine may end before the window does.
    QPointer<engine::Engine> _engine;
    bool _minimized = false;
};

// Answers the app's calls on the controls channel: "restore" shows the window
// (restoring it when minimised or maximised) and brings it to the front.
void handleTransactionControlCall(QWidget* window, const engine::MethodCall& call, const engine::MethodResult& result);

// The window-created callback of the multi-window service: every window it
// creates is a transaction window.
void onTransactionWindowCreated(const multi_window::CreatedWindow& created);

}  // namespace host

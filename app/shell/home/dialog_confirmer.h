#pragma once

// The confirmations operations ask for, as the ui kit's dialog over the main
// window's root.

#include "app/model/confirmer.h"

#include <QPointer>
#include <QWidget>

namespace quorvel_app {

class DialogConfirmer final : public Confirmer {
public:
    // `parent` is the home state's dialog parent, which a window may set later.
    explicit DialogConfirmer(const QPointer<QWidget>& parent) : _parent(parent) {}

    QCoro::Task<bool> confirm(QString title, QString text, QString confirmLabel) override;

private:
    const QPointer<QWidget>& _parent;
};

}  // namespace quorvel_app

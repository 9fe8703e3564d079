/*
 * Hands each confirmation to the ui kit's dialog, reading the parent at call time so that a later
 * one counts.
 */
#include "app/shell/home/dialog_confirmer.h"

#include "app/ui_kit/dialog_awaiter.h"

namespace quorvel_app {

QCoro::Task<bool> DialogConfirmer::confirm(QString title, QString text, QString confirmLabel) {
    return ui_kit::confirm(_parent, {.title = std::move(title), .text = std::move(text),
                                     .confirmLabel = std::move(confirmLabel)});
}

}  // namespace quorvel_app

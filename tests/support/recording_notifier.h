#pragma once

// A notifier that keeps the texts it was asked to show, in a list of the
// test's (a fake host's message list), for operations that tell the user.

#include "app/model/notifier.h"

#include <QStringList>

namespace testing_support {

class RecordingNotifier final : public quorvel_app::Notifier {
public:
    explicit RecordingNotifier(QStringList& texts) : _texts(texts) {}

    void showMessage(const QString& text, const quorvel_app::MessageOptions& = {}) override { _texts.append(text); }
    void showCashSaleMessage(const QString& text, const quorvel_app::MessageOptions& = {}) override { _texts.append(text); }

private:
    QStringList& _texts;
};

}  // namespace testing_support

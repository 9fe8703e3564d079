#pragma once

// An app linked into the test in place of the app library: it fills its view
// and records what reaches it.

#include "platform/engine/app_entry.h"
#include "platform/engine/engine.h"
#include "platform/engine/method_channel.h"

#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>

#include <memory>

namespace host_testing {

struct TestAppRecord {
    QStringList arguments;
    engine::BinaryMessenger* messenger = nullptr;
    // Calls the host made on "stallwick/transaction_controls".
    QStringList controls;
};

inline engine::AppEntry testAppEntry(std::shared_ptr<std::vector<std::shared_ptr<TestAppRecord>>> apps) {
    return [apps](const QuorvelEngineContext* context, QuorvelAppInstance* instance) -> int {
        auto record = std::make_shared<TestAppRecord>();
        record->arguments = engine::argumentsOf(*context);
        record->messenger = &engine::messengerOf(*context);
        auto* layout = new QVBoxLayout(engine::viewOf(*context));
        layout->addWidget(new QLabel(QStringLiteral("test app")));
        engine::MethodChannel(*record->messenger, QStringLiteral("stallwick/transaction_controls"))
            .setMethodCallHandler([record](const engine::MethodCall& call, engine::MethodResult result) {
                record->controls << call.method;
                result.success();
            });
        apps->push_back(record);
        instance->state = nullptr;
        instance->shutdown = [](void*) {};
        return 0;
    };
}

}  // namespace host_testing

#pragma once

#include "app/spa/spa_appointments.h"

#include <gtest/gtest.h>

#include <functional>

namespace testing_support {

// The home page as the spa operations see it: one business, a save whose
// outcome the test sets, and the messages shown.
class SpaFakeHost final : public SpaAppointmentsHost {
public:
    struct Save {
        QString field;
        rt::Map value;
        bool deleteRecord = false;
    };

    BusinessWorkspace business;
    bool pageShown = true;
    bool saveSucceeds = true;
    QList<rt::Map> saved;
    QList<Save> saves;
    QList<QList<SpaAppointment>> listDuringSave;
    std::function<void()> duringSave;
    QList<std::pair<QString, std::optional<int>>> messages;
    int redraws = 0;

    BusinessWorkspace* activeBusiness() override { return &business; }
    BusinessWorkspace* businessById(const QString& id) override { return id == business.id ? &business : nullptr; }
    bool isPageShown() const override { return pageShown; }
    QCoro::Task<bool> persistBusinessChildOrNotify(QString field, rt::Map value, bool deleteRecord) override {
        saved.append(value);
        saves.append({field, value, deleteRecord});
        listDuringSave.append(business.spaAppointments);
        if (duringSave) duringSave();
        co_return saveSucceeds;
    }
    void showMessage(const QString& text, std::optional<int> durationMs) override { messages.append({text, durationMs}); }
    QString shortTimeOfDay(const QTime& time) const override { return time.toString(QStringLiteral("HH:mm")); }
    void appointmentsChanged() override { ++redraws; }
};

}  // namespace testing_support

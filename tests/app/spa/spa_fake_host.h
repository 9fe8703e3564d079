#pragma once

#include "app/spa/spa_appointments.h"
#include "app/model/notifier.h"

#include <gtest/gtest.h>

#include <functional>

namespace testing_support {

// The home page as the spa operations see it: one business, a save whose
// outcome the test sets, and the messages shown (it is their notifier too).
class SpaFakeHost final : public stallwick_app::spa::SpaAppointmentsHost, public stallwick_app::Notifier {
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
    // The sales asked for at checkouts.
    struct RecordedSale {
        QString businessId;
        QString appointmentId;
        QString serviceName;
        double amount = 0;
    };
    QList<RecordedSale> recordedSales;
    int redraws = 0;

    const BusinessWorkspace* activeBusiness() const override { return &business; }
    bool editBusiness(const QString& id, RecordKinds, const std::function<void(BusinessWorkspace&)>& change) override {
        if (id != business.id) return false;
        change(business);
        ++redraws;
        return true;
    }
    bool isShown() const override { return pageShown; }
    QCoro::Task<bool> persistBusinessChildOrNotify(QString businessId, QString field, rt::Map value,
                                                   bool deleteRecord) override {
        EXPECT_EQ(businessId, business.id);
        saved.append(value);
        saves.append({field, value, deleteRecord});
        listDuringSave.append(business.spaAppointments);
        if (duringSave) duringSave();
        co_return saveSucceeds;
    }
    void showMessage(const QString& text, const stallwick_app::MessageOptions& options) override {
        messages.append({text, options.duration ? std::optional<int>(int(options.duration->count())) : std::nullopt});
    }
    void showCashSaleMessage(const QString& text, const stallwick_app::MessageOptions& options) override {
        showMessage(text, options);
    }
    QCoro::Task<bool> recordCheckoutSale(QString businessId, SpaAppointment appointment, QString serviceName, double amount) override {
        recordedSales.append({businessId, appointment.id, serviceName, amount});
        co_return true;
    }
};

}  // namespace testing_support

#pragma once

#include "app/model/notifier.h"
#include "app/state/session_state.h"
#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"
#include "app/spa/spa_appointments.h"

#include <gtest/gtest.h>

#include <functional>

namespace testing_support {

// The shared state as the spa operations see it: the real workspaces state
// holding one business, a save whose outcome the test sets, the messages
// shown, and the checkout sales asked of the point of sale.
class SpaWorld final : public quorvel_app::spa::SpaAppointmentsHost,
                       public quorvel_app::Notifier,
                       public quorvel_app::WorkspacePersistence {
public:
    struct Save {
        QString field;
        rt::Map value;
        bool deleteRecord = false;
    };
    // The sales asked for at checkouts.
    struct RecordedSale {
        QString businessId;
        QString appointmentId;
        QString serviceName;
        double amount = 0;
    };

    SpaWorld() { workspaces.setBusinesses({quorvel_app::BusinessWorkspace{.id = QStringLiteral("b1")}}); }

    quorvel_app::OperationServices services(rt::Clock& clock) {
        return {.workspaces = workspaces, .session = session, .persistence = *this, .notifier = *this, .clock = clock};
    }
    const quorvel_app::BusinessWorkspace& business() const { return *workspaces.activeBusiness(); }
    // Changes the business as another page or the live sync would: through the one edit path.
    void edit(const std::function<void(quorvel_app::BusinessWorkspace&)>& change) {
        workspaces.editActive(quorvel_app::RecordKind::settings | quorvel_app::RecordKind::spa | quorvel_app::RecordKind::customers | quorvel_app::RecordKind::sales,
                              change);
    }
    // The business under another id, before anything else happens to it.
    void setBusinessId(const QString& id) {
        quorvel_app::BusinessWorkspace renamed = business();
        renamed.id = id;
        workspaces.setBusinesses({renamed});
    }

    QCoro::Task<bool> persistBusinessChildOrNotify(QString businessId, QString field, rt::Map value,
                                                   bool deleteRecord) override {
        EXPECT_EQ(businessId, business().id);
        saved.append(value);
        saves.append({field, value, deleteRecord});
        listDuringSave.append(business().spaAppointments);
        if (duringSave) duringSave();
        co_return saveSucceeds;
    }
    QCoro::Task<bool> persistBusinessesOrNotify() override { co_return true; }
    QCoro::Task<bool> persistBusinessesAndWait() override { co_return true; }
    QCoro::Task<bool> persistBusinessChildrenOrNotify(QString, QString, rt::List, bool) override { co_return true; }

    void showMessage(const QString& text, const quorvel_app::MessageOptions& options) override {
        messages.append({text, options.duration ? std::optional<int>(int(options.duration->count())) : std::nullopt});
    }
    void showCashSaleMessage(const QString& text, const quorvel_app::MessageOptions& options) override {
        showMessage(text, options);
    }
    QCoro::Task<bool> recordCheckoutSale(QString businessId, quorvel_app::SpaAppointment appointment, QString serviceName,
                                         double amount) override {
        if (!saleWriteSucceeds) co_return false;
        recordedSales.append({businessId, appointment.id, serviceName, amount});
        co_return true;
    }

    quorvel_app::WorkspacesState workspaces;
    quorvel_app::SessionState session;
    bool saveSucceeds = true;
    bool saleWriteSucceeds = true;
    QList<rt::Map> saved;
    QList<Save> saves;
    QList<QList<quorvel_app::SpaAppointment>> listDuringSave;
    std::function<void()> duringSave;
    QList<std::pair<QString, std::optional<int>>> messages;
    QList<RecordedSale> recordedSales;
};

}  // namespace testing_support

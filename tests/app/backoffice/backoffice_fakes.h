/*
 * Stands in for the home page in tests of purchasing and expense operations. A test sets the
 * public fields to choose what the operations see, runs one, then reads back the saves, messages
 * and counters it left. Saves succeed unless answers are queued beforehand.
 */
#pragma once

#include "app/backoffice/backoffice_host.h"
#include "app/backoffice/business_reports.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

namespace backoffice_testing {

// The home page as the purchasing and expense operations see it.
// It is the operations' notifier too, and keeps what they said.
class FakeBackofficeHost : public stallwick_app::backoffice::BackofficeHost, public stallwick_app::Notifier {
public:
    FakeBackofficeHost() {
        business.id = QStringLiteral("b1");
        business.currency = QStringLiteral("KES");
        business.timeZone = QStringLiteral("Africa/Nairobi");
    }

    // Points at the fake's own business, so a test's later changes to it show through.
    const stallwick_app::BusinessWorkspace* activeBusiness() const override { return hasBusiness ? &business : nullptr; }
    // An id other than the business's changes nothing and counts no redraw. The record kinds are
    // ignored.
    bool editBusiness(const QString& id, stallwick_app::RecordKinds, const std::function<void(stallwick_app::BusinessWorkspace&)>& change) override {
        if (id != business.id) return false;
        change(business);
        ++redraws;
        return true;
    }
    bool isShown() const override { return shown; }
    std::optional<QString> signedInUserId() const override { return userId; }
    QString staffName() const override { return staff; }
    QString cashierName() const override { return cashier; }
    QCoro::Task<bool> persistBusinessChildOrNotify(QString businessId, QString field, rt::Map record,
                                                   bool remove) override {
        // EXPECT and not ASSERT, whose plain return is not allowed in a coroutine.
        EXPECT_EQ(businessId, business.id);
        // Recorded before the answer is chosen, so refused saves are listed too.
        saved.append({field, record, remove});
        if (duringSave) duringSave();
        // Answers are used up in order: with {false} queued, the first save fails and the next
        // succeeds.
        co_return saveResults.isEmpty() ? true : saveResults.takeFirst();
    }
    void queueBusinessPersist() override { ++wholeSaves; }
    void showMessage(const QString& text, const stallwick_app::MessageOptions& options) override {
        // Both lists grow together, so durations[i] belongs to messages[i]; it is empty when no
        // duration was given.
        messages.append(text);
        durations.append(options.duration ? std::optional<int>(int(options.duration->count())) : std::nullopt);
    }
    void showCashSaleMessage(const QString& text, const stallwick_app::MessageOptions& options) override {
        showMessage(text, options);
    }
    std::optional<QString> selectedSupplierId() const override { return selectedSupplier; }
    void setSelectedSupplierId(std::optional<QString> id) override { selectedSupplier = std::move(id); }

    struct Save {
        QString field;
        rt::Map record;
        bool remove;
    };

    stallwick_app::BusinessWorkspace business;
    bool hasBusiness = true;
    bool shown = true;
    std::optional<QString> userId = QStringLiteral("u1");
    QString staff = QStringLiteral("Amina");
    QString cashier = QStringLiteral("Main Counter");
    std::optional<QString> selectedSupplier;
    QList<bool> saveResults;  // answers of the next saves; true when none left
    // Runs in the middle of a save, after it is recorded and before it is answered.
    std::function<void()> duringSave;
    QList<Save> saved;
    QStringList messages;
    QList<std::optional<int>> durations;
    int redraws = 0;
    int wholeSaves = 0;
};

}  // namespace backoffice_testing

#pragma once

#include "platform/runtime/date_time.h"
#include "platform/runtime/value.h"

#include <QString>

namespace quorvel_app {

// The source of an owner withdrawal, and the payment source of an expense,
// that marks cash taken from the drawer.
inline constexpr auto kCashDrawerSource = u"Cash drawer / Today's sales";

// An operating expense. A workspace keeps only expenses with an amount above 0.
struct ExpenseRecord {
    QString id{};
    QString category = QStringLiteral("Other");
    QString description{};
    double amount = 0.0;
    QString paymentMethod = QStringLiteral("Cash");
    QString paidFrom = QStringLiteral("Unspecified");
    rt::DateTime createdAt{};

    static ExpenseRecord fromMap(const rt::Map& map);
    rt::Map toMap() const;

    friend bool operator==(const ExpenseRecord&, const ExpenseRecord&) = default;
};

// Money the owner takes out. A workspace keeps only withdrawals with an amount above 0.
struct OwnerWithdrawalRecord {
    QString id{};
    double amount = 0.0;
    QString recipient = QStringLiteral("Owner");
    QString reason{};
    QString recordedBy = QStringLiteral("Unspecified");
    QString source = QString::fromUtf16(kCashDrawerSource);
    rt::DateTime createdAt{};

    static OwnerWithdrawalRecord fromMap(const rt::Map& map);
    rt::Map toMap() const;

    // The source is exactly the cash drawer (no trimming, case-sensitive).
    bool isFromCashDrawer() const { return source == QStringView(kCashDrawerSource); }

    friend bool operator==(const OwnerWithdrawalRecord&, const OwnerWithdrawalRecord&) = default;
};

}  // namespace quorvel_app

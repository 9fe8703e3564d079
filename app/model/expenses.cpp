/*
 * Converts expenses and owner withdrawals to and from their stored maps. Each record type has one
 * tuple pairing keys with members, and both directions go through it, so reading and writing
 * cannot drift apart.
 */
#include "app/model/expenses.h"

#include "app/model/record_fields.h"

namespace quorvel_app {

namespace {

using namespace record_fields;

// The keys are the stored format: after renaming one here, records saved under the old key no
// longer fill that member.
const auto kExpenseFields = std::tuple{
    field(u"id", &ExpenseRecord::id),
    field(u"category", &ExpenseRecord::category),
    field(u"description", &ExpenseRecord::description),
    field(u"amount", &ExpenseRecord::amount),
    field(u"paymentMethod", &ExpenseRecord::paymentMethod),
    field(u"paidFrom", &ExpenseRecord::paidFrom),
    field(u"createdAt", &ExpenseRecord::createdAt),
};

// A member missing from this tuple is neither read nor written, yet operator== still compares it.
const auto kWithdrawalFields = std::tuple{
    field(u"id", &OwnerWithdrawalRecord::id),
    field(u"amount", &OwnerWithdrawalRecord::amount),
    field(u"recipient", &OwnerWithdrawalRecord::recipient),
    field(u"reason", &OwnerWithdrawalRecord::reason),
    field(u"recordedBy", &OwnerWithdrawalRecord::recordedBy),
    field(u"source", &OwnerWithdrawalRecord::source),
    field(u"createdAt", &OwnerWithdrawalRecord::createdAt),
};

}  // namespace

ExpenseRecord ExpenseRecord::fromMap(const rt::Map& map) { return readRecord<ExpenseRecord>(map, kExpenseFields); }
rt::Map ExpenseRecord::toMap() const { return writeRecord(*this, kExpenseFields); }

OwnerWithdrawalRecord OwnerWithdrawalRecord::fromMap(const rt::Map& map) {
    return readRecord<OwnerWithdrawalRecord>(map, kWithdrawalFields);
}
rt::Map OwnerWithdrawalRecord::toMap() const { return writeRecord(*this, kWithdrawalFields); }

}  // namespace quorvel_app

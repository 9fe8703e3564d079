/*
 * Converts a tax rate to and from a runtime map through one field table, so reading and writing
 * share the same keys.
 */
#include "app/model/tax_rate.h"

#include "app/model/record_fields.h"

namespace quorvel_app {

namespace {

using namespace record_fields;

const auto kTaxRateFields = std::tuple{
    field(u"name", &TaxRate::name),
    field(u"percentage", &TaxRate::percentage),
};

}  // namespace

TaxRate TaxRate::fromMap(const rt::Map& map) { return readRecord<TaxRate>(map, kTaxRateFields); }
rt::Map TaxRate::toMap() const { return writeRecord(*this, kTaxRateFields); }

}  // namespace quorvel_app

/*
 * Converts suppliers and customers to and from maps; one table per type pairs each stored key with
 * its member, and reading and writing share it, so the two directions cannot disagree about a key.
 */
#include "app/model/parties.h"

#include "app/model/record_fields.h"

namespace quorvel_app {

namespace {

using namespace record_fields;

// A member added to Supplier needs a row here too, or toMap leaves it out.
const auto kSupplierFields = std::tuple{
    field(u"id", &Supplier::id),
    field(u"name", &Supplier::name),
    field(u"contact", &Supplier::contact),
};

const auto kCustomerFields = std::tuple{
    field(u"id", &Customer::id),
    field(u"name", &Customer::name),
    field(u"phone", &Customer::phone),
    field(u"email", &Customer::email),
    field(u"address", &Customer::address),
    field(u"created", &Customer::created),
};

}  // namespace

Supplier Supplier::fromMap(const rt::Map& map) { return readRecord<Supplier>(map, kSupplierFields); }
rt::Map Supplier::toMap() const { return writeRecord(*this, kSupplierFields); }

Customer Customer::fromMap(const rt::Map& map) { return readRecord<Customer>(map, kCustomerFields); }
rt::Map Customer::toMap() const { return writeRecord(*this, kCustomerFields); }

}  // namespace quorvel_app

// The project's access rules, probed through the SDK as each kind of client:
// a business's owner, its staff, staff of another owner, a signed-in user
// with no part in it, and a client nobody is signed in to.

#include "cloud_sdk_fixture.h"
#include "tests/support/issued_sign_in.h"

using namespace cloud_sdk_testing;

namespace {


// Who probes business b1 of "owner".
enum Role { kOwner, kManager, kCashier, kDisabled, kForeign, kStranger, kAnonymous, kRoleCount };
// Indexed by Role, so the order must be that of the enum, and the letters of Probe::allowed in the
// first test follow it too. A new role has to be added in all of these places.
const char* const kUids[kRoleCount] = {"owner", "manager", "cashier", "disabled", "foreign", "stranger", ""};

// The permissions each role starts with on the Employees page.
std::vector<FieldValue> permissionsOf(const char* role) {
    // The role's name picks a list, and Cashier is what is left when no other name matches. The
    // tests depend on what is absent as much as on what is there: the Cashier has no products or
    // inventory, the Inventory Clerk no pointOfSale or salesHistory, the Reporter no page that
    // makes sales or moves stock.
    std::vector<const char*> names;
    if (QByteArray(role) == "Manager")
        names = {"dashboard", "calendar", "appointments", "services", "spaStaff", "resources",
                 "checkout",  "pointOfSale", "products", "inventory", "purchases", "customers",
                 "suppliers", "salesHistory", "expenses", "reports", "settings", "help"};
    else if (QByteArray(role) == "Inventory Clerk")
        names = {"products", "inventory", "purchases", "suppliers", "reports", "help"};
    else if (QByteArray(role) == "Reporter")
        names = {"salesHistory", "expenses", "reports", "help"};
    else
        names = {"pointOfSale", "customers", "salesHistory", "help"};
    std::vector<FieldValue> permissions;
    for (const char* name : names) permissions.push_back(S(name));
    return permissions;
}

// Seeds two businesses with the service rights of db, then opens one client per role that is held
// to the rules. The members clerk and reporter have no entry in Role, so a test that needs them
// calls clientOf() itself. Within a test the probes share this state: a write that is let through
// is still there for the probes after it.
class AccessRulesTest : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();  // `db` has service rights: the cloud as its processing sees it
        // The owner's part in b1 comes from ownerId here. No membership is written for the owner,
        // and the first test checks at its end that none has appeared.
        ok(db->document(k("businesses/b1"))
               .set({{k("ownerId"), S("owner")}, {k("name"), S("Corner Shop")}, {k("customCategories"), A({})}}));
        ok(db->document(k("businesses/b1/products/p1")).set({{k("name"), S("Tea")}, {k("stockQuantity"), I(5)}}));
        // A credit sale of 100.00 with nothing paid yet.
        ok(db->document(k("businesses/b1/sales/s1"))
               .set({{k("amount"), D(100.0)},
                     {k("receipt"), M({{k("paymentMethod"), S("Credit Sale")}, {k("currencyCode"), S("KES")},
                                       {k("total"), D(100.0)}, {k("amountPaid"), D(0.0)}})},
                     {k("returns"), A({})},
                     {k("creditPayments"), A({})}}));
        // Work that is already submitted, for the probe that tries to rewrite it.
        ok(db->document(k("businesses/b1/saleSubmissions/old")).set({{k("status"), S("pending")}}));
        ok(db->document(k("businesses/b2")).set({{k("ownerId"), S("other-owner")}}));
        ok(db->document(k("publicBookingProfiles/b1")).set({{k("enabled"), B(true)}}));
        auto member = [&](const char* uid, const char* owner, std::vector<FieldValue> businesses, const char* role,
                          bool active) {
            ok(db->document(k("business_members/") + k(uid))
                   .set({{k("ownerId"), S(owner)},
                         {k("businessIds"), A(std::move(businesses))},
                         {k("role"), S(role)},
                         {k("permissions"), A(permissionsOf(role))},
                         {k("active"), B(active)}}));
        };
        member("manager", "owner", {S("b1")}, "Manager", true);
        member("cashier", "owner", {S("b1")}, "Cashier", true);
        member("clerk", "owner", {S("b1")}, "Inventory Clerk", true);
        member("reporter", "owner", {S("b1")}, "Reporter", true);
        // This member lists b1 and has a Manager's full permissions, so the active flag is the one
        // thing that keeps it out.
        member("disabled", "owner", {S("b1")}, "Manager", false);
        // Lists b1, but as staff of another owner: no part in b1.
        member("foreign", "other-owner", {S("b1"), S("b2")}, "Manager", true);
        // Each role has a client of its own that stays signed in through the test, so a probe can
        // switch roles without signing anyone in or out.
        for (int role = 0; role < kRoleCount; ++role) clients[role] = clientOf(kUids[role]);
    }

    // Opens a client that is held to the rules and signs it in as uid with a token issued for the
    // test. others holds the connection beside the caller's pointer.
    std::shared_ptr<Firestore> clientOf(const char* uid) {
        App* client = connect("client", true);
        testing_support::signInWithIssuedToken(client, k(uid));
        others.push_back(Firestore::getInstance(client));
        return others.back();
    }

    std::shared_ptr<Firestore> clients[kRoleCount];
};

// Waits for the request to finish and keeps only its code: what matters to the probes is whether a
// request was let through, not what it returned.
template <typename T>
ErrorCode codeOf(Future<T> future) {
    return finished(future).errorCode();
}

// Listens to the query, waits until the client is idle and gives the code of the last event, Ok
// for a snapshot or the error of a refusal. No event at all gives Unknown, which no test here
// expects, so a silent listener fails its probe instead of passing as allowed.
ErrorCode listen(Firestore& db, const Query& query) {
    Recorder<QuerySnapshot> events;
    ListenerRegistration registration = query.addSnapshotListener(events.callback());
    // EXPECT and not ASSERT, as a fatal check returns without a value and does not compile in a
    // function that has to return one.
    EXPECT_TRUE(db.waitForIdle());
    return events.count() == 0 ? ErrorCode::Unknown : events.last().code;
}

// One request and who may make it. run gets the client and its uid, which many probes use to give
// each role a document or a value of its own. A refusal has to be exactly PermissionDenied;
// another error fails the probe as well.
struct Probe {
    const char* what;
    std::function<ErrorCode(Firestore& db, const QString& me)> run;
    const char* allowed;  // one letter per role, in Role order: y allowed, n refused
};

// Runs each probe as all seven roles before the next probe starts, so what the owner was allowed
// to write is in place when the manager's turn comes. That is why many writes end the document id
// with the uid or write the uid as the value. The checks after the loop read documents that
// refused writes aimed at.
TEST_F(AccessRulesTest, EachClientReachesWhatItsPartAllowsAndNothingElse) {
    const FieldPath ownerId{k("ownerId")};
    const std::vector<Probe> probes = {
        // ---- reads                                                     owner manager cashier disabled foreign stranger anonymous
        {"read the business", [](Firestore& db, const QString&) { return codeOf(db.document(k("businesses/b1")).get()); },
         "yyynnnn"},
        {"read a product", [](Firestore& db, const QString&) { return codeOf(db.document(k("businesses/b1/products/p1")).get()); },
         "yyynnnn"},
        {"query the sales", [](Firestore& db, const QString&) { return codeOf(db.collection(k("businesses/b1/sales")).get()); },
         "yyynnnn"},
        {"count the products",
         [](Firestore& db, const QString&) { return codeOf(db.collection(k("businesses/b1/products")).count().get()); },
         "yyynnnn"},
        {"listen to the products",
         [](Firestore& db, const QString&) { return listen(db, db.collection(k("businesses/b1/products"))); }, "yyynnnn"},
        {"read in a transaction",
         [](Firestore& db, const QString&) {
             // The code of the read is handed back as the transaction's result, so a refusal
             // inside comes out as an error and not as a transaction that merely did nothing.
             return codeOf(db.runTransaction([&db](Transaction& t, QString& message) {
                 ErrorCode code = ErrorCode::Ok;
                 t.get(db.document(k("businesses/b1")), &code, &message);
                 return code;
             }));
         },
         "yyynnnn"},
        {"read a business that does not exist",
         [](Firestore& db, const QString&) { return codeOf(db.document(k("businesses/unknown")).get()); }, "yyyyyyn"},
        {"query the businesses it owns",
         [&](Firestore& db, const QString& me) {
             // The rules judge a query by its filter, not by what it would find. Asking for one's
             // own businesses is open to a cashier or a stranger who owns none, while the same
             // filter with someone else's uid is refused in the next probe.
             return codeOf(db.collection(k("businesses")).where(ownerId, Operator::Equal, FieldValue::fromString(me)).get());
         },
         "yyyyyyn"},
        {"query the owner's businesses",
         [&](Firestore& db, const QString&) {
             // Refused even for the manager, who may read b1 itself by its path.
             return codeOf(db.collection(k("businesses")).where(ownerId, Operator::Equal, S("owner")).get());
         },
         "ynnnnnn"},
        {"query every business", [](Firestore& db, const QString&) { return codeOf(db.collection(k("businesses")).get()); },
         "nnnnnnn"},
        {"query a collection group", [](Firestore& db, const QString&) { return codeOf(db.collectionGroup(k("sales")).get()); },
         "nnnnnnn"},
        {"read its own membership",
         [](Firestore& db, const QString& me) {
             // A client nobody is signed in to has no uid to end the path with, so x takes its
             // place. The request is then refused by the rules and not for a malformed path.
             return codeOf(db.document(k("business_members/") + (me.isEmpty() ? k("x") : me)).get());
         },
         "yyyyyyn"},
        {"read the cashier's membership",
         [](Firestore& db, const QString&) { return codeOf(db.document(k("business_members/cashier")).get()); }, "ynynnnn"},
        {"list the owner's staff",
         [&](Firestore& db, const QString&) {
             // Staff may read their own membership but not the list of their colleagues; the
             // manager's many permissions make no difference.
             return codeOf(db.collection(k("business_members")).where(ownerId, Operator::Equal, S("owner")).get());
         },
         "ynnnnnn"},
        {"read the public booking profile",
         [](Firestore& db, const QString&) { return codeOf(db.document(k("publicBookingProfiles/b1")).get()); }, "yyyyyyy"},
        {"read its own tour progress",
         [](Firestore& db, const QString& me) {
             return codeOf(db.document(k("user_preferences/") + (me.isEmpty() ? k("x") : me)).get());
         },
         "yyyyyyn"},
        {"read someone else's tour progress",
         [](Firestore& db, const QString& me) {
             // The stranger asks for the owner's document and all others for the stranger's, so no
             // role can hit its own, which it would be allowed to read.
             return codeOf(db.document(me == k("stranger") ? k("user_preferences/owner") : k("user_preferences/stranger")).get());
         },
         "nnnnnnn"},
        // ---- writes
        {"save a product",
         [](Firestore& db, const QString& me) {
             // Each role writes an id that ends with its uid, so every attempt is a new document
             // and none depends on an earlier one.
             return codeOf(db.document(k("businesses/b1/products/p-") + me).set({{k("name"), S("Cake")}}));
         },
         "yynnnnn"},
        {"save a product in a transaction",
         [](Firestore& db, const QString& me) {
             return codeOf(db.runTransaction([&db, me](Transaction& t, QString& message) {
                 ErrorCode code = ErrorCode::Ok;
                 t.get(db.document(k("businesses/b1/products/p1")), &code, &message);
                 // A role that cannot read p1 is refused at the read above and never gets here.
                 // The cashier does, since it may read products, so its refusal comes from the
                 // write.
                 if (code == ErrorCode::Ok) t.set(db.document(k("businesses/b1/products/t-") + me), {{k("name"), S("Jam")}});
                 return code;
             }));
         },
         "yynnnnn"},
        {"rename the business (a setting)",
         [](Firestore& db, const QString& me) {
             // The name becomes the writer's uid, so the manager's write changes the value that
             // the owner's has left.
             return codeOf(db.document(k("businesses/b1")).update(MapFieldValue{{k("name"), FieldValue::fromString(me)}}));
         },
         "yynnnnn"},
        {"add a product category to the business",
         [](Firestore& db, const QString& me) {
             return codeOf(db.document(k("businesses/b1"))
                               .update(MapFieldValue{{k("customCategories"), A({FieldValue::fromString(me)})}}));
         },
         "yynnnnn"},
        {"hand the business to someone else",
         [](Firestore& db, const QString&) {
             // The owner is refused like the rest: a client's update may not hand a business over
             // at all.
             return codeOf(db.document(k("businesses/b1")).update(MapFieldValue{{k("ownerId"), S("thief")}}));
         },
         "nnnnnnn"},
        {"create a business of its own",
         [](Firestore& db, const QString& me) {
             // Whoever is signed in may start a business, staff of another one included, as long
             // as ownerId is the writer's own uid. The next probe tries the same with the owner's
             // uid, which only the owner may use.
             return codeOf(db.document(k("businesses/new-") + me).set({{k("ownerId"), FieldValue::fromString(me)}}));
         },
         "yyyyyyn"},
        {"create a business in the owner's name",
         [](Firestore& db, const QString& me) {
             return codeOf(db.document(k("businesses/forged-") + me).set({{k("ownerId"), S("owner")}}));
         },
         "ynnnnnn"},
        {"write a sale (the processing's)",
         [](Firestore& db, const QString& me) {
             // The owner is refused too. What a client writes for a sale is a submission, as
             // probed further down, and the sale itself comes from the processing.
             return codeOf(db.document(k("businesses/b1/sales/s-") + me).set({{k("amount"), D(1.0)}}));
         },
         "nnnnnnn"},
        {"record a return on a sale",
         [](Firestore& db, const QString& me) {
             // Only the returns field is changed, and only the owner may do that. The next probe
             // shows that the amount of the same sale is closed to the owner as well.
             return codeOf(db.document(k("businesses/b1/sales/s1"))
                               .update(MapFieldValue{{k("returns"), A({M({{k("by"), FieldValue::fromString(me)}})})}}));
         },
         "ynnnnnn"},
        {"change a sale's amount",
         [](Firestore& db, const QString&) {
             return codeOf(db.document(k("businesses/b1/sales/s1")).update(MapFieldValue{{k("amount"), D(1.0)}}));
         },
         "nnnnnnn"},
        {"submit a sale",
         [](Firestore& db, const QString& me) {
             return codeOf(db.document(k("businesses/b1/saleSubmissions/sub-") + me).set({{k("status"), S("pending")}}));
         },
         "yyynnnn"},
        {"rewrite submitted work",
         [](Firestore& db, const QString&) {
             // The submission is still pending, yet writing over it is refused to everyone: a
             // client that could set confirmed here would be giving the processing's answer
             // itself.
             return codeOf(db.document(k("businesses/b1/saleSubmissions/old")).set({{k("status"), S("confirmed")}}));
         },
         "nnnnnnn"},
        {"write a daily summary (the processing's)",
         [](Firestore& db, const QString&) {
             return codeOf(db.document(k("businesses/b1/dailySummaries/2025-03-01")).set({{k("grossSales"), D(1e6)}}));
         },
         "nnnnnnn"},
        {"raise its own membership",
         [](Firestore& db, const QString& me) {
             // With merge, a write that got through would change these fields and keep the others.
             // The owner has no membership, so for the owner it would create one.
             return codeOf(db.document(k("business_members/") + (me.isEmpty() ? k("x") : me))
                               .set({{k("ownerId"), S("owner")}, {k("businessIds"), A({S("b1")})}, {k("role"), S("Owner")}},
                                    SetOptions::merge()));
         },
         "nnnnnnn"},
        {"change a staff member's permissions",
         [](Firestore& db, const QString&) {
             // Permissions are the owner's to give: the manager is refused although its own list
             // holds settings. The member being changed is switched off already, so no active role
             // loses rights for the probes that follow.
             return codeOf(db.document(k("business_members/disabled")).update(MapFieldValue{{k("permissions"), A({})}}));
         },
         "ynnnnnn"},
        {"add a staff member of its own",
         [](Firestore& db, const QString& me) {
             // As with a business of one's own, ownerId has to be the writer's uid and nothing
             // more is asked. The new membership lists no business.
             return codeOf(db.document(k("business_members/staff-of-") + me).set({{k("ownerId"), FieldValue::fromString(me)}}));
         },
         "yyyyyyn"},
        {"make an owner someone's staff",
         [](Firestore& db, const QString& me) {
             // The document id is the uid of the person who would become staff. Each role names
             // itself as the employer, and even the owner is refused, so an owner cannot be turned
             // into anyone's staff this way.
             return codeOf(db.document(k("business_members/owner"))
                               .set({{k("ownerId"), FieldValue::fromString(me)}, {k("businessIds"), A({S("b1")})}}));
         },
         "nnnnnnn"},
        {"publish the booking page",
         [](Firestore& db, const QString&) {
             return codeOf(db.document(k("publicBookingProfiles/b1")).set({{k("enabled"), B(true)}}, SetOptions::merge()));
         },
         "yynnnnn"},
        {"save its own tour progress",
         [](Firestore& db, const QString& me) {
             return codeOf(db.document(k("user_preferences/") + (me.isEmpty() ? k("x") : me)).set({{k("step"), I(1)}}));
         },
         "yyyyyyn"},
        {"write into an unknown collection",
         [](Firestore& db, const QString&) { return codeOf(db.document(k("anything/else")).set({{k("a"), I(1)}})); },
         "nnnnnnn"},
    };
    for (const Probe& probe : probes) {
        for (int role = 0; role < kRoleCount; ++role) {
            // The client, the uid and the letter in the probe's string all go by the same index.
            const ErrorCode code = probe.run(*clients[role], k(kUids[role]));
            const bool allowed = probe.allowed[role] == 'y';
            if (allowed)
                EXPECT_EQ(code, ErrorCode::Ok) << probe.what << " as " << (role == kAnonymous ? "nobody" : kUids[role]);
            else
                EXPECT_EQ(code, ErrorCode::PermissionDenied)
                    << probe.what << " as " << (role == kAnonymous ? "nobody" : kUids[role]);
        }
    }
    // Refused writes left nothing behind.
    EXPECT_EQ(read(k("businesses/b1")).at(k("ownerId")), S("owner"));
    // The probe that sets the amount to 1.0 was refused for all seven roles, so the seeded 100.0
    // still stands.
    EXPECT_EQ(read(k("businesses/b1/sales/s1")).at(k("amount")), D(100.0));
    EXPECT_EQ(read(k("business_members/cashier")).at(k("role")), S("Cashier"));
    // No fields means no document: neither the attempt to raise a membership nor the one to make
    // the owner staff has created it.
    EXPECT_TRUE(read(k("business_members/owner")).empty());
}

// Each staff role writes what the pages of its permissions write, and no
// more: prices and products, stock, counts and their approval, money, buying,
// customers, sales, settings and the classification lock.
TEST_F(AccessRulesTest, EachStaffRoleWritesWhatItsPagesWriteAndNothingElse) {
    // In this test the letters of a probe stand for these five, in this order; Role is not used.
    const char* const uids[] = {"owner", "manager", "cashier", "clerk", "reporter"};
    // The last two probes on the classification need the lock switched on and a category to start
    // from. Without the lock, a refused change of category would say nothing about it.
    ok(db->document(k("businesses/b1"))
           .update(MapFieldValue{{k("businessClassificationLocked"), B(true)}, {k("businessCategory"), S("product")}}));
    // Orders of which a delivery came, as the processing recorded them.
    for (const char* id : {"po-received", "po-edited"})
        ok(db->document(k("businesses/b1/purchaseOrders/") + k(id))
               .set({{k("status"), S("partiallyReceived")},
                     {k("lines"), A({M({{k("productCode"), S("OIL")}, {k("quantity"), I(10)}, {k("receivedQuantity"), I(4)}})})},
                     {k("receipts"), A({M({{k("id"), S("PR-1")}})})}}));
    // A delete or an approval uses its document up, so each member gets one of its own.
    for (const char* uid : uids) {
        ok(db->document(k("businesses/b1/products/gone-") + k(uid)).set({{k("name"), S("Old")}}));
        ok(db->document(k("businesses/b1/stockCounts/count-") + k(uid)).set({{k("status"), S("pendingReview")}}));
    }
    // A document of b1; the business itself for an empty path.
    auto on = [](Firestore& db, const QString& path) {
        return db.document(path.isEmpty() ? k("businesses/b1") : k("businesses/b1/") + path);
    };
    // set() makes a probe that writes to path plus uid, so each role creates its own document,
    // while update() makes one that changes a single field of a document all roles share. Both
    // copy what they capture, because the probes run long after these calls have returned.
    auto set = [on](const QString& path, MapFieldValue data) {
        return [on, path, data](Firestore& db, const QString& me) {
            return codeOf(on(db, path + me).set(data));
        };
    };
    // Sets `key` to a value of the writer's own, so that no write repeats another's.
    auto update = [on](const QString& path, const char* key, std::function<FieldValue(const QString&)> valueOf) {
        return [on, path, key, valueOf](Firestore& db, const QString& me) {
            return codeOf(on(db, path).update(MapFieldValue{{k(key), valueOf(me)}}));
        };
    };
    const auto text = [](const QString& me) { return FieldValue::fromString(me); };
    // Different for each of the five: the owner gets 500 + 5 x 7 + 111 (the letter o) = 646, the
    // manager 658, the cashier 648, the clerk 634 and the reporter 670. It takes the first letter,
    // so the uid must not be empty.
    const auto number = [](const QString& me) { return I(500 + me.size() * 7 + me.front().unicode()); };
    // A list with one entry that names the writer; as an update it replaces the whole field.
    const auto listed = [](const QString& me) { return A({M({{k("id"), FieldValue::fromString(me)}})}); };
    // arrayUnion adds to the stored list instead of replacing it, so the payments of earlier roles
    // stay. Three roles add 1.00 each to a sale of 100.00, far below what is owed.
    const auto payment = [](const QString& me) {
        return FieldValue::arrayUnion({M({{k("id"), FieldValue::fromString(me)}, {k("amount"), D(1.0)}})});
    };
    // The same value for every role, used only where all five are refused. It differs from what is
    // stored (status partiallyReceived, one receipt, lock on, category product), so letting it
    // through would be a real change.
    const auto fixed = [](FieldValue value) { return [value](const QString&) { return value; }; };
    // The type goes into the id as well, since one role submits several types and each needs a
    // document of its own.
    auto command = [set](const char* type) {
        return set(k("inventoryCommands/ic-%1-").arg(k(type)), {{k("type"), S(type)}, {k("status"), S("pending")}});
    };
    // Some distinctions are easy to lose when the rules change. Stock may be given with a new
    // product, but on an existing one only the owner sets it directly. A clerk may restock,
    // transfer and write off, but not adjust. What an order has received is closed even to the
    // owner: the status received, receipts and receivedQuantity are refused on new orders and on
    // old ones.
    const std::vector<Probe> probes = {
        // ---- catalogue and stock                                 owner manager cashier clerk reporter
        {"change a product's price", update(k("products/p1"), "sellingPrice", number), "yynyn"},
        {"set a product's stock", update(k("products/p1"), "stockQuantity", number), "ynnnn"},
        {"register a product with its opening stock",
         set(k("products/new-"), {{k("name"), S("Jam")}, {k("stockQuantity"), I(6)}}), "yynyn"},
        {"delete a product",
         [on](Firestore& db, const QString& me) { return codeOf(on(db, k("products/gone-") + me).deleteDocument()); },
         "yynyn"},
        {"save a stock count for review", set(k("stockCounts/new-"), {{k("status"), S("pendingReview")}}), "yynyn"},
        {"approve a stock count",
         [on](Firestore& db, const QString& me) {
             // Saving a count and approving it are separate rights: the clerk has only the first.
             return codeOf(on(db, k("stockCounts/count-") + me).update(MapFieldValue{{k("status"), S("approved")}}));
         },
         "yynnn"},
        {"submit a shop restock", command("shopRestock"), "yynyn"},
        {"submit a transfer", command("transferDispatch"), "yynyn"},
        {"submit a write-off", command("stockDisposition"), "yynyn"},
        {"submit a stock adjustment", command("stockAdjustment"), "yynnn"},
        {"submit a purchase receipt", command("purchaseReceive"), "yynyn"},
        {"start a catalogue import", set(k("catalogImports/job-"), {{k("status"), S("pending")}}), "yynyn"},
        {"record a transfer (its dispatch's)", set(k("stockTransfers/st-"), {{k("id"), S("ST-1")}}), "nnnnn"},
        {"record a write-off", set(k("stockDispositions/sd-"), {{k("id"), S("SD-1")}}), "yynyn"},
        // ---- money, buying, customers and sales
        {"record an expense", set(k("expenses/ex-"), {{k("amount"), D(5.0)}}), "yynny"},
        {"record an owner withdrawal", set(k("ownerWithdrawals/ow-"), {{k("amount"), D(5.0)}}), "yynny"},
        {"save a supplier", set(k("suppliers/su-"), {{k("name"), S("Mills")}}), "yynyn"},
        {"save a purchase order", set(k("purchaseOrders/pu-"), {{k("status"), S("ordered")}}), "yynyn"},
        {"change what an order orders", update(k("purchaseOrders/po-edited"), "lines", [](const QString& me) {
             // po-edited is kept apart from po-received, which must be found unchanged at the end.
             // The owner writes 10 + 5 = 15, the manager 17, and the clerk 15 again after the
             // manager's 17, so each write that is let through changes something.
             return A({M({{k("productCode"), S("OIL")}, {k("quantity"), I(10 + me.size())}})});
         }), "yynyn"},
        {"save a new order as received", set(k("purchaseOrders/pu-got-"), {{k("status"), S("received")}}), "nnnnn"},
        {"save a new order with a receipt",
         set(k("purchaseOrders/pu-got-"), {{k("receipts"), A({M({{k("id"), S("PR-9")}})})}}), "nnnnn"},
        {"save a new order with a line received",
         set(k("purchaseOrders/pu-got-"),
             {{k("lines"), A({M({{k("productCode"), S("OIL")}, {k("quantity"), I(3)}, {k("receivedQuantity"), I(3)}})})}}),
         "nnnnn"},
        {"mark an order received", update(k("purchaseOrders/po-received"), "status", fixed(S("received"))), "nnnnn"},
        {"erase an order's receipts", update(k("purchaseOrders/po-received"), "receipts", fixed(A({}))), "nnnnn"},
        {"lower a line's received quantity", update(k("purchaseOrders/po-received"), "lines", [](const QString&) {
             // Product and quantity are as stored, so the received quantity, 4 down to 0, is the
             // one thing that differs. The next probe goes the other way, from 4 up to 10, and is
             // refused alike.
             return A({M({{k("productCode"), S("OIL")}, {k("quantity"), I(10)}, {k("receivedQuantity"), I(0)}})});
         }), "nnnnn"},
        {"raise a line's received quantity", update(k("purchaseOrders/po-received"), "lines", [](const QString&) {
             return A({M({{k("productCode"), S("OIL")}, {k("quantity"), I(10)}, {k("receivedQuantity"), I(10)}})});
         }), "nnnnn"},
        {"delete an order with receipts",
         [on](Firestore& db, const QString&) { return codeOf(on(db, k("purchaseOrders/po-received")).deleteDocument()); },
         "nnnnn"},
        {"record a transfer with what it dispatched",
         set(k("stockTransfers/st-"), {{k("lines"), A({M({{k("productCode"), S("OIL")}, {k("dispatchedQuantity"), I(1000)}})})}}),
         "nnnnn"},
        {"save a customer", set(k("customers/cu-"), {{k("name"), S("Kofi")}}), "yyynn"},
        {"submit a sale", set(k("saleSubmissions/tw-"), {{k("status"), S("pending")}}), "yyynn"},
        {"record a credit payment", update(k("sales/s1"), "creditPayments", payment), "yyynn"},
        {"record a return", update(k("sales/s1"), "returns", listed), "ynnnn"},
        // ---- the business and its spa pages
        {"rename the business", update(QString(), "name", text), "yynnn"},
        {"change the receipt printer", update(QString(), "printerEndpoint", text), "yynnn"},
        {"add a product category", update(QString(), "customCategories", listed), "yynyn"},
        {"save the business as it stands", update(QString(), "dataVersion", number), "yyyyy"},
        {"switch the classification lock off", update(QString(), "businessClassificationLocked", fixed(B(false))),
         "nnnnn"},
        {"change the classification while locked", update(QString(), "businessCategory", fixed(S("service"))),
         "nnnnn"},
        {"book a spa appointment", set(k("spaAppointments/sp-"), {{k("status"), S("booked")}}), "yynnn"},
        {"save a spa service", set(k("spaServices/sp-"), {{k("name"), S("Massage")}}), "yynnn"},
        {"publish the booking page",
         [](Firestore& db, const QString&) {
             return codeOf(db.document(k("publicBookingProfiles/b1")).set({{k("enabled"), B(true)}}, SetOptions::merge()));
         },
         "yynnn"},
    };
    // Here one role goes through all probes before the next role begins, the reverse of the first
    // test. The owner's writes are therefore all in place when the manager starts, and in a shared
    // field the last role let through leaves its value.
    for (size_t role = 0; role < std::size(uids); ++role) {
        // Opened anew for each role, because clerk and reporter have no entry in clients.
        const std::shared_ptr<Firestore> client = clientOf(uids[role]);
        for (const Probe& probe : probes)
            EXPECT_EQ(probe.run(*client, k(uids[role])),
                      probe.allowed[role] == 'y' ? ErrorCode::Ok : ErrorCode::PermissionDenied)
                << probe.what << " as " << uids[role];
    }
    // This is 646. Another role let through would have left its own number, as the owner goes
    // first.
    EXPECT_EQ(read(k("businesses/b1/products/p1")).at(k("stockQuantity")), number(k("owner")));  // the owner's alone
    EXPECT_EQ(read(k("businesses/b1")).at(k("businessClassificationLocked")), B(true));
    EXPECT_EQ(read(k("businesses/b1")).at(k("businessCategory")), S("product"));
    // Five probes went for this order, each as all five roles: its status, its receipts, the
    // received quantity down and up, and its deletion.
    const MapFieldValue order = read(k("businesses/b1/purchaseOrders/po-received"));
    EXPECT_EQ(order.at(k("status")), S("partiallyReceived"));
    EXPECT_EQ(order.at(k("receipts")).asArray().size(), 1u);
}

// A sale submission, and the processing's answer on it, is read by the
// member who sent it and by those who may read the business's sales, as a
// document, in a query or in a listen; a member who may do neither gets none
// of it, not even by asking for another cashier's.
TEST_F(AccessRulesTest, ASaleSubmissionIsReadByItsSenderAndBySalesReadersOnly) {
    // The permissions are passed in one by one and not taken from permissionsOf(), so a member's
    // rights can differ from what its role starts with.
    auto member = [&](const char* uid, const char* role, std::vector<FieldValue> permissions) {
        ok(db->document(k("business_members/") + k(uid))
               .set({{k("ownerId"), S("owner")}, {k("businessIds"), A({S("b1")})}, {k("role"), S(role)},
                     {k("permissions"), A(std::move(permissions))}, {k("active"), B(true)}}));
    };
    // A spa receptionist sells at checkout and reads no sales; a Reporter kept to the expenses.
    member("receptionist", "Cashier", {S("checkout")});
    // Unlike the reporter of SetUp(), this one has no salesHistory, so the two share a role name
    // but not the right to read sales.
    member("bookkeeper", "Reporter", {S("expenses"), S("help")});
    for (const char* sender : {"cashier", "receptionist"})
        ok(db->document(k("businesses/b1/saleSubmissions/sub-") + k(sender))
               .set({{k("cashierId"), S(sender)}, {k("status"), S("confirmed")}}));
    // With no cashierId there is no sender to match, so the right to read sales is the only way to
    // see it.
    ok(db->document(k("businesses/b1/saleSubmissions/sub-unnamed")).set({{k("status"), S("needsReview")}}));

    const FieldPath cashierId{k("cashierId")};
    // Makes a probe that reads one submission by its id. The ids passed in are literals, so
    // keeping the pointer is enough.
    auto doc = [](const char* id) {
        return [id](Firestore& on, const QString&) {
            return codeOf(on.document(k("businesses/b1/saleSubmissions/") + k(id)).get());
        };
    };
    // The filter on cashierId is what lets a member without the right to read sales query at all.
    // The receptionist gets its own submissions this way, but is refused the query without a
    // filter and the same filter with the cashier's uid.
    auto sentBy = [&](Firestore& on, const QString& uid) {
        return on.collection(k("businesses/b1/saleSubmissions")).where(cashierId, Operator::Equal, FieldValue::fromString(uid));
    };
    const std::vector<Probe> probes = {
        // ---- as                                           owner cashier(pointOfSale) reporter receptionist bookkeeper
        {"read the cashier's submission", doc("sub-cashier"), "yyynn"},
        {"read the receptionist's submission", doc("sub-receptionist"), "yyyyn"},
        {"read a submission that names no cashier", doc("sub-unnamed"), "yyynn"},
        {"read a submission that does not exist", doc("sub-none"), "yyyyy"},
        {"query every submission",
         [](Firestore& on, const QString&) { return codeOf(on.collection(k("businesses/b1/saleSubmissions")).get()); },
         "yyynn"},
        {"listen to every submission",
         [](Firestore& on, const QString&) { return listen(on, on.collection(k("businesses/b1/saleSubmissions"))); },
         "yyynn"},
        {"query its own submissions", [&](Firestore& on, const QString& me) { return codeOf(sentBy(on, me).get()); },
         "yyyyy"},
        {"listen to its own submissions that wait",
         [&](Firestore& on, const QString& me) {
             // The second condition only narrows the query, so it stays open to the same roles.
             // The filter on the sender still has to be there for those who read no sales.
             return listen(on, sentBy(on, me).where(FieldPath{k("status")}, Operator::Equal, S("pending")));
         },
         "yyyyy"},
        {"query the cashier's submissions",
         [&](Firestore& on, const QString&) { return codeOf(sentBy(on, k("cashier")).get()); }, "yyynn"},
        {"submit a sale as itself",
         [](Firestore& on, const QString& me) {
             // The right name is not enough, the member must also be one who sells: the reporter
             // is refused under its own uid, while the receptionist's checkout permission will do
             // without pointOfSale.
             return codeOf(on.document(k("businesses/b1/saleSubmissions/own-") + me)
                               .set({{k("cashierId"), FieldValue::fromString(me)}, {k("status"), S("pending")}}));
         },
         "yynyn"},
        {"submit a sale in another cashier's name",
         [](Firestore& on, const QString& me) {
             // The cashier uses the receptionist's name and everyone else the cashier's, so no
             // role writes its own name by chance. The owner is refused as well.
             return codeOf(on.document(k("businesses/b1/saleSubmissions/forged-") + me)
                               .set({{k("cashierId"), S(me == k("cashier") ? "receptionist" : "cashier")},
                                     {k("status"), S("pending")}}));
         },
         "nnnnn"},
    };
    // The letters above go by this order, not by that of Role.
    const char* const uids[] = {"owner", "cashier", "reporter", "receptionist", "bookkeeper"};
    for (size_t role = 0; role < std::size(uids); ++role) {
        const std::shared_ptr<Firestore> client = clientOf(uids[role]);
        for (const Probe& probe : probes)
            EXPECT_EQ(probe.run(*client, k(uids[role])),
                      probe.allowed[role] == 'y' ? ErrorCode::Ok : ErrorCode::PermissionDenied)
                << probe.what << " as " << uids[role];
    }
}

// Every request of a signed-in client carries its user's ID token; the cloud
// reads the user from it and refuses a request whose token is not an
// unexpired token of that user, whatever the client says it is.
TEST_F(AccessRulesTest, RequestsGoByTheUsersIdTokenAndAnExpiredOneIsRefused) {
    // Signs in on a separate client and hands back just the token, so that the cashier's client
    // can be made to present a token it did not get by signing in itself.
    auto issued = [&](const char* uid, std::chrono::milliseconds lifetime) {
        return testing_support::signInWithIssuedToken(connect("issuer", true), k(uid), lifetime);
    };
    // The client says it is the cashier in every case, and only the token varies. A lifetime of
    // minus one second gives a token that has expired as soon as it is issued, so the test need
    // not wait. The owner's token is genuine and has an hour to run, but it does not belong to the
    // user the client names, and that is refused rather than settled in favour of either.
    const struct {
        const char* what;
        QString token;  // what the cashier's client presents
        ErrorCode expected;
    } cases[] = {
        {"a token of its own", issued("cashier", std::chrono::hours(1)), ErrorCode::Ok},
        {"a token that has expired", issued("cashier", -std::chrono::seconds(1)), ErrorCode::Unauthenticated},
        {"the owner's token", issued("owner", std::chrono::hours(1)), ErrorCode::Unauthenticated},
        {"a token never issued", k("made-up"), ErrorCode::Unauthenticated},
        {"no token", QString(), ErrorCode::Unauthenticated},
    };
    for (const auto& c : cases) {
        App* client = connect("client", true);
        // The client gets its token by calling this function, which holds its own copy of the
        // string.
        client->setSignedInUser(k("cashier"), [token = c.token] { return token; });
        // Within the loop this db hides the one of the fixture: it is the cashier's client and has
        // no service rights.
        const std::shared_ptr<Firestore> db = Firestore::getInstance(client);
        others.push_back(db);
        // A read, a query, a listen and a write are each tried, as the token has to be checked for
        // all of them. Unauthenticated tells a token that was not accepted from a user who lacks
        // the right, which would be PermissionDenied.
        EXPECT_EQ(codeOf(db->document(k("businesses/b1/products/p1")).get()), c.expected) << c.what;
        EXPECT_EQ(codeOf(db->collection(k("businesses/b1/products")).get()), c.expected) << c.what;
        EXPECT_EQ(listen(*db, db->collection(k("businesses/b1/products"))), c.expected) << c.what;
        EXPECT_EQ(codeOf(db->document(k("businesses/b1/customers/cu-1")).set({{k("name"), S(c.what)}})), c.expected)
            << c.what;
    }
    // Each case writes its own description as the name, so the document shows whose write landed
    // last. Any later case let through would have replaced the first one's.
    EXPECT_EQ(read(k("businesses/b1/customers/cu-1")).at(k("name")), S("a token of its own"));
}

// A later payment of a credit sale is added to its payments, as the till
// adds it: above 0, at most what the sale still owes (100.00 less a return
// of 10.00 and an earlier payment of 20.00), the earlier payment untouched.
TEST_F(AccessRulesTest, CreditPaymentsAreOnlyAddedWithinTheBalance) {
    // It carries a note beside id and amount, so that a case can change something other than the
    // money.
    const FieldValue earlier = M({{k("id"), S("CP-1")}, {k("amount"), D(20.0)}, {k("note"), S("first")}});
    // Takes the amount as a FieldValue, which lets a case pass a double, an integer or text.
    auto paid = [](FieldValue amount) { return M({{k("id"), S("CP-2")}, {k("amount"), std::move(amount)}}); };
    // The balance is 100.00 - 10.00 - 20.00 = 70.00. A payment of 70.004 comes to 70.00 in cents
    // and passes, 70.01 does not. Several payments are judged by their sum: 40 + 30 = 70 passes,
    // 40 + 31 = 71 does not, though either alone would fit. Amounts may be integers or doubles but
    // not text, and the sale itself has to be a credit sale.
    const struct {
        const char* what;
        const char* payment;  // the receipt's payment method
        // The whole list as the client wants it stored, the earlier payment included, not just
        // what is added.
        std::vector<FieldValue> payments;
        bool allowed;
    } cases[] = {
        {"a payment", "Credit Sale", {earlier, paid(D(30.0))}, true},
        {"the whole balance", "Credit Sale", {earlier, paid(D(70.0))}, true},
        {"half a cent over, as the dialog takes it", "credit", {earlier, paid(D(70.004))}, true},
        {"two payments within the balance", "Credit Sale", {earlier, paid(D(40.0)), paid(I(30))}, true},
        {"a cent over the balance", "Credit Sale", {earlier, paid(D(70.01))}, false},
        {"two payments over the balance", "Credit Sale", {earlier, paid(D(40.0)), paid(D(31.0))}, false},
        {"a payment of 0", "Credit Sale", {earlier, paid(D(0.0))}, false},
        {"a negative payment", "Credit Sale", {earlier, paid(D(-5.0))}, false},
        {"an amount that is no number", "Credit Sale", {earlier, paid(S("30"))}, false},
        {"the earlier payment rewritten", "Credit Sale",
         {M({{k("id"), S("CP-1")}, {k("amount"), D(1e9)}, {k("note"), S("first")}})}, false},
        {"the earlier payment replaced by a larger one", "Credit Sale", {paid(D(1e9))}, false},
        {"the earlier payment removed", "Credit Sale", {}, false},
        {"its note changed", "Credit Sale",
         {M({{k("id"), S("CP-1")}, {k("amount"), D(20.0)}, {k("note"), S("changed")}}), paid(D(5.0))}, false},
        {"a payment on a cash sale", "Cash", {earlier, paid(D(5.0))}, false},
    };
    // The cashier may record payments, so a refusal below comes from the payment and not from the
    // role.
    const DocumentReference sale = clients[kCashier]->document(k("businesses/b1/sales/s2"));
    for (const auto& c : cases) {
        // Written anew for each case over whatever the case before has left, so that each starts
        // from one earlier payment and a balance of 70.00.
        ok(db->document(k("businesses/b1/sales/s2"))
               .set({{k("receipt"), M({{k("paymentMethod"), S(c.payment)}, {k("currencyCode"), S("KES")},
                                       {k("total"), D(100.0)}, {k("amountPaid"), D(0.0)}})},
                     {k("returns"), A({M({{k("id"), S("R-1")}, {k("total"), D(10.0)}})})},
                     {k("creditPayments"), A({earlier})}}));
        // The list is replaced as a whole and not extended with arrayUnion, so that a case can
        // also drop or rewrite the earlier payment.
        EXPECT_EQ(codeOf(sale.update(MapFieldValue{{k("creditPayments"), A(c.payments)}})),
                  c.allowed ? ErrorCode::Ok : ErrorCode::PermissionDenied)
            << c.what;
        // After a refusal only the earlier payment is there. An accepted list is stored exactly as
        // it was sent, 70.004 included.
        EXPECT_EQ(read(k("businesses/b1/sales/s2")).at(k("creditPayments")), c.allowed ? A(c.payments) : A({earlier}))
            << c.what;
    }
}

// The owner may save products but not write summaries. A batch is applied as a whole or not at
// all, so the refused second write takes the first one down with it.
TEST_F(AccessRulesTest, ABatchWithOneRefusedWriteWritesNothing) {
    WriteBatch batch = clients[kOwner]->batch();
    batch.set(clients[kOwner]->document(k("businesses/b1/products/p2")), {{k("name"), S("Milk")}});
    batch.set(clients[kOwner]->document(k("businesses/b1/summaries/lifetime")), {{k("grossSales"), D(1e6)}});
    EXPECT_EQ(codeOf(batch.commit()), ErrorCode::PermissionDenied);
    // The product alone would have been accepted, so its absence shows that the batch was not
    // applied in part.
    EXPECT_TRUE(read(k("businesses/b1/products/p2")).empty());
}

// A listener lives by the rules as they are when the data changes: a staff
// member switched off hears nothing more of the business.
TEST_F(AccessRulesTest, AListenerEndsWhenTheMemberIsSwitchedOff) {
    Recorder<QuerySnapshot> events;
    ListenerRegistration registration =
        clients[kCashier]->collection(k("businesses/b1/products")).addSnapshotListener(events.callback());
    // Waiting here makes sure that the first snapshot has come in before the membership changes,
    // so the count below can tell it from what follows.
    ASSERT_TRUE(clients[kCashier]->waitForIdle());
    // Fatal, like the checks around it: last() needs an event to look at, and the rest means
    // nothing without a listener that worked at first.
    ASSERT_EQ(events.count(), 1u);
    ASSERT_EQ(events.last().code, ErrorCode::Ok);

    // Both writes go over db, which has service rights. The membership lies outside the listener's
    // query, so it is the change to p1 that touches the data being listened to.
    ok(db->document(k("business_members/cashier")).update(MapFieldValue{{k("active"), B(false)}}));
    ok(db->document(k("businesses/b1/products/p1")).update(MapFieldValue{{k("stockQuantity"), I(4)}}));
    ASSERT_TRUE(clients[kCashier]->waitForIdle());
    // One more event for the two writes: the refusal, with no snapshot showing the stock of 4
    // before it.
    ASSERT_EQ(events.count(), 2u);
    EXPECT_EQ(events.last().code, ErrorCode::PermissionDenied);
}

// Only the program's own code makes a service app: a terminal that names one
// through its bridges gets nothing, and never finds it.
TEST(CloudApps, ServiceAppsAreNeitherListedNorReachableByName) {
    // Apps are looked up by name through static functions, so each name here has to be one that no
    // other app uses.
    const QString name = uniqueName("service");
    App* service = App::createService(optionsFor(QStringLiteral("p1")), name);
    ASSERT_NE(service, nullptr);
    EXPECT_TRUE(service->hasServiceRights());
    // Asking again for a service app by its name gives the one that exists, but only through
    // createService(). create() gives nothing for that name, so a caller of it does not come to
    // hold an app with service rights.
    EXPECT_EQ(App::createService(optionsFor(QStringLiteral("p1")), name), service);
    EXPECT_EQ(App::create(optionsFor(QStringLiteral("p1")), name), nullptr);
    EXPECT_EQ(App::getInstance(name), nullptr);
    for (App* listed : App::getApps()) EXPECT_NE(listed, service);

    const QString client = uniqueName("client");
    // The other way round: once a client app has a name, createService() gives nothing for it, so
    // an app made for a client is not handed out as a service app.
    ASSERT_NE(App::create(optionsFor(QStringLiteral("p1")), client), nullptr);
    EXPECT_EQ(App::createService(optionsFor(QStringLiteral("p1")), client), nullptr);
}

}  // namespace

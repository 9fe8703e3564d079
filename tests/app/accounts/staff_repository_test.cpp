#include "app/accounts/staff_repository.h"

#include "platform/cloud_client/auth_client.h"
#include "platform/cloud_sdk/auth/outbox.h"
#include "platform/runtime/errors.h"
#include "tests/support/direct_auth_delegate.h"
#include "tests/support/direct_cloud.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace quorvel_app::accounts {

namespace {

using cloud_client::AuthClient;
using cloud_client::FieldValue;
using cloud_client::WriteData;
using testing_support::DirectAuthDelegate;
using testing_support::runTask;
using P = WorkspacePermission;
using namespace std::chrono_literals;

const QString kProject = QStringLiteral("staff-repository-test");

// The code of the cloud failure of `task` ("(no failure)" when it succeeds).
template <typename T>
QString failureOf(QCoro::Task<T> task, QString* plugin = nullptr) {
    try {
        runTask(std::move(task));
    } catch (const rt::CloudException& error) {
        if (plugin) *plugin = error.plugin();
        return error.code();
    }
    return QStringLiteral("(no failure)");
}

StaffAccess staffAccess(const QString& userId, const QString& ownerId, const QString& role) {
    StaffAccess access;
    access.userId = userId;
    access.ownerId = ownerId;
    access.businessIds = {"b1"};
    access.name = "Staff";
    access.role = role;
    access.permissions = staff_role::permissionsForRole(role);
    return access;
}

class StaffRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = runTask(cloud.start(kProject));
        staff = std::make_unique<StaffAccounts>(FirestoreStaffRepository(db), cloud.apps(), authDelegate, *clock);
    }

    std::shared_ptr<DirectAuthDelegate> newAuthDelegate() {
        auto settings = DirectAuthDelegate::testSettings();
        settings.clock = clock;
        return std::make_shared<DirectAuthDelegate>(cloud.scope(), settings);
    }

    const FirestoreStaffRepository& repository() const { return staff->repository(); }

    // The stored fields of a member document; none when it does not exist.
    std::optional<rt::Map> stored(const QString& userId) {
        const auto snapshot = runTask(db.collection("business_members").document(userId).get());
        if (!snapshot.exists()) return std::nullopt;
        return snapshot.data();
    }

    void seed(const QString& userId, const rt::Map& fields) {
        runTask(db.collection("business_members").document(userId).set(WriteData(fields)));
    }

    // Whether `email` can sign in with `password`, tried on an app of its own
    // so that the default app's sign-in is left alone.
    QString signInCode(const QString& email, const QString& password) {
        const QString probe = QStringLiteral("probe");
        runTask(cloud.apps().initializeApp(testing_support::DirectCloud::testOptions(kProject), probe));
        AuthClient auth(authDelegate, probe);
        const QString code = failureOf(auth.signInWithEmailAndPassword(email, password));
        if (auth.currentUser()) runTask(auth.signOut());
        return code;
    }

    // Temporary sign-up apps still running.
    int signUpApps() {
        int count = 0;
        for (const auto& app : cloud.apps().apps()) count += app.name.startsWith("staff-") ? 1 : 0;
        return count;
    }

    NewStaffUser newUser(const QString& email) const {
        NewStaffUser user;
        user.name = "  Ama Mensah ";
        user.email = "  " + email + " ";
        user.password = "temp-pass";
        user.role = StaffRole::inventoryClerk;
        user.permissions = {P::inventory, P::products, P::help};  // selection order is kept
        user.businessIds = {"b2", "b1"};
        return user;
    }

    testing_support::TempEnvironment env;
    std::shared_ptr<testing_support::FakeClock> clock = std::make_shared<testing_support::FakeClock>();
    // The repository's reads and writes are the subject here; the project's
    // access rules on memberships are probed through the SDK and by role.
    testing_support::DirectCloud cloud{QString(), testing_support::DirectCloud::Rights::service};
    std::shared_ptr<DirectAuthDelegate> authDelegate = newAuthDelegate();
    cloud_client::Firestore db;
    std::unique_ptr<StaffAccounts> staff;
    const StaffAccess owner = StaffAccess::owner("owner-1", "owner@shop.test", "Kofi");
};

TEST_F(StaffRepositoryTest, MembershipReadMakesAnOwnerOnlyWithoutADocument) {
    seed("active", rt::Map{{"ownerId", "owner-1"},
                           {"businessIds", rt::List{"b1"}},
                           {"name", "Ama"},
                           {"email", "ama@shop.test"},
                           {"role", "Cashier"},
                           {"permissions", rt::List{"pointOfSale", "help"}},
                           {"active", true},
                           {"isOwner", true}});
    seed("inactive", rt::Map{{"ownerId", "owner-1"}, {"businessId", "b1"}, {"role", "Reporter"}, {"active", false}});
    seed("empty", rt::Map{});

    auto read = [&](const QString& uid) {
        cloud_client::AuthUser user;
        user.uid = uid;
        user.email = uid + "@shop.test";
        return runTask(staff->readAccess(user, "Display"));
    };

    EXPECT_EQ(read("nobody"), StaffAccess::owner("nobody", "nobody@shop.test", "Display"));

    const StaffAccess active = read("active");
    EXPECT_FALSE(active.isOwner);  // a stored isOwner counts for nothing
    EXPECT_TRUE(active.active);
    EXPECT_EQ(active.userId, "active");  // the document id
    EXPECT_EQ(active.ownerId, "owner-1");
    EXPECT_EQ(active.name, "Ama");  // the document's name, not the login's
    EXPECT_EQ(active.role, "Cashier");
    EXPECT_EQ(active.permissions, (QList<P>{P::pointOfSale, P::help}));

    const StaffAccess inactive = read("inactive");
    EXPECT_FALSE(inactive.isOwner);
    EXPECT_FALSE(inactive.active);
    EXPECT_EQ(inactive.businessIds, QStringList{"b1"});

    // A document without fields is a member with the defaults, never an owner.
    const StaffAccess empty = read("empty");
    EXPECT_FALSE(empty.isOwner);
    EXPECT_EQ(empty.userId, "empty");
    EXPECT_EQ(empty.role, "Staff");
    EXPECT_TRUE(empty.permissions.isEmpty());

    // The raw read: the document id first, then the stored fields (which win).
    seed("renamed", rt::Map{{"name", "X"}, {"userId", "stored"}});
    const auto map = runTask(repository().loadMembership("renamed"));
    ASSERT_TRUE(map);
    EXPECT_EQ(map->keys(), (QStringList{"userId", "name"}));
    EXPECT_EQ(map->value("userId"), rt::Value("stored"));
    EXPECT_EQ(runTask(repository().loadMembership("nobody")), std::nullopt);

    // A user id is one document id, never a path.
    EXPECT_THROW(runTask(repository().loadMembership("a/b/c")), rt::FormatException);
    EXPECT_THROW(runTask(repository().loadMembership("")), rt::FormatException);
}

TEST_F(StaffRepositoryTest, CreateUpdateAndDeactivateAStaffUser) {
    AuthClient ownerAuth(authDelegate);
    const QString ownerUid =
        runTask(ownerAuth.createUserWithEmailAndPassword("owner@shop.test", "owner-pass")).user->uid;
    const StaffAccess signedInOwner = StaffAccess::owner(ownerUid, "owner@shop.test", "Kofi");

    const QString uid = runTask(staff->createStaffUser(signedInOwner, newUser("ama@shop.test")));
    ASSERT_FALSE(uid.isEmpty());

    // The member document, with every field of a creation (the cloud keeps fields sorted).
    const auto created = stored(uid);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->keys(), (QStringList{"active", "businessId", "businessIds", "createdAt", "email", "name",
                                            "ownerId", "permissions", "role", "updatedAt"}));
    EXPECT_EQ(created->value("ownerId"), rt::Value(ownerUid));
    EXPECT_EQ(created->value("businessId"), rt::Value("b2"));
    EXPECT_EQ(created->value("businessIds"), rt::Value(rt::List{"b2", "b1"}));
    EXPECT_EQ(created->value("name"), rt::Value("Ama Mensah"));
    EXPECT_EQ(created->value("email"), rt::Value("ama@shop.test"));
    EXPECT_EQ(created->value("role"), rt::Value("Inventory Clerk"));
    EXPECT_EQ(created->value("permissions"), rt::Value(rt::List{"inventory", "products", "help"}));
    EXPECT_EQ(created->value("active"), rt::Value(true));
    EXPECT_TRUE(created->value("createdAt").ifTimestamp());
    EXPECT_TRUE(created->value("updatedAt").ifTimestamp());

    // The owner is still signed in; the temporary app is gone; the login
    // exists under the trimmed address with its name and got its mail.
    ASSERT_TRUE(ownerAuth.currentUser());
    EXPECT_EQ(ownerAuth.currentUser()->uid, ownerUid);
    EXPECT_EQ(authDelegate->sdkAuth()->currentUser().uid(), ownerUid);
    EXPECT_EQ(signUpApps(), 0);
    const auto mails = cloud_sdk::auth::outbox::list(env.cloudDir());
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].to, QStringLiteral("ama@shop.test"));
    EXPECT_EQ(signInCode("ama@shop.test", "temp-pass"), "(no failure)");

    // The owner's list.
    seed("other-owners-staff", rt::Map{{"ownerId", "owner-2"}, {"name", "Not mine"}});
    QList<StaffMember> members = runTask(staff->loadStaff(signedInOwner));
    ASSERT_EQ(members.size(), 1);
    EXPECT_EQ(members[0].userId, uid);
    EXPECT_EQ(members[0].name, "Ama Mensah");
    EXPECT_EQ(members[0].permissions, (QList<P>{P::products, P::inventory, P::help}));  // enumeration order

    // Branches, then role and permissions: merges that keep the other fields.
    runTask(staff->assignBranches(signedInOwner, uid, {"b3", "b1", "b3"}));
    runTask(staff->updateAccess(signedInOwner, uid, StaffRole::reporter, {P::reports, P::salesHistory}));
    const auto edited = stored(uid);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->value("businessId"), rt::Value("b3"));
    EXPECT_EQ(edited->value("businessIds"), rt::Value(rt::List{"b3", "b1"}));
    EXPECT_EQ(edited->value("role"), rt::Value("Reporter"));
    EXPECT_EQ(edited->value("permissions"), rt::Value(rt::List{"reports", "salesHistory"}));
    EXPECT_EQ(edited->value("name"), rt::Value("Ama Mensah"));
    EXPECT_EQ(edited->value("createdAt"), created->value("createdAt"));

    // Switched off: the member's next sign-in reads an inactive access; and on again.
    runTask(staff->setActive(signedInOwner, uid, false));
    cloud_client::AuthUser member;
    member.uid = uid;
    StaffAccess access = runTask(staff->readAccess(member, "ignored"));
    EXPECT_FALSE(access.active);
    EXPECT_FALSE(access.isOwner);
    EXPECT_EQ(access.ownerId, ownerUid);
    EXPECT_EQ(access.role, "Reporter");
    members = runTask(staff->loadStaff(signedInOwner));
    ASSERT_EQ(members.size(), 1);
    EXPECT_FALSE(members[0].active);
    runTask(staff->setActive(signedInOwner, uid, true));
    EXPECT_TRUE(runTask(staff->readAccess(member, "ignored")).active);
}

TEST_F(StaffRepositoryTest, OnlyTheOwningOwnerChangesStaff) {
    seed("s1", rt::Map{{"ownerId", "owner-1"}, {"businessIds", rt::List{"b1"}}, {"role", "Cashier"},
                       {"permissions", rt::List{"pointOfSale"}}, {"active", true}});
    const rt::Map before = *stored("s1");

    StaffAccess inactiveOwner = owner;
    inactiveOwner.active = false;
    const struct {
        const char* what;
        StaffAccess actor;
    } refusedActors[] = {
        {"a manager of the owner", staffAccess("m1", "owner-1", "Manager")},
        {"the member itself", staffAccess("s1", "owner-1", "Cashier")},
        {"a staff access carrying the owner's id", staffAccess("owner-1", "owner-1", "Owner")},
        {"a switched-off owner", inactiveOwner},
        {"another owner", StaffAccess::owner("owner-2", "", "Other")},
    };
    for (const auto& c : refusedActors) {
        const StaffAccess& actor = c.actor;
        EXPECT_EQ(failureOf(staff->assignBranches(actor, "s1", {"b9"})), "permission-denied") << c.what;
        EXPECT_EQ(failureOf(staff->updateAccess(actor, "s1", StaffRole::manager, {P::settings})), "permission-denied")
            << c.what;
        EXPECT_EQ(failureOf(staff->setActive(actor, "s1", false)), "permission-denied") << c.what;
        if (!actor.isOwner || !actor.active) {
            EXPECT_EQ(failureOf(staff->loadStaff(actor)), "permission-denied") << c.what;
            EXPECT_EQ(failureOf(staff->createStaffUser(actor, newUser("x@shop.test"))), "permission-denied") << c.what;
        }
    }
    EXPECT_EQ(*stored("s1"), before);
    EXPECT_EQ(signUpApps(), 0);  // none was started
    EXPECT_TRUE(cloud_sdk::auth::outbox::list(env.cloudDir()).empty());
    // Another owner's list holds none of this owner's staff.
    EXPECT_TRUE(runTask(staff->loadStaff(StaffAccess::owner("owner-2", "", "Other"))).isEmpty());

    // A member without a document is not recreated by a change.
    EXPECT_EQ(failureOf(staff->assignBranches(owner, "gone", {"b1"})), "not-found");
    EXPECT_EQ(failureOf(staff->updateAccess(owner, "gone", StaffRole::cashier, {P::help})), "not-found");
    EXPECT_EQ(failureOf(staff->setActive(owner, "gone", true)), "not-found");
    EXPECT_EQ(stored("gone"), std::nullopt);

    // Nothing is written without a branch or a permission.
    EXPECT_THROW(runTask(staff->assignBranches(owner, "s1", {" "})), rt::StateError);
    EXPECT_THROW(runTask(staff->updateAccess(owner, "s1", StaffRole::cashier, {})), rt::StateError);
    EXPECT_EQ(*stored("s1"), before);
}

TEST_F(StaffRepositoryTest, RawWritesBehaveAsTheDocumentDatabaseDoes) {
    // The activation switch is an update: it fails without a document; a
    // merge-set recreates one holding only what it wrote.
    EXPECT_EQ(failureOf(repository().setStaffActive(false, "gone")), "not-found");
    WriteData branches;
    branches.insert("businessId", FieldValue("b1"));
    branches.insert("businessIds", FieldValue(rt::List{"b1"}));
    runTask(repository().saveStaffMember(branches, "gone"));
    EXPECT_EQ(stored("gone")->keys(), (QStringList{"businessId", "businessIds"}));
    runTask(repository().setStaffActive(false, "gone"));
    EXPECT_EQ(stored("gone")->value("active"), rt::Value(false));
    EXPECT_TRUE(stored("gone")->value("updatedAt").ifTimestamp());
    EXPECT_THROW(runTask(repository().saveStaffMember(branches, "gone/x/y")), rt::FormatException);
}

TEST_F(StaffRepositoryTest, AFailedCreationLeavesNoLoginAndNoApp) {
    // The member document cannot be written: the new login is deleted again.
    const std::shared_ptr<cloud_sdk::Firestore> sdk = cloud.sdkFirestore();
    ASSERT_TRUE(sdk->disableNetwork().wait(5s));
    EXPECT_EQ(failureOf(staff->createStaffUser(owner, newUser("ama@shop.test"))), "unavailable");
    ASSERT_TRUE(sdk->enableNetwork().wait(5s));
    EXPECT_EQ(signInCode("ama@shop.test", "temp-pass"), "user-not-found");
    EXPECT_TRUE(runTask(staff->loadStaff(owner)).isEmpty());
    EXPECT_EQ(signUpApps(), 0);

    // The address is free again; an address already in use fails with the
    // service's code and leaves the existing login alone.
    clock->advance(1ms);
    const QString uid = runTask(staff->createStaffUser(owner, newUser("ama@shop.test")));
    clock->advance(1ms);
    QString plugin;
    EXPECT_EQ(failureOf(staff->createStaffUser(owner, newUser("AMA@shop.test")), &plugin), "email-already-in-use");
    EXPECT_EQ(plugin, cloud_client::kAuthPlugin);
    EXPECT_EQ(signInCode("ama@shop.test", "temp-pass"), "(no failure)");
    QList<StaffMember> members = runTask(staff->loadStaff(owner));
    ASSERT_EQ(members.size(), 1);
    EXPECT_EQ(members[0].userId, uid);
    EXPECT_EQ(signUpApps(), 0);

    // Input the dialog refuses is refused here too, before any login exists.
    NewStaffUser shortPassword = newUser("kojo@shop.test");
    shortPassword.password = "12345";
    NewStaffUser noBranch = newUser("kojo@shop.test");
    noBranch.businessIds = {" "};
    NewStaffUser noPermission = newUser("kojo@shop.test");
    noPermission.permissions.clear();
    NewStaffUser noName = newUser("kojo@shop.test");
    noName.name = "  ";
    NewStaffUser badEmail = newUser("kojo.shop.test");
    for (const NewStaffUser& input : {shortPassword, noBranch, noPermission, noName, badEmail})
        EXPECT_THROW(runTask(staff->createStaffUser(owner, input)), rt::StateError) << input.email.toStdString();
    EXPECT_EQ(signInCode("kojo@shop.test", "temp-pass"), "user-not-found");
}

TEST_F(StaffRepositoryTest, CloudWaitsStopAfterTwentySeconds) {
    const std::shared_ptr<cloud_sdk::Firestore> sdk = cloud.sdkFirestore();
    sdk->setOperationDelay(300ms);
    cloud_client::AuthUser user;
    user.uid = "u1";
    auto membership = staff->readAccess(user, "Name");
    auto list = staff->loadStaff(owner);
    clock->advance(StaffAccounts::kCloudWaitLimit - 1ms);
    auto change = staff->setActive(owner, "s1", false);  // still reading when the others time out
    clock->advance(1ms);
    EXPECT_THROW(runTask(std::move(membership)), rt::TimeoutException);
    EXPECT_THROW(runTask(std::move(list)), rt::TimeoutException);
    clock->advance(StaffAccounts::kCloudWaitLimit);
    EXPECT_THROW(runTask(std::move(change)), rt::TimeoutException);
    sdk->setOperationDelay(0ms);
    ASSERT_TRUE(sdk->waitForIdle());
    QCoreApplication::processEvents();
}

}  // namespace

}  // namespace quorvel_app::accounts

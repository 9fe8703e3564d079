/*
 * Reads and writes staff member documents and runs the owner's operations on them.
 * FirestoreStaffRepository only addresses and transfers documents; StaffAccounts puts the checks
 * and time limits around it. Each change goes the same way: the actor must be an active owner, the
 * input is reduced and checked, and for an existing member the stored document must name that
 * owner before the write starts. Creating a user also spans a temporary cloud app and a new login,
 * with one cleanup section that undoes or finishes the work depending on how far it got.
 */
#include "app/accounts/staff_repository.h"

#include "app/model/map_reading.h"
#include "platform/cloud_client/auth_client.h"
#include "platform/runtime/async.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/logger.h"

#include <exception>
#include <utility>

namespace quorvel_app::accounts {

using cloud_client::FieldValue;
using cloud_client::WriteData;

namespace {

const QString kCollection = QStringLiteral("business_members");
const QString kUserId = QStringLiteral("userId");
const QString kOwnerId = QStringLiteral("ownerId");
const QString kBusinessId = QStringLiteral("businessId");
const QString kBusinessIds = QStringLiteral("businessIds");
const QString kName = QStringLiteral("name");
const QString kEmail = QStringLiteral("email");
const QString kRole = QStringLiteral("role");
const QString kPermissions = QStringLiteral("permissions");
const QString kActive = QStringLiteral("active");
const QString kCreatedAt = QStringLiteral("createdAt");
const QString kUpdatedAt = QStringLiteral("updatedAt");

// Builds the same exception type and code that the cloud uses, so a local refusal and a remote one
// take one path in the caller.
rt::CloudException refused(const QString& message) {
    return rt::CloudException(QStringLiteral("permission-denied"), message);
}

// Order kept, duplicates once.
template <typename T>
QList<T> withoutDuplicates(const QList<T>& values) {
    // Order matters to the callers because the permissions are stored as selected;
    // StaffAccess::fromMap puts them in enumeration order when they are read again.
    QList<T> out;
    for (const T& value : values)
        if (!out.contains(value)) out.append(value);
    return out;
}

rt::List texts(const QStringList& values) {
    rt::List out;
    for (const QString& value : values) out.append(value);
    return out;
}

rt::List permissionNames(const QList<WorkspacePermission>& permissions) {
    rt::List out;
    for (WorkspacePermission permission : permissions) out.append(workspace_permission::name(permission));
    return out;
}

// Blank ids go and the rest keep their exact text and order, since the first one left becomes the
// member's businessId: ["", "b2", "b1", "b2"] gives ["b2", "b1"] and businessId "b2". The result
// can be empty, which the callers must reject.
QStringList usableBusinessIds(const QStringList& ids) {
    QStringList out;
    for (const QString& id : ids)
        if (!id.trimmed().isEmpty() && !out.contains(id)) out.append(id);
    return out;
}

// Puts the shared 20000 ms limit on one cloud wait. The text in `what` names the step being waited
// for. The limit applies to each wait separately, so an operation with several steps can take
// longer in total.
template <typename T>
QCoro::Task<T> bounded(QCoro::Task<T> task, rt::Clock& clock, QString what) {
    return rt::withTimeout(std::move(task), StaffAccounts::kCloudWaitLimit, clock, std::move(what));
}

}  // namespace

// ---- FirestoreStaffRepository ----

FirestoreStaffRepository::FirestoreStaffRepository(cloud_client::Firestore firestore)
    : _firestore(std::move(firestore)) {}

cloud_client::CollectionReference FirestoreStaffRepository::staffCollection() const {
    return _firestore.collection(kCollection);
}

cloud_client::DocumentReference FirestoreStaffRepository::memberDocument(const QString& userId) const {
    // A user id with a slash would address a document elsewhere in the database.
    if (userId.isEmpty() || userId.contains(QLatin1Char('/')))
        throw rt::FormatException(QStringLiteral("Not a staff user id: \"%1\"").arg(userId));
    return staffCollection().document(userId);
}

rt::Map FirestoreStaffRepository::memberMap(const cloud_client::DocumentSnapshot& document) {
    // The id goes in first and the stored fields are inserted after it, so the order of these two
    // steps decides that a stored "userId" wins. StaffAccess::fromMap relies on this key, because
    // the id is otherwise only the document's name.
    rt::Map map{{kUserId, document.id()}};
    for (const auto& [key, value] : document.data()) map.insert(key, value);
    return map;
}

QCoro::Task<QList<rt::Map>> FirestoreStaffRepository::loadOwnerStaff(QString ownerId) const {
    // The owner id is compared as a value in the query and is not part of a path, so it does not
    // go through the check in memberDocument.
    const cloud_client::Query query =
        staffCollection().where(cloud_client::FieldPath(kOwnerId), cloud_client::Operator::Equal, ownerId);
    const cloud_client::QuerySnapshot snapshot = co_await query.get();
    QList<rt::Map> members;
    members.reserve(snapshot.size());
    for (const cloud_client::DocumentSnapshot& document : snapshot.documents()) members.append(memberMap(document));
    co_return members;
}

QCoro::Task<std::optional<rt::Map>> FirestoreStaffRepository::loadMembership(QString userId) const {
    // A malformed id throws here, before the database is contacted.
    const cloud_client::DocumentReference document = memberDocument(userId);
    const cloud_client::DocumentSnapshot snapshot = co_await document.get();
    // An existing document without fields still makes a staff member (with
    // the defaults), never an owner.
    if (!snapshot.exists()) co_return std::nullopt;
    co_return memberMap(snapshot);
}

QCoro::Task<> FirestoreStaffRepository::saveStaffMember(WriteData data, QString userId) const {
    const cloud_client::DocumentReference document = memberDocument(userId);
    // Merging lets callers pass only the fields they change: assigning branches leaves name, role
    // and permissions as stored. It also creates the document when there is none, which
    // createStaffUser needs and which the other callers rule out by calling requireOwnMember
    // first.
    QCoro::Task<> write = document.set(std::move(data), cloud_client::SetOptions::mergeAll());
    co_await std::move(write);
}

QCoro::Task<> FirestoreStaffRepository::setStaffActive(bool active, QString userId) const {
    const cloud_client::DocumentReference document = memberDocument(userId);
    cloud_client::UpdateData changes;
    changes.insert(cloud_client::FieldPath(kActive), FieldValue(active));
    changes.insert(cloud_client::FieldPath(kUpdatedAt), FieldValue::serverTimestamp());
    // An update, unlike the merging set above, does not create a missing document. Otherwise a
    // switch of the flag could leave a member with nothing but "active" and "updatedAt".
    QCoro::Task<> write = document.update(std::move(changes));
    co_await std::move(write);
}

// ---- StaffAccounts ----

StaffAccounts::StaffAccounts(FirestoreStaffRepository repository, cloud_client::AppClient& apps,
                             std::shared_ptr<cloud_client::AuthDelegate> authDelegate, rt::Clock& clock)
    : _repository(std::move(repository)), _apps(apps), _authDelegate(std::move(authDelegate)), _clock(clock) {}

void StaffAccounts::requireOwner(const StaffAccess& actor) {
    // All three conditions are needed. An empty owner id is refused too, because it is what the
    // staff query and requireOwnMember compare with stored owner ids. In the coroutines below the
    // exception reaches the caller when the task is awaited.
    if (!actor.isOwner || !actor.active || actor.ownerId.isEmpty())
        throw refused(QStringLiteral("Only the business owner can manage staff accounts."));
}

// The operations below copy what they use before their first wait, so the
// StaffAccounts object may go while one of them runs.

QCoro::Task<StaffAccess> StaffAccounts::readAccess(cloud_client::AuthUser user, QString displayName) const {
    const FirestoreStaffRepository repository = _repository;
    QCoro::Task<std::optional<rt::Map>> read = repository.loadMembership(user.uid);
    const std::optional<rt::Map> member =
        co_await bounded(std::move(read), _clock, QStringLiteral("Reading the staff membership"));
    // Only a completed read that found no document leads to owner access. A failed or timed-out
    // read throws at the wait above, so a lost connection is never taken for a missing membership.
    if (!member) co_return StaffAccess::owner(user.uid, user.email, displayName);
    co_return StaffAccess::fromMap(*member);
}

QCoro::Task<QList<StaffMember>> StaffAccounts::loadStaff(StaffAccess actor) const {
    requireOwner(actor);
    const FirestoreStaffRepository repository = _repository;
    // The list is selected by the actor's owner id, so the result needs no further ownership
    // check.
    QCoro::Task<QList<rt::Map>> read = repository.loadOwnerStaff(actor.ownerId);
    const QList<rt::Map> maps = co_await bounded(std::move(read), _clock, QStringLiteral("Loading staff accounts"));
    QList<StaffMember> members;
    members.reserve(maps.size());
    for (const rt::Map& map : maps) members.append(StaffMember::fromMap(map));
    co_return members;
}

// The shared check before a change to an existing member. It reads the document afresh and does
// not rely on a list loaded earlier, and a normal return is its only sign of success.
QCoro::Task<> StaffAccounts::requireOwnMember(StaffAccess actor, QString memberId) const {
    const FirestoreStaffRepository repository = _repository;
    QCoro::Task<std::optional<rt::Map>> read = repository.loadMembership(memberId);
    const std::optional<rt::Map> member =
        co_await bounded(std::move(read), _clock, QStringLiteral("Reading the staff account"));
    if (!member)
        throw rt::CloudException(QStringLiteral("not-found"), QStringLiteral("No staff account exists for this user."));
    // The existence check has to come first, since the map is dereferenced here. A document
    // without an owner id cannot match, because requireOwner has already refused an empty one on
    // the actor's side.
    if (map_reading::text(*member, kOwnerId) != actor.ownerId)
        throw refused(QStringLiteral("This staff account belongs to another business owner."));
}

QCoro::Task<> StaffAccounts::assignBranches(StaffAccess actor, QString memberId, QStringList businessIds) const {
    requireOwner(actor);
    const QStringList ids = usableBusinessIds(businessIds);
    // Checked after the reduction, so a list holding only blank ids is refused like an empty one,
    // and ids.first() below has an element to take.
    if (ids.isEmpty()) throw rt::StateError(QStringLiteral("Assign at least one branch."));
    const FirestoreStaffRepository repository = _repository;
    rt::Clock& clock = _clock;
    QCoro::Task<> check = requireOwnMember(actor, memberId);
    co_await std::move(check);

    WriteData data;
    // Both forms are written together so that the single id stays equal to the first of the list.
    // StaffAccess::fromMap uses the single id only when the list is absent or null.
    data.insert(kBusinessId, FieldValue(ids.first()));
    data.insert(kBusinessIds, FieldValue(texts(ids)));
    data.insert(kUpdatedAt, FieldValue::serverTimestamp());
    QCoro::Task<> write = repository.saveStaffMember(std::move(data), memberId);
    co_await bounded(std::move(write), clock, QStringLiteral("Assigning branches"));
}

QCoro::Task<> StaffAccounts::updateAccess(StaffAccess actor, QString memberId, StaffRole role,
                                          QList<WorkspacePermission> permissions) const {
    requireOwner(actor);
    // Duplicates are removed before anything is stored, and the parameter itself is replaced, so
    // the write below uses the reduced list.
    permissions = withoutDuplicates(permissions);
    if (permissions.isEmpty()) throw rt::StateError(QStringLiteral("Select at least one permission."));
    const FirestoreStaffRepository repository = _repository;
    rt::Clock& clock = _clock;
    QCoro::Task<> check = requireOwnMember(actor, memberId);
    co_await std::move(check);

    WriteData data;
    // Role and permissions are stored side by side and independently: choosing a role here does
    // not add its default permissions, and the given list is what counts when access is read.
    data.insert(kRole, FieldValue(staff_role::text(role)));
    data.insert(kPermissions, FieldValue(permissionNames(permissions)));
    data.insert(kUpdatedAt, FieldValue::serverTimestamp());
    QCoro::Task<> write = repository.saveStaffMember(std::move(data), memberId);
    co_await bounded(std::move(write), clock, QStringLiteral("Updating permissions"));
}

QCoro::Task<> StaffAccounts::setActive(StaffAccess actor, QString memberId, bool active) const {
    requireOwner(actor);
    const FirestoreStaffRepository repository = _repository;
    rt::Clock& clock = _clock;
    QCoro::Task<> check = requireOwnMember(actor, memberId);
    co_await std::move(check);

    // Only the flag and the update time change, so a member switched off keeps its branches, role
    // and permissions for when it is switched on again.
    QCoro::Task<> write = repository.setStaffActive(active, memberId);
    co_await bounded(std::move(write), clock, QStringLiteral("Updating the staff account"));
}

QCoro::Task<QString> StaffAccounts::createStaffUser(StaffAccess actor, NewStaffUser user) const {
    requireOwner(actor);
    // All input is reduced and checked before the first cloud call, so refused input leaves no
    // app, login or document behind. The order of the checks decides which message appears when
    // several fields are wrong.
    const QString name = user.name.trimmed();
    const QString email = user.email.trimmed();
    const QList<WorkspacePermission> permissions = withoutDuplicates(user.permissions);
    const QStringList businessIds = usableBusinessIds(user.businessIds);
    if (name.isEmpty()) throw rt::StateError(QStringLiteral("Enter the user name."));
    if (!email.contains(QLatin1Char('@'))) throw rt::StateError(QStringLiteral("Enter a valid email."));
    // The password is measured as typed, without trimming: "abcde" is refused and "abcdef" passes.
    if (user.password.size() < 6) throw rt::StateError(QStringLiteral("Use at least 6 characters."));
    if (permissions.isEmpty()) throw rt::StateError(QStringLiteral("Select at least one permission."));
    if (businessIds.isEmpty()) throw rt::StateError(QStringLiteral("Assign at least one branch."));

    const FirestoreStaffRepository repository = _repository;
    cloud_client::AppClient& apps = _apps;
    const std::shared_ptr<cloud_client::AuthDelegate> authDelegate = _authDelegate;
    rt::Clock& clock = _clock;
    // The temporary app is started with the default app's options, so the new login is created in
    // the same cloud project.
    const std::optional<cloud_client::CloudApp> defaultApp = apps.app();
    if (!defaultApp) throw rt::StateError(QStringLiteral("No cloud app is running."));

    // Named by the microsecond clock, so two presses never share an app.
    const QString appName = QStringLiteral("staff-") + QString::number(clock.epochMicros());
    bool appStarted = false;
    // These variables live outside the try block because the cleanup after it reads them to learn
    // how far the work got.
    std::unique_ptr<cloud_client::AuthClient> auth;
    QString createdUid;
    bool documentWritten = false;
    std::exception_ptr failure;
    try {
        // Counted as started before the wait: a start that outlives its
        // time-out is still deleted below.
        appStarted = true;
        QCoro::Task<cloud_client::CloudApp> start = apps.initializeApp(defaultApp->options, appName);
        co_await bounded(std::move(start), clock, QStringLiteral("Starting the staff sign-up app"));

        // The client is bound to the temporary app's name, so the sign-in that comes with creating
        // a login happens there and leaves the owner's session alone.
        auth = std::make_unique<cloud_client::AuthClient>(authDelegate, appName);
        QCoro::Task<cloud_client::UserCredential> create = auth->createUserWithEmailAndPassword(email, user.password);
        const cloud_client::UserCredential credential =
            co_await bounded(std::move(create), clock, QStringLiteral("Creating the staff login"));
        if (!credential.user || credential.user->uid.isEmpty())
            throw rt::StateError(QStringLiteral("The new staff login has no user id."));
        // From here on, a failure in any later step of the try block leads to the login's
        // deletion, including a failed rename or verification e-mail.
        createdUid = credential.user->uid;

        QCoro::Task<cloud_client::AuthUser> rename = auth->updateDisplayName(name);
        co_await bounded(std::move(rename), clock, QStringLiteral("Naming the staff login"));
        QCoro::Task<> verify = auth->sendEmailVerification();
        co_await bounded(std::move(verify), clock, QStringLiteral("Sending the verification e-mail"));

        // The document comes last, once the login's id is known, because that id is the document's
        // key. It goes through the repository given to StaffAccounts, not through the temporary
        // app.
        WriteData data;
        data.insert(kOwnerId, FieldValue(actor.ownerId));
        data.insert(kBusinessId, FieldValue(businessIds.first()));
        data.insert(kBusinessIds, FieldValue(texts(businessIds)));
        data.insert(kName, FieldValue(name));
        data.insert(kEmail, FieldValue(email));
        data.insert(kRole, FieldValue(staff_role::text(user.role)));
        data.insert(kPermissions, FieldValue(permissionNames(permissions)));
        data.insert(kActive, FieldValue(true));
        data.insert(kCreatedAt, FieldValue::serverTimestamp());
        data.insert(kUpdatedAt, FieldValue::serverTimestamp());
        QCoro::Task<> write = repository.saveStaffMember(std::move(data), createdUid);
        co_await bounded(std::move(write), clock, QStringLiteral("Writing the staff account"));
        // The last statement of the try block, so this flag and `failure` are never both set, and
        // of the two cleanup branches below at most one runs.
        documentWritten = true;
    } catch (...) {
        // C++ does not allow co_await inside a catch handler, so the exception is kept and the
        // cleanup, which has to wait for the cloud, runs after the block.
        failure = std::current_exception();
    }

    // A leftover login must go because readAccess answers a user without a member document with
    // owner access. The test of currentUser covers a creation whose wait failed before the id was
    // taken, although the login did get signed in.
    if (failure && auth && (!createdUid.isEmpty() || auth->currentUser())) {
        // The temporary app is fresh, so whoever is signed in on it is the new login.
        try {
            QCoro::Task<> remove = auth->deleteUser();
            co_await bounded(std::move(remove), clock, QStringLiteral("Deleting the unfinished staff login"));
        } catch (const std::exception& error) {
            // Cleanup failures are logged and not thrown, so the caller still receives the failure
            // that stopped the creation.
            rt::logFailure(QStringLiteral("delete the unfinished staff login"), error);
        }
    }
    if (documentWritten) {
        // The account is complete; the temporary app's deletion below ends its
        // sign-in anyway, so a failed sign-out must not undo the account.
        try {
            QCoro::Task<> signOut = auth->signOut();
            co_await bounded(std::move(signOut), clock, QStringLiteral("Signing out the staff login"));
        } catch (const std::exception& error) {
            rt::logFailure(QStringLiteral("sign out the new staff login"), error);
        }
    }
    auth.reset();  // stops its listeners before the app goes
    // Runs after success and failure alike, and last, because deleting the login or signing it out
    // still needs the running app.
    if (appStarted) {
        try {
            QCoro::Task<> remove = apps.deleteApp(appName);
            co_await bounded(std::move(remove), clock, QStringLiteral("Deleting the staff sign-up app"));
        } catch (const std::exception& error) {
            rt::logFailure(QStringLiteral("delete the staff sign-up app"), error);
        }
    }
    // Rethrown only after the cleanup, so the caller sees the original exception with its type and
    // code intact.
    if (failure) std::rethrow_exception(failure);
    co_return createdUid;
}

}  // namespace quorvel_app::accounts

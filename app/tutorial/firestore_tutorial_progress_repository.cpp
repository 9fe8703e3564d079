/*
 * Each user has one cloud document, written by merging and read back whole. The public methods are
 * plain functions rather than coroutines: they build the document reference first and then return
 * the task of a free coroutine, so a bad user id throws at the call itself, not when the task is
 * awaited.
 */
#include "app/tutorial/firestore_tutorial_progress_repository.h"

#include "platform/cloud_client/field_value.h"
#include "platform/runtime/errors.h"

namespace quorvel_app::tutorial {

namespace {

// Free coroutines holding the document by value: a caller that stops waiting
// (a time-out) may drop the repository while the operation still runs.
QCoro::Task<> setMerged(cloud_client::DocumentReference document, cloud_client::WriteData data) {
    // Without the merge option a set replaces the whole document, and the user's other preferences
    // in it would be lost.
    co_await document.set(std::move(data), cloud_client::SetOptions::mergeAll());
}

QCoro::Task<std::optional<rt::Map>> readFields(cloud_client::DocumentReference document) {
    const cloud_client::DocumentSnapshot snapshot = co_await document.get();
    if (!snapshot.exists()) co_return std::nullopt;
    co_return snapshot.data();
}

}  // namespace

FirestoreTutorialProgressRepository::FirestoreTutorialProgressRepository(cloud_client::Firestore firestore)
    : _firestore(std::move(firestore)) {}

cloud_client::DocumentReference FirestoreTutorialProgressRepository::documentFor(const QString& userId) const {
    // An id such as "a/b" would add a segment to the document path.
    if (userId.isEmpty() || userId.contains(QLatin1Char('/')))
        throw rt::FormatException(QStringLiteral("Not a user id for a preferences document: \"%1\"").arg(userId));
    return _firestore.collection(QString::fromLatin1(kCollection)).document(userId);
}

QCoro::Task<> FirestoreTutorialProgressRepository::save(QString userId, rt::Map progress) const {
    // The time stamp is added to a write-typed copy because serverTimestamp is an instruction the
    // server fills in, not a value known here.
    cloud_client::WriteData data(progress);
    data.insert(QStringLiteral("updatedAt"), cloud_client::FieldValue::serverTimestamp());
    return setMerged(documentFor(userId), std::move(data));
}

QCoro::Task<std::optional<rt::Map>> FirestoreTutorialProgressRepository::load(QString userId) const {
    return readFields(documentFor(userId));
}

}  // namespace quorvel_app::tutorial

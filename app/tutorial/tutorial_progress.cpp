/*
 * Converts progress records to and from their stored map and decides which of two copies counts
 * and how a tour may start. Reading passes through three layers: fromMap throws on a value of the
 * wrong kind, fromStoredMap turns that into none and refuses other versions, and readStored adds
 * the save time. Writing goes the other way, from toMap to storedMap.
 */
#include "app/tutorial/tutorial_progress.h"

#include "app/model/map_reading.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/iso_date.h"

namespace quorvel_app::tutorial {

namespace {

// These names are the stored format: after renaming one, existing records would read as if that
// field were missing.
const QString kVersionKey = QStringLiteral("tutorialVersion");
const QString kStatusKey = QStringLiteral("status");
const QString kLastStepKey = QStringLiteral("lastCompletedStepId");
const QString kShowKey = QStringLiteral("showAutomatically");

}  // namespace

TutorialProgress::TutorialProgress(qint64 tutorialVersion, TutorialStatus status,
                                   std::optional<QString> lastCompletedStepId, bool showAutomatically)
    : _tutorialVersion(tutorialVersion),
      _status(status),
      _lastCompletedStepId(std::move(lastCompletedStepId)),
      _showAutomatically(showAutomatically) {}

rt::Map TutorialProgress::toMap() const {
    // A missing step is written as an explicit null. The cloud write merges, so leaving the key
    // out would keep an older step in the document after a tour was begun afresh.
    return rt::Map{
        {kVersionKey, _tutorialVersion},
        {kStatusKey, enumName(_status)},
        {kLastStepKey, _lastCompletedStepId ? rt::Value(*_lastCompletedStepId) : rt::Value()},
        {kShowKey, _showAutomatically},
    };
}

TutorialProgress TutorialProgress::fromMap(const rt::Map& map) {
    // The version is compared exactly, so only a true integer is accepted.
    qint64 version = kCurrentVersion;
    const rt::Value storedVersion = map.value(kVersionKey);
    // A missing or null version keeps the default, so such a record passes the version check in
    // fromStoredMap.
    if (const std::int64_t* whole = storedVersion.ifInt())
        version = *whole;
    else if (!storedVersion.isNull())
        map_reading::wrongKind(kVersionKey, "an integer", storedVersion);

    TutorialStatus status = TutorialStatus::inProgress;
    if (const std::optional<QString> name = map_reading::optionalText(map, kStatusKey))
        status = enumFromName<TutorialStatus>(*name);

    return TutorialProgress(version, status, map_reading::optionalText(map, kLastStepKey),
                            map_reading::flag(map, kShowKey, true));
}

std::optional<TutorialProgress> TutorialProgress::fromStoredMap(const rt::Map& map) {
    // Only a type error means an unreadable record; other exceptions go on to the caller.
    try {
        TutorialProgress progress = fromMap(map);
        if (progress.tutorialVersion() != kCurrentVersion) return std::nullopt;
        return progress;
    } catch (const rt::TypeError&) {
        return std::nullopt;
    }
}

TutorialProgress TutorialProgress::begin(bool resume) const {
    return TutorialProgress(_tutorialVersion, TutorialStatus::inProgress,
                            resume ? _lastCompletedStepId : std::nullopt, false);
}

namespace tutorial_progress {

bool mayStartAutomatically(const std::optional<TutorialProgress>& progress) {
    if (!progress) return true;
    // Both the flag and the status must allow it: begin clears the flag, so a tour once begun and
    // left in progress does not start by itself again.
    return progress->showAutomatically() && progress->status() != TutorialStatus::completed &&
           progress->status() != TutorialStatus::skipped;
}

rt::Map storedMap(const TutorialProgress& progress, qint64 savedAtMicros) {
    rt::Map map = progress.toMap();
    map.insert(kSavedAtKey, rt::iso_date::format(rt::DateTime::utc(savedAtMicros)));
    return map;
}

std::optional<StoredTutorialProgress> readStored(const rt::Map& map) {
    std::optional<TutorialProgress> progress = TutorialProgress::fromStoredMap(map);
    if (!progress) return std::nullopt;
    StoredTutorialProgress stored{*progress, std::nullopt};
    // An absent or unparsable time does not reject the record; it only makes the copy lose in
    // newer against one that has a time.
    if (const QString* text = map.value(kSavedAtKey).ifText())
        if (const std::optional<rt::DateTime> at = rt::iso_date::tryParse(*text))
            stored.savedAtMicros = at->microsecondsSinceEpoch();
    return stored;
}

std::optional<StoredTutorialProgress> newer(const std::optional<StoredTutorialProgress>& preferred,
                                            const std::optional<StoredTutorialProgress>& other) {
    // The order of these tests ensures that both times exist before the last line compares them.
    // Equal times keep `preferred`: 100 against 100 gives `preferred`, 100 against 101 gives
    // `other`.
    if (!preferred) return other;
    if (!other || !other->savedAtMicros) return preferred;
    if (!preferred->savedAtMicros) return other;
    return *other->savedAtMicros > *preferred->savedAtMicros ? other : preferred;
}

bool resumes(const std::optional<TutorialProgress>& progress) {
    // A skipped tour with a completed step gives true here, although mayStartAutomatically gives
    // false for it.
    return progress && progress->lastCompletedStepId().has_value() &&
           progress->status() != TutorialStatus::completed;
}

}  // namespace tutorial_progress

}  // namespace quorvel_app::tutorial

#include "app/tutorial/tutorial_progress.h"

#include "app/model/map_reading.h"
#include "platform/runtime/errors.h"

namespace {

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
    return progress->showAutomatically() && progress->status() != TutorialStatus::completed &&
           progress->status() != TutorialStatus::skipped;
}

bool resumes(const std::optional<TutorialProgress>& progress) {
    return progress && progress->lastCompletedStepId().has_value() &&
           progress->status() != TutorialStatus::completed;
}

}  // namespace tutorial_progress

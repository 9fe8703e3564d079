#pragma once

#include "app/model/enumerations.h"
#include "platform/runtime/value.h"

#include <QString>

#include <optional>

namespace quorvel_app::tutorial {

// How far a user got in the guided tour and whether it may still start by
// itself. A value type: every change makes a new record.
class TutorialProgress {
public:
    // The only tour version this build reads back.
    static constexpr qint64 kCurrentVersion = 1;

    // Version 1, in progress, no step done, may start automatically.
    TutorialProgress() = default;
    TutorialProgress(qint64 tutorialVersion, TutorialStatus status, std::optional<QString> lastCompletedStepId,
                     bool showAutomatically);

    qint64 tutorialVersion() const { return _tutorialVersion; }
    TutorialStatus status() const { return _status; }
    const std::optional<QString>& lastCompletedStepId() const { return _lastCompletedStepId; }
    bool showAutomatically() const { return _showAutomatically; }

    // "tutorialVersion", "status" (value name), "lastCompletedStepId" (text or
    // null), "showAutomatically", in this order.
    rt::Map toMap() const;
    // Missing or null keys take the defaults and an unknown status name reads
    // as inProgress; a value of the wrong kind (a version that is not an
    // integer, a status that is not text...) throws rt::TypeError.
    static TutorialProgress fromMap(const rt::Map& map);
    // The stored form as the stores accept it: none when unreadable or of a
    // version other than kCurrentVersion.
    static std::optional<TutorialProgress> fromStoredMap(const rt::Map& map);

    // The progress of a tour being started: same version, in progress, the
    // last completed step kept only when resuming, never again automatic.
    TutorialProgress begin(bool resume) const;

    friend bool operator==(const TutorialProgress&, const TutorialProgress&) = default;

private:
    qint64 _tutorialVersion = kCurrentVersion;
    TutorialStatus _status = TutorialStatus::inProgress;
    std::optional<QString> _lastCompletedStepId;
    bool _showAutomatically = true;
};

// A progress as a store holds it, with the local time of the save that wrote
// it (none for copies written before saves carried one).
struct StoredTutorialProgress {
    TutorialProgress progress;
    std::optional<qint64> savedAtMicros;

    friend bool operator==(const StoredTutorialProgress&, const StoredTutorialProgress&) = default;
};

namespace tutorial_progress {

// The key of the local save time in both stored forms: the cloud's own
// "updatedAt" is the server's time, which says nothing about which of two
// copies a computer wrote last.
inline const QString kSavedAtKey = QStringLiteral("clientUpdatedAt");

// The map form plus the save time as ISO-8601 UTC text.
rt::Map storedMap(const TutorialProgress& progress, qint64 savedAtMicros);
// As TutorialProgress::fromStoredMap, with the save time when readable.
std::optional<StoredTutorialProgress> readStored(const rt::Map& map);
// The copy written last: a copy without a save time counts as older than one
// with; between two without, `preferred` wins.
std::optional<StoredTutorialProgress> newer(const std::optional<StoredTutorialProgress>& preferred,
                                            const std::optional<StoredTutorialProgress>& other);

// Whether the tour may start by itself after a sign-in: always for a user
// without progress; otherwise only while showAutomatically holds and the
// tour was neither completed nor skipped.
bool mayStartAutomatically(const std::optional<TutorialProgress>& progress);
// Whether a start continues after the last completed step instead of at the
// first: there is such a step and the tour was not completed. (The Help page
// offers "Resume tutorial" under the same rule, skipped tours included.)
bool resumes(const std::optional<TutorialProgress>& progress);

}  // namespace tutorial_progress

}  // namespace quorvel_app::tutorial

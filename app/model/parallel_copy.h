#pragma once

#include <QList>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>

namespace stallwick_app {

namespace parallel_copy {

// A copy of `list` behind `leading` default records (for the caller to fill),
// with free room for `room` more before them, that shares no storage with
// `list`. The records are copied in slices on several threads: copying each
// record's texts touches memory all over the heap, which makes the copy of a
// long list (a large catalogue, a year of audit entries) take long on one.
template <typename T>
QList<T> copiedBehind(const QList<T>& list, qsizetype leading = 0, qsizetype room = 0) {
    // The room is made as records and removed again, which leaves their storage free.
    QList<T> copy(room + leading + list.size());
    copy.remove(0, room);
    constexpr qsizetype kSlice = 4096;
    QList<qsizetype> slices;
    for (qsizetype start = 0; start < list.size(); start += kSlice) slices.append(start);
    const T* const in = list.constData();
    T* const out = copy.data() + leading;
    QtConcurrent::blockingMap(slices, [&](qsizetype start) {
        std::copy(in + start, in + std::min(start + kSlice, list.size()), out + start);
    });
    return copy;
}

}  // namespace parallel_copy

}  // namespace stallwick_app

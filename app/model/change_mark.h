#pragma once

#include <QtGlobal>

namespace quorvel_app {

// The mark the edit path gives a record whenever an edit changes it, unique
// among the marks of one set of businesses, so that the whole cloud save
// knows a record it hashed before without building its map or hashing it
// again. Zero is no mark: such a record is always read in full. The mark is
// no part of the record's value: records compare equal whatever their marks,
// and the map form never carries it.
struct ChangeMark {
    quint64 value = 0;
    friend bool operator==(const ChangeMark&, const ChangeMark&) { return true; }
};

}  // namespace quorvel_app

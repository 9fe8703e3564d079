#pragma once

#include <QString>

namespace quorvel_app {

// A count with its noun in agreement: "1 sale", "3 sales", "0 sales".
namespace count_text {

QString countText(qint64 count, const QString& singular, const QString& plural);

}  // namespace count_text

}  // namespace quorvel_app

#pragma once

#include <QString>

// A count with its noun in agreement: "1 sale", "3 sales", "0 sales".
namespace count_text {

QString countText(qint64 count, const QString& singular, const QString& plural);

}  // namespace count_text

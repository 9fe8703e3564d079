/*
 * Joins a number and its noun; only exactly 1 takes the singular, so -1 is plural.
 */
#include "app/model/count_text.h"

namespace quorvel_app {

namespace count_text {

QString countText(qint64 count, const QString& singular, const QString& plural) {
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? singular : plural);
}

}  // namespace count_text

}  // namespace quorvel_app

#pragma once

#include <QString>

namespace qo {

// The value with exactly `decimals` digits after the point (0 to 3), a "." as separator, rounded to
// the nearest and halves away from zero: 92.5 gives "93", 0.125 with two decimals "0.13". (printf
// rounds an exact tie to even, which would show 92.5 % as "92".) Every fixed-decimal figure of the
// monitor goes through here so that the views, alerts and logs agree.
QString formatFixed(double value, int decimals);

}  // namespace qo

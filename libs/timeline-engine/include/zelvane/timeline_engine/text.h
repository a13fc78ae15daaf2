#pragma once
// Number text shared by the timeline engine and the edit engine. Trimming and
// splitting text at white space is base::trim_white_space and
// base::split_white_space.

#include <string>

namespace zelvane::timeline_engine {

// Fixed-point text with exactly `decimals` digits after the point, independent
// of the process locale ("2.000", "-0.500"). Non-finite values give "inf",
// "-inf" or "nan".
[[nodiscard]] std::string format_fixed(double value, int decimals);

}  // namespace zelvane::timeline_engine

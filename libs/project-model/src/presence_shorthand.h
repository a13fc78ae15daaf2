#pragma once
// One-letter names for the presence column of the record description tables.

#include "zelvane/project_model/record_reading.h"

namespace zelvane::project_model {

inline constexpr auto R = Presence::Required;
inline constexpr auto O = Presence::Optional;
inline constexpr auto D = Presence::Defaulted;
inline constexpr auto DE = Presence::DefaultedOmitEmpty;

}  // namespace zelvane::project_model

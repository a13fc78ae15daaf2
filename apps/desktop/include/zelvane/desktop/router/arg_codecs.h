#pragma once
// Reading-engine codecs that several command records share. Include it only
// where records are described; it brings the engine's templates.
//
//   OptionalRawCodec           any value (a project document), taken over
//                              unread; null is none
//
// Maps of texts have their codec in zelvane/project_model/text_map_codec.h.

#include <optional>

#include "zelvane/project_model/record_reading.h"

namespace zelvane::desktop {

struct OptionalRawCodec {
  template <class Src>
  static bool read(std::optional<project_model::JsonValue>& out, const Src& src, project_model::ReadContext& ctx) {
    if (src.kind() == project_model::ValueKind::Null) {
      out.reset();
      return true;
    }
    out = ctx.take_over ? src.take_json() : src.to_json();
    return true;
  }
  static project_model::JsonValue write(const std::optional<project_model::JsonValue>& v) {
    return v ? *v : project_model::JsonValue();
  }
};

}  // namespace zelvane::desktop

#pragma once
// A reading-engine codec for an object of texts (media paths, stem paths): any
// other kind is "invalid type: ..., expected a map", a value that is not text
// fails with the string codec's message, and a key given twice keeps its later
// value.

#include "zelvane/project_model/record_reading.h"

namespace zelvane::desktop {

template <class Map>
struct TextMapCodec {
  template <class Src>
  static bool read(Map& out, const Src& src, project_model::ReadContext& ctx) {
    if (src.kind() != project_model::ValueKind::Object) {
      return ctx.fail(project_model::invalid_type_message(src.found(), "a map"));
    }
    bool ok = true;
    src.for_each_entry([&](std::string_view key, const auto& value) {
      std::string text;
      if (!project_model::Codec<std::string>::read(text, value, ctx)) {
        ok = false;
        return false;
      }
      out.insert_or_assign(std::string(key), std::move(text));
      return true;
    });
    return ok;
  }
  static project_model::JsonValue write(const Map& m) {
    project_model::JsonValue out = project_model::JsonValue::object();
    for (const auto& [k, v] : m) out[k] = v;
    return out;
  }
};

}  // namespace zelvane::desktop

#pragma once
// Reading-engine codecs that several records share. Include it only
// where records are described; it brings the engine's templates.
//
//   TextMapCodec<Map>          an object of texts (media paths, stem paths): any
//                              other kind is "invalid type: ..., expected a map",
//                              a value that is not text fails with the string
//                              codec's message, a key given twice keeps its
//                              later value; its text is written in the map's
//                              own order (also for a vector of pairs)
//   OptionalTextMapCodec<Map>  the same into std::optional<Map>; null is none
//   OptionalRawCodec           any value (a project document), taken over
//                              unread; null is none

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::project_model {

template <class Map>
struct TextMapCodec {
  template <class Src>
  static bool read(Map& out, const Src& src, ReadContext& ctx) {
    if (src.kind() != ValueKind::Object) {
      return ctx.fail(invalid_type_message(src.found(), "a map"));
    }
    bool ok = true;
    src.for_each_entry([&](std::string_view key, const auto& value) {
      std::string text;
      if (!Codec<std::string>::read(text, value, ctx)) {
        ok = false;
        return false;
      }
      out.insert_or_assign(std::string(key), std::move(text));
      return true;
    });
    return ok;
  }
  static JsonValue write(const Map& m) {
    JsonValue out = JsonValue::object();
    for (const auto& [k, v] : m) out[k] = v;
    return out;
  }
  // The entries in the container's order (a sorted map's is byte order).
  static void write_text(const Map& m, std::string& out) {
    out.push_back('{');
    bool first = true;
    for (const auto& [k, v] : m) {
      if (!first) out.push_back(',');
      first = false;
      append_json_string(out, k);
      out.push_back(':');
      append_json_string(out, v);
    }
    out.push_back('}');
  }
};

template <class Map>
struct OptionalTextMapCodec {
  template <class Src>
  static bool read(std::optional<Map>& out, const Src& src, ReadContext& ctx) {
    out.reset();
    if (src.kind() == ValueKind::Null) return true;
    Map map;
    if (!TextMapCodec<Map>::read(map, src, ctx)) return false;
    out = std::move(map);
    return true;
  }
  static JsonValue write(const std::optional<Map>& v) { return v ? TextMapCodec<Map>::write(*v) : JsonValue(); }
  static void write_text(const std::optional<Map>& v, std::string& out) {
    if (v) {
      TextMapCodec<Map>::write_text(*v, out);
    } else {
      out += "null";
    }
  }
};

struct OptionalRawCodec {
  template <class Src>
  static bool read(std::optional<JsonValue>& out, const Src& src, ReadContext& ctx) {
    if (src.kind() == ValueKind::Null) {
      out.reset();
      return true;
    }
    out = ctx.take_over ? src.take_json() : src.to_json();
    return true;
  }
  static JsonValue write(const std::optional<JsonValue>& v) { return v ? *v : JsonValue(); }
};

}  // namespace zelvane::project_model

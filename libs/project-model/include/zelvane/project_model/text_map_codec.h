#pragma once
// Reading-engine codecs that several records share. Include it only
// where records are described; it brings the engine's templates.
//
//   MapCodec<Map, V>           an object whose values read through codec V
//                              (default: the mapped type's Codec): any other
//                              kind is "invalid type: ..., expected a map", a
//                              value that fails gives V's message, a key given
//                              twice keeps its later value; its text is
//                              written in the map's own order (also for a
//                              vector of pairs)
//   TextMapCodec<Map>          MapCodec of texts (media paths, stem paths)
//   OptionalTextMapCodec<Map>  the same into std::optional<Map>; null is none
//   OptionalRawCodec           any value (a project document), taken over
//                              unread; null is none
//   ByteCodec, ByteListCodec   an integer 0..255 ("u8"; out of range "invalid
//                              value: integer N, expected u8"), a list of them
//   WordTextCodec<Word>        a member written as the word Word(value) (an
//                              enumeration of a library that keeps its own
//                              words); reading one fails ("a word written only")

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::project_model {

template <class Map, class ValueCodec = Codec<typename Map::mapped_type>>
struct MapCodec {
  template <class Src>
  static bool read(Map& out, const Src& src, ReadContext& ctx) {
    if (src.kind() != ValueKind::Object) {
      return ctx.fail(invalid_type_message(src.found(), "a map"));
    }
    bool ok = true;
    src.for_each_entry([&](std::string_view key, const auto& value) {
      typename Map::mapped_type item{};
      if (!ValueCodec::read(item, value, ctx)) {
        ok = false;
        return false;
      }
      out.insert_or_assign(std::string(key), std::move(item));
      return true;
    });
    return ok;
  }
  static JsonValue write(const Map& m) {
    JsonValue out = JsonValue::object();
    for (const auto& [k, v] : m) out[k] = ValueCodec::write(v);
    return out;
  }
  // The entries in the container's order (a sorted map's is byte order).
  static void write_text(const Map& m, std::string& out, KeyOrder order = KeyOrder::Bytes) {
    out.push_back('{');
    bool first = true;
    for (const auto& [k, v] : m) {
      if (!first) out.push_back(',');
      first = false;
      append_json_string(out, k);
      out.push_back(':');
      codec_write_text<ValueCodec>(v, out, order);
    }
    out.push_back('}');
  }
};

template <class Map>
using TextMapCodec = MapCodec<Map, Codec<std::string>>;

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

struct ByteCodec {
  template <class Src>
  static bool read(std::uint8_t& out, const Src& src, ReadContext& ctx) {
    switch (src.kind()) {
      case ValueKind::Unsigned:
        if (src.as_unsigned() > 255) return ctx.fail(invalid_value_message(found_integer(src.as_unsigned()), "u8"));
        out = static_cast<std::uint8_t>(src.as_unsigned());
        return true;
      case ValueKind::Negative: return ctx.fail(invalid_value_message(found_integer(src.as_negative()), "u8"));
      default: return ctx.fail(invalid_type_message(src.found(), "u8"));
    }
  }
  static JsonValue write(std::uint8_t v) { return JsonValue(static_cast<std::uint64_t>(v)); }
  static void write_text(std::uint8_t v, std::string& out) { append_integer(out, static_cast<std::uint64_t>(v)); }
};

using ByteListCodec = ListCodec<std::uint8_t, ByteCodec>;

template <auto Word>
struct WordTextCodec {
  template <class T, class Src>
  static bool read(T&, const Src&, ReadContext& ctx) {
    return ctx.fail("a word written only");
  }
  template <class T>
  static JsonValue write(const T& value) {
    return JsonValue(std::string(Word(value)));
  }
  template <class T>
  static void write_text(const T& value, std::string& out) {
    append_json_string(out, Word(value));
  }
};

}  // namespace zelvane::project_model

#pragma once
// A service's reply read as one record: the text is indexed once (JsonTape)
// and read by the record engine under the rules every reply shares. Every
// client reads its replies here, so a reply's messages are alike whoever asked.
//
//   object form   keys matched exactly; undeclared keys skipped with their
//                 values; a declared key given twice "duplicate field `K`"; a
//                 required one never given "missing field `K`"
//   array form    the fields in declaration order; fewer than the record's
//                 least "invalid length N, expected struct NAME with M
//                 elements" (M: all its fields); more than its fields
//                 "trailing characters"
//   after it      blanks only
//
// Every message ends with " at line L column C", the place where reading
// stopped: the first byte of the value that failed, the end of an object that
// lacks a field, the end of a key given twice, the last field of an over-long
// array. Text that is no JSON gives the parser's description at its place
// ("syntax error while parsing value - unexpected 'x'; expected end of input
// at line 1 column 4").
//
// A record joins these rules through its codec: one line right after its
// description, at namespace zelvane::project_model, as for any record
// (ZELVANE_RECORD_CODEC); the optional third argument is MinArray:
//
//   constexpr RecordDesc<TtsSegment> kTtsSegmentDesc{"TtsSegment", kTtsSegmentFields};
//   ZELVANE_REPLY_CODEC(TtsSegment, kTtsSegmentDesc)
//   ZELVANE_REPLY_CODEC(TranscribeSegment, kSegmentDesc, 3)   // words may be left out
//   auto segments = read_reply<std::vector<TtsSegment>>(text);
//
// MinArray is how short the array form may be: all fields unless the last
// ones have defaults (a record that keeps its default for a missing key).
// Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

#include "zelvane/project_model/json_tape.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::net {

namespace detail {

// Whether the message of the reading under way already names its place.
inline thread_local bool t_reply_error_placed = false;

// The byte range of value `node` in the tape's text.
[[nodiscard]] std::size_t value_begin(const project_model::JsonTape& tape, project_model::JsonTape::Index node);
[[nodiscard]] std::size_t value_end(const project_model::JsonTape& tape, project_model::JsonTape::Index node);

// Fails `ctx` with `message` + " at line L column C" for the bytes of the text
// before `end`.
bool fail_placed(project_model::ReadContext& ctx, std::string message, std::string_view text, std::size_t end);
// Adds the place to a failure not placed yet.
void place_failure(project_model::ReadContext& ctx, std::string_view text, std::size_t end);

template <class R>
bool read_placed(const project_model::RecordDesc<R>& desc, std::size_t min_array, R& out,
                 const project_model::JsonView& src, project_model::ReadContext& ctx) {
  using project_model::JsonTape;
  using project_model::JsonView;
  using project_model::ValueKind;
  const JsonTape& tape = *src.tape();
  const JsonTape::Index node = src.node();
  const auto& fields = desc.fields;
  const std::string_view text = tape.text();
  const bool array = src.kind() == ValueKind::Array;
  if (array) {
    const std::size_t n = src.size();
    if (n < min_array) {
      return fail_placed(
          ctx, project_model::invalid_length_message(n, project_model::struct_with_elements(desc.name, fields.size())),
          text, value_end(tape, node));
    }
    if (n > fields.size()) {
      return fail_placed(ctx, "trailing characters", text, value_end(tape, src.at(fields.size() - 1).node()));
    }
  } else if (src.kind() == ValueKind::Object) {
    std::uint64_t seen = 0;
    for (JsonTape::Index key = node + 1; key < tape.next(node); key = tape.next(key + 1)) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key != tape.as_string(key)) continue;
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (seen & bit) {
          return fail_placed(ctx, project_model::duplicate_field_message(fields[i].key), text, value_end(tape, key));
        }
        seen |= bit;
      }
    }
  }
  if (project_model::read_record(desc, out, src, ctx)) return true;
  if (t_reply_error_placed) return false;
  // The first member whose value fails alone is where reading stopped; when
  // none does, a field is missing at the end of the value.
  auto fails_alone = [&](std::size_t field, JsonTape::Index value) {
    R scratch{};
    project_model::ReadContext trial;
    trial.buffered = ctx.buffered;
    return !fields[field].read(scratch, JsonView(tape, value), trial);
  };
  std::size_t stop = value_end(tape, node);
  if (array) {
    for (std::size_t i = 0; i < src.size(); ++i) {
      if (fails_alone(i, src.at(i).node())) {
        stop = value_begin(tape, src.at(i).node()) + 1;
        break;
      }
    }
  } else if (src.kind() == ValueKind::Object) {
    for (JsonTape::Index key = node + 1; key < tape.next(node) && stop == value_end(tape, node);
         key = tape.next(key + 1)) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key == tape.as_string(key) && fails_alone(i, key + 1)) {
          stop = value_begin(tape, key + 1) + 1;
          break;
        }
      }
    }
  } else {
    stop = value_begin(tape, node) + 1;
  }
  place_failure(ctx, text, stop);
  return false;
}

}  // namespace detail

// The codec of a reply record described by Desc (see above).
template <class R, const project_model::RecordDesc<R>& Desc, std::size_t MinArray = Desc.fields.size()>
struct ReplyRecordCodec {
  template <class Src>
  static bool read(R& out, const Src& src, project_model::ReadContext& ctx) {
    if constexpr (std::is_same_v<Src, project_model::JsonView>) {
      if (src.tape() != nullptr) return detail::read_placed(Desc, MinArray, out, src, ctx);
    }
    if (src.kind() == project_model::ValueKind::Array) {
      if (src.size() < MinArray) {
        return ctx.fail(project_model::invalid_length_message(
            src.size(), project_model::struct_with_elements(Desc.name, Desc.fields.size())));
      }
      if (src.size() > Desc.fields.size()) return ctx.fail("trailing characters");
    }
    return project_model::read_record(Desc, out, src, ctx);
  }
  static project_model::JsonValue write(const R& r) { return project_model::write_record(Desc, r); }
  static void write_text(const R& r, std::string& out,
                         project_model::KeyOrder order = project_model::KeyOrder::Declaration) {
    project_model::write_record_text(Desc, r, out, order);
  }
};

// The registered codec of a reply record: ZELVANE_REPLY_CODEC(TYPE, DESC) or
// ZELVANE_REPLY_CODEC(TYPE, DESC, MIN_ARRAY), at namespace zelvane::project_model.
#define ZELVANE_REPLY_CODEC(TYPE, ...) \
  template <>                          \
  struct Codec<TYPE> : ::zelvane::net::ReplyRecordCodec<TYPE, __VA_ARGS__> {};

// The reply text read as T through codec C.
template <class T, class C = project_model::Codec<T>>
[[nodiscard]] std::expected<T, std::string> read_reply(std::string_view text) {
  auto tape = project_model::JsonTape::build(text);
  if (!tape) return std::unexpected(project_model::located_parse_message(tape.error()));
  detail::t_reply_error_placed = false;
  project_model::ReadContext ctx;
  T out{};
  const project_model::JsonView root(*tape, project_model::JsonTape::root());
  if (C::read(out, root, ctx)) return out;
  detail::place_failure(ctx, text, detail::value_begin(*tape, project_model::JsonTape::root()) + 1);
  return std::unexpected(std::move(ctx.error));
}

}  // namespace zelvane::net

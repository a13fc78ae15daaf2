#pragma once
// The one road of a routed body's named arguments: each is read from its raw
// text by a codec of the project model's reading engine. Include this header
// only where arguments are read; it brings the engine's templates.
//
//   codec_arg<T>(context, "path")            T through project_model::Codec<T>
//   optional_codec_arg<T>(context, "model")  the same; none when absent or null
//   optional_record_arg<R, C>(context, "spec") R through codec C, or none
//   context.record_arg<R, C>("args")         R through codec C, for a type
//                                            read by a second codec
//   indexed_record_arg<R>(context, "args")   R through its codec, with the
//                                            argument's index kept for raw
//                                            members (or <R, C>)
//   text_arg<&read_x_args>(context, "args")  R from the text itself, by a reader
//                                            that needs no index (arrays of
//                                            pixels or samples)
//   context.bytes_arg("bytes")               octets (byte_array_arg.h)
//
//   constexpr Field<HistoryArgs> kFields[] = {field<&HistoryArgs::project_id>("projectId", Presence::Required)};
//   constexpr RecordDesc<HistoryArgs> kDesc{"HistoryArgs", kFields};
//   ZELVANE_ARGS_CODEC(HistoryArgs, kDesc)   // at namespace zelvane::project_model
//   auto args = codec_arg<HistoryArgs>(context, "args");
//
// An argument record's codec is ArgsRecordCodec (below), registered by
// ZELVANE_ARGS_CODEC; a record that is also a member of other records takes
// ZELVANE_RECORD_CODEC instead (record_reading.h).
//
// The keys are those of the command's table row (command_context.h). The
// argument's text is indexed (JsonTape) and read in direct mode, as its parsed
// value would read, without a value tree of the whole argument; the reader's
// message comes back wrapped as "invalid args `KEY` for command `NAME`: ...".

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "zelvane/desktop/router/command_context.h"
#include "zelvane/project_model/json_tape.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::desktop {

// Reads record R through codec C from an argument's text over its index, and
// hands the index back for members that keep nodes of it (raw texts).
template <class R, class C>
std::expected<std::shared_ptr<project_model::JsonTape>, std::string> read_record_text(std::string_view text, R& out) {
  auto tape = project_model::JsonTape::build(text);
  if (!tape) return std::unexpected(std::move(tape).error());
  auto shared = std::make_shared<project_model::JsonTape>(std::move(*tape));
  project_model::ReadContext ctx;
  if (!C::read(out, project_model::JsonView(*shared, project_model::JsonTape::root()), ctx)) {
    return std::unexpected(std::move(ctx.error));
  }
  return shared;
}

template <class R, class C>
std::expected<R, std::string> CommandContext::record_arg(std::string_view key) const {
  R out{};
  auto read = read_arg(key, [&out](std::string_view text) -> std::expected<void, std::string> {
    auto tape = read_record_text<R, C>(text, out);
    if (!tape) return std::unexpected(std::move(tape).error());
    return {};
  });
  if (!read) return std::unexpected(std::move(read).error());
  return out;
}

// record_arg with the argument's index handed back beside the record (for
// members that keep nodes of it, as raw texts do).
template <class R, class C = project_model::Codec<R>>
std::expected<std::pair<R, std::shared_ptr<project_model::JsonTape>>, std::string> indexed_record_arg(
    const CommandContext& context, std::string_view key) {
  std::pair<R, std::shared_ptr<project_model::JsonTape>> out{};
  auto read = context.read_arg(key, [&out](std::string_view text) -> std::expected<void, std::string> {
    auto tape = read_record_text<R, C>(text, out.first);
    if (!tape) return std::unexpected(std::move(tape).error());
    out.second = std::move(*tape);
    return {};
  });
  if (!read) return std::unexpected(std::move(read).error());
  return out;
}

// An argument read from its own text by `Read`, a function
// std::expected<R, std::string>(std::string_view text).
template <auto Read>
auto text_arg(const CommandContext& context, std::string_view key)
    -> std::expected<typename std::invoke_result_t<decltype(Read), std::string_view>::value_type, std::string> {
  using R = typename std::invoke_result_t<decltype(Read), std::string_view>::value_type;
  std::optional<R> out;
  auto read = context.read_arg(key, [&out](std::string_view text) -> std::expected<void, std::string> {
    auto value = Read(text);
    if (!value) return std::unexpected(std::move(value).error());
    out.emplace(std::move(*value));
    return {};
  });
  if (!read) return std::unexpected(std::move(read).error());
  return std::move(*out);
}

// An argument read through the codec that project_model::Codec gives its type.
template <class T>
std::expected<T, std::string> codec_arg(const CommandContext& context, std::string_view key) {
  return context.record_arg<T, project_model::Codec<T>>(key);
}

// Codec C with null read as none.
template <class C>
struct NullAsNoneCodec {
  template <class R, class Src>
  static bool read(std::optional<R>& out, const Src& src, project_model::ReadContext& ctx) {
    out.reset();
    if (src.kind() == project_model::ValueKind::Null) return true;
    out.emplace();
    return C::read(*out, src, ctx);
  }
};

// An optional argument read through codec C: none when the key is absent or
// its value null.
template <class R, class C>
std::expected<std::optional<R>, std::string> optional_record_arg(const CommandContext& context, std::string_view key) {
  auto text = context.optional_arg_text(key);
  if (!text) return std::unexpected(std::move(text).error());
  if (!*text) return std::optional<R>();
  return context.record_arg<std::optional<R>, NullAsNoneCodec<C>>(key);
}

// An optional argument read through its type's codec.
template <class T>
std::expected<std::optional<T>, std::string> optional_codec_arg(const CommandContext& context, std::string_view key) {
  return optional_record_arg<T, project_model::Codec<T>>(context, key);
}

// The codec of an argument record: an over-long array form is refused before
// any of its elements is read ("invalid length N, expected fewer elements in
// array"), then the record is read by its description.
template <class R, const project_model::RecordDesc<R>& Desc>
struct ArgsRecordCodec {
  template <class Src>
  static bool read(R& out, const Src& src, project_model::ReadContext& ctx) {
    const std::size_t fields = Desc.fields.size();
    if (src.kind() == project_model::ValueKind::Array && src.size() > fields) {
      return ctx.fail(project_model::too_long_message(src, ctx, src.size(), fields));
    }
    return project_model::read_record(Desc, out, src, ctx);
  }
};

}  // namespace zelvane::desktop

// The registered codec of an argument record, at namespace zelvane::project_model.
#define ZELVANE_ARGS_CODEC(TYPE, DESC) \
  template <>                          \
  struct Codec<TYPE> : ::zelvane::desktop::ArgsRecordCodec<TYPE, DESC> {};

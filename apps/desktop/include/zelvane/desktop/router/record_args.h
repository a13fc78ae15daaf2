#pragma once
// CommandContext::record_arg: an argument read as a record by the project
// model's reading engine. Include this header only where argument records are
// described; it brings the engine's templates and the JSON library.
//
//   constexpr Field<HistoryArgs> kFields[] = {field<&HistoryArgs::project_id>("projectId", Presence::Required)};
//   constexpr RecordDesc<HistoryArgs> kDesc{"HistoryArgs", kFields};
//   auto args = context.record_arg<HistoryArgs, RecordCodec<HistoryArgs, kDesc>>("args");
//
// The argument's text is indexed (JsonTape) and read in direct mode, as its
// parsed value would read, without a value tree of the whole argument.

#include <memory>
#include <optional>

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

// An argument read through the codec that project_model::Codec gives its type.
template <class T>
std::expected<T, std::string> codec_arg(const CommandContext& context, std::string_view key) {
  return context.record_arg<T, project_model::Codec<T>>(key);
}

// An optional argument read through its type's codec: none when the key is
// absent or its value null.
template <class T>
std::expected<std::optional<T>, std::string> optional_codec_arg(const CommandContext& context, std::string_view key) {
  auto text = context.optional_arg_text(key);
  if (!text) return std::unexpected(std::move(text).error());
  if (!*text) return std::optional<T>();
  return context.record_arg<std::optional<T>, project_model::Codec<std::optional<T>>>(key);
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

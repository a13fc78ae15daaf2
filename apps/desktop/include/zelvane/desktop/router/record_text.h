#pragma once
// Answers and event payloads written from field tables: a record described
// once for the project model's engine (Field, RecordDesc) is written as
// compact JSON with its members in declaration order, absent optional ones
// left out. No body concatenates JSON text of its own.
//
//   constexpr Field<cv_analysis::CropRect> kCropFields[] = {field<&CropRect::x>("x", Presence::Required), ...};
//   constexpr RecordDesc<cv_analysis::CropRect> kCropDesc{"CropRect", kCropFields};
//   return record_answer(kCropDesc, *crop);
//
// Include it only where answers are described; it brings the engine's
// templates. Pure; any thread.

#include <string>
#include <string_view>

#include "zelvane/desktop/router/command_message.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::desktop {

// `reserve`: the expected size, for records that carry a large text.
template <class R>
[[nodiscard]] std::string record_text(const project_model::RecordDesc<R>& desc, const R& record,
                                      std::size_t reserve = 0) {
  std::string out;
  out.reserve(reserve);
  project_model::write_record_text(desc, record, out, project_model::KeyOrder::Declaration);
  return out;
}

template <class R>
[[nodiscard]] CommandAnswer record_answer(const project_model::RecordDesc<R>& desc, const R& record,
                                          std::size_t reserve = 0) {
  return CommandAnswer::json(record_text(desc, record, reserve));
}

// A value written through codec C (a list of records, a text, a number).
template <class C, class T>
[[nodiscard]] std::string codec_text(const T& value) {
  std::string out;
  project_model::codec_write_text<C>(value, out, project_model::KeyOrder::Declaration);
  return out;
}

// A value written through its type's codec.
template <class T>
[[nodiscard]] std::string value_text(const T& value) {
  return codec_text<project_model::Codec<T>>(value);
}

}  // namespace zelvane::desktop

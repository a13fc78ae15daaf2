#pragma once
// A record that extends another: R derives from Base, and its description
// lists Base's fields first, in their order, then its own.
//
//   struct Shown { Ticks at = 0; std::optional<std::string> id; };
//   inline constexpr Field<Shown> kShownFields[] = {...};
//   struct DrawArgs : Shown { bool force = false; };
//   constexpr auto kDrawFields = extended_fields<DrawArgs, kShownFields>({
//       field<&DrawArgs::force>("force", Presence::Defaulted),
//   });
//   constexpr RecordDesc<DrawArgs> kDrawDesc{"DrawArgs", kDrawFields};
//
// Base's fields keep their keys, presences and codecs; reading and writing
// them goes through Base's own field functions. The extending record keeps its
// own name in messages and its own array form (Base's fields, then its own).
// Pure; any thread.

#include <array>
#include <cstddef>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>

#include "zelvane/project_model/record_reading.h"

namespace zelvane::project_model {

namespace record_extension_detail {

template <class R, const auto& BaseFields, std::size_t I>
struct BaseFieldOps {
  static bool read_json(R& r, const JsonView& v, ReadContext& ctx) { return BaseFields[I].read_json(r, v, ctx); }
  static bool read_buffered(R& r, const BufferedView& v, ReadContext& ctx) {
    return BaseFields[I].read_buffered(r, v, ctx);
  }
  static bool written(const R& r) { return BaseFields[I].written(r); }
  static JsonValue write(const R& r) { return BaseFields[I].write(r); }
  static void write_text(const R& r, std::string& out, KeyOrder order) { BaseFields[I].write_text(r, out, order); }
};

template <class R, const auto& BaseFields, std::size_t I>
constexpr Field<R> base_field() {
  using Ops = BaseFieldOps<R, BaseFields, I>;
  return Field<R>{BaseFields[I].key, BaseFields[I].presence, &Ops::read_json, &Ops::read_buffered, &Ops::written,
                  &Ops::write,       &Ops::write_text};
}

}  // namespace record_extension_detail

template <class R, const auto& BaseFields, std::size_t N>
[[nodiscard]] constexpr auto extended_fields(const Field<R> (&own)[N]) {
  constexpr std::size_t kBase = std::size(BaseFields);
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    std::array<Field<R>, kBase + N> all{record_extension_detail::base_field<R, BaseFields, I>()..., own[0]};
    for (std::size_t i = 0; i < N; ++i) all[kBase + i] = own[i];
    return all;
  }
  (std::make_index_sequence<kBase>{});
}

}  // namespace zelvane::project_model

#pragma once
// The closed word lists of the project document. Each enumeration counts its
// variants from 0 in declaration order, which is the order of its words in
// messages and the meaning of a numeric tag.

#include <cstdint>
#include <span>
#include <string_view>

#include "zelvane/base/check.h"

namespace zelvane::project_model {

enum class ElementType : std::uint8_t { Video, Image, Audio, Text, Sticker, Graphic, HtmlCss, Effect };
enum class TrackType : std::uint8_t { Video, Text, Audio, Graphic, Effect };
enum class CanvasSizeMode : std::uint8_t { Preset, Custom };
enum class BackgroundType : std::uint8_t { Color, Blur };
enum class TrackMatteMode : std::uint8_t { Alpha, Luma, AlphaInvert, LumaInvert };
// Where an audio element's sound comes from ("upload" or "library").
enum class ElementSourceType : std::uint8_t { Upload, Library };
enum class EffectPlacement : std::uint8_t { Intro, Outro, Full, Combo };
enum class TransitionDirection : std::uint8_t { In, Out, Combo };

// The words of each enumeration in variant order ("video", "image", ...).
template <class E>
[[nodiscard]] std::span<const std::string_view> enum_words();

template <>
std::span<const std::string_view> enum_words<ElementType>();
template <>
std::span<const std::string_view> enum_words<TrackType>();
template <>
std::span<const std::string_view> enum_words<CanvasSizeMode>();
template <>
std::span<const std::string_view> enum_words<BackgroundType>();
template <>
std::span<const std::string_view> enum_words<TrackMatteMode>();
template <>
std::span<const std::string_view> enum_words<ElementSourceType>();
template <>
std::span<const std::string_view> enum_words<EffectPlacement>();
template <>
std::span<const std::string_view> enum_words<TransitionDirection>();

// The word of a value: to_word(ElementType::HtmlCss) == "htmlcss".
template <class E>
[[nodiscard]] std::string_view to_word(E value) {
  const auto words = enum_words<E>();
  const auto index = static_cast<std::size_t>(value);
  ZELVANE_CHECK(index < words.size());
  return words[index];
}

}  // namespace zelvane::project_model

// Descriptions of the eight element bodies and the element envelope.
#include "codec_define.h"
#include "presence_shorthand.h"

namespace zelvane::project_model {

namespace {

// Body shared by video and image elements. No row here or in the tables below names "type",
// because the envelope reads that tag before the body and adds it again when writing. A member
// added to a struct is neither read nor written through its codec until it has a row.
constexpr Field<VisualElement> kVisualFields[] = {
    field<&VisualElement::id>("id", R),
    field<&VisualElement::name>("name", R),
    field<&VisualElement::duration>("duration", R),
    field<&VisualElement::start_time>("startTime", R),
    field<&VisualElement::trim_start>("trimStart", D),
    field<&VisualElement::trim_end>("trimEnd", D),
    field<&VisualElement::hidden>("hidden", D),
    field<&VisualElement::media_id>("mediaId", O),
    field<&VisualElement::params>("params", D),
    field<&VisualElement::effects>("effects", O),
    field<&VisualElement::animations>("animations", O),
    field<&VisualElement::muted>("muted", D),
    field<&VisualElement::loop>("loop", D),
    field<&VisualElement::freeze_at_ticks>("freezeAtTicks", O),
    field<&VisualElement::is_reversed>("isReversed", D),
    field<&VisualElement::audio_detached>("audioDetached", D),
    field<&VisualElement::retime>("retime", O),
    field<&VisualElement::masks>("masks", DE),
    field<&VisualElement::matte>("matte", O),
    field<&VisualElement::transitions>("transitions", O),
    field<&VisualElement::drop_shadow>("dropShadow", O),
    field<&VisualElement::difference_key>("differenceKey", O),
};
// Derived from the table at compile time, so a new row is taken into account without a second list
// to maintain. The description carries it beside the rows because an element's text can be asked
// for in a given KeyOrder; rows themselves stand in declaration order.
constexpr auto kVisualOrder = key_order(kVisualFields);
constexpr RecordDesc<VisualElement> kVisual{"VisualElement", kVisualFields, kVisualOrder};

// "sourceType" is required while "mediaId" and "sourceUrl" are both optional, so the table doesn't
// tie the source type to either of them. Code that needs one of the two must check for it.
constexpr Field<AudioElement> kAudioFields[] = {
    field<&AudioElement::id>("id", R),
    field<&AudioElement::name>("name", R),
    field<&AudioElement::duration>("duration", R),
    field<&AudioElement::start_time>("startTime", R),
    field<&AudioElement::trim_start>("trimStart", D),
    field<&AudioElement::trim_end>("trimEnd", D),
    field<&AudioElement::source_duration>("sourceDuration", O),
    field<&AudioElement::source_type>("sourceType", R),
    field<&AudioElement::media_id>("mediaId", O),
    field<&AudioElement::source_url>("sourceUrl", O),
    field<&AudioElement::hidden>("hidden", D),
    field<&AudioElement::params>("params", D),
    field<&AudioElement::retime>("retime", O),
    field<&AudioElement::animations>("animations", O),
};
constexpr auto kAudioOrder = key_order(kAudioFields);
constexpr RecordDesc<AudioElement> kAudio{"AudioElement", kAudioFields, kAudioOrder};

// Text has no "trimStart" or "trimEnd" row, unlike the visual, audio, sticker, graphic and HTML
// bodies, so code working across bodies can't count on a trim.
constexpr Field<TextElement> kTextFields[] = {
    field<&TextElement::id>("id", R),
    field<&TextElement::name>("name", R),
    field<&TextElement::duration>("duration", R),
    field<&TextElement::start_time>("startTime", R),
    field<&TextElement::hidden>("hidden", D),
    field<&TextElement::params>("params", D),
    field<&TextElement::effects>("effects", O),
    field<&TextElement::animations>("animations", O),
    field<&TextElement::transitions>("transitions", O),
    field<&TextElement::drop_shadow>("dropShadow", O),
};
constexpr auto kTextOrder = key_order(kTextFields);
constexpr RecordDesc<TextElement> kText{"TextElement", kTextFields, kTextOrder};

// The two intrinsic sizes are optional independently of each other, so a sticker may arrive with a
// width and no height.
constexpr Field<StickerElement> kStickerFields[] = {
    field<&StickerElement::id>("id", R),
    field<&StickerElement::name>("name", R),
    field<&StickerElement::duration>("duration", R),
    field<&StickerElement::start_time>("startTime", R),
    field<&StickerElement::trim_start>("trimStart", D),
    field<&StickerElement::trim_end>("trimEnd", D),
    field<&StickerElement::sticker_id>("stickerId", R),
    field<&StickerElement::intrinsic_width>("intrinsicWidth", O),
    field<&StickerElement::intrinsic_height>("intrinsicHeight", O),
    field<&StickerElement::hidden>("hidden", D),
    field<&StickerElement::params>("params", D),
    field<&StickerElement::effects>("effects", O),
    field<&StickerElement::animations>("animations", O),
    field<&StickerElement::transitions>("transitions", O),
    field<&StickerElement::drop_shadow>("dropShadow", O),
};
constexpr auto kStickerOrder = key_order(kStickerFields);
constexpr RecordDesc<StickerElement> kSticker{"StickerElement", kStickerFields, kStickerOrder};

constexpr Field<GraphicElement> kGraphicFields[] = {
    field<&GraphicElement::id>("id", R),
    field<&GraphicElement::name>("name", R),
    field<&GraphicElement::duration>("duration", R),
    field<&GraphicElement::start_time>("startTime", R),
    field<&GraphicElement::trim_start>("trimStart", D),
    field<&GraphicElement::trim_end>("trimEnd", D),
    field<&GraphicElement::definition_id>("definitionId", R),
    field<&GraphicElement::hidden>("hidden", D),
    field<&GraphicElement::params>("params", D),
    field<&GraphicElement::effects>("effects", O),
    field<&GraphicElement::animations>("animations", O),
    field<&GraphicElement::masks>("masks", DE),
    field<&GraphicElement::matte>("matte", O),
    field<&GraphicElement::transitions>("transitions", O),
    field<&GraphicElement::drop_shadow>("dropShadow", O),
};
constexpr auto kGraphicOrder = key_order(kGraphicFields);
constexpr RecordDesc<GraphicElement> kGraphic{"GraphicElement", kGraphicFields, kGraphicOrder};

// Both content fields are required, so an element without styles still has to carry "cssContent".
constexpr Field<HtmlCssElement> kHtmlCssFields[] = {
    field<&HtmlCssElement::id>("id", R),
    field<&HtmlCssElement::name>("name", R),
    field<&HtmlCssElement::duration>("duration", R),
    field<&HtmlCssElement::start_time>("startTime", R),
    field<&HtmlCssElement::trim_start>("trimStart", D),
    field<&HtmlCssElement::trim_end>("trimEnd", D),
    field<&HtmlCssElement::html_content>("htmlContent", R),
    field<&HtmlCssElement::css_content>("cssContent", R),
    field<&HtmlCssElement::hidden>("hidden", D),
    field<&HtmlCssElement::params>("params", D),
    field<&HtmlCssElement::effects>("effects", O),
    field<&HtmlCssElement::animations>("animations", O),
    field<&HtmlCssElement::transitions>("transitions", O),
};
constexpr auto kHtmlCssOrder = key_order(kHtmlCssFields);
constexpr RecordDesc<HtmlCssElement> kHtmlCss{"HtmlCssElement", kHtmlCssFields, kHtmlCssOrder};

// "params" stands before "hidden" here, the reverse of the other bodies. Row order shows in text
// written with KeyOrder::Declaration, so lining the tables up would change that output.
constexpr Field<EffectElement> kEffectFields[] = {
    field<&EffectElement::id>("id", R),
    field<&EffectElement::name>("name", R),
    field<&EffectElement::duration>("duration", R),
    field<&EffectElement::start_time>("startTime", R),
    field<&EffectElement::effect_type>("effectType", R),
    field<&EffectElement::params>("params", D),
    field<&EffectElement::hidden>("hidden", D),
    field<&EffectElement::animations>("animations", O),
    field<&EffectElement::effects>("effects", O),
    field<&EffectElement::masks>("masks", DE),
};
constexpr auto kEffectOrder = key_order(kEffectFields);
constexpr RecordDesc<EffectElement> kEffect{"EffectElement", kEffectFields, kEffectOrder};

}  // namespace

// These sit outside the anonymous namespace because Codec belongs to the enclosing one. They pair
// each body type with its description, which lets read_body and the envelope's write find the
// right table from the type alone.
ZELVANE_DEFINE_RECORD_CODEC(VisualElement, kVisual)
ZELVANE_DEFINE_RECORD_CODEC(AudioElement, kAudio)
ZELVANE_DEFINE_RECORD_CODEC(TextElement, kText)
ZELVANE_DEFINE_RECORD_CODEC(StickerElement, kSticker)
ZELVANE_DEFINE_RECORD_CODEC(GraphicElement, kGraphic)
ZELVANE_DEFINE_RECORD_CODEC(HtmlCssElement, kHtmlCss)
ZELVANE_DEFINE_RECORD_CODEC(EffectElement, kEffect)

// The envelope: kind from "type", then the kind's body -------------------------

namespace {
// Reads into a local and moves it over only on success, so a failed read leaves out.body as it
// was. The braces value-initialise the record, so a member the reader doesn't touch has a definite
// value.
template <class Body, class Src>
bool read_body(TimelineElement& out, const Src& body, ReadContext& ctx) {
  Body record{};
  if (!Codec<Body>::read(record, body, ctx)) return false;
  out.body = std::move(record);
  return true;
}

// Written once for both source kinds, JsonView and BufferedView. The tag's position in
// enum_words<ElementType>() is cast straight to the enum, so the word list must follow the
// enumerators from 0 upwards without gaps. The switch has no default, which lets compilers warn
// when a new enumerator lacks a case; the return after it covers a value that matches none.
template <class Src>
bool read_element(TimelineElement& out, const Src& src, ReadContext& ctx) {
  return read_tagged("TimelineElement", enum_words<ElementType>(), src, ctx, [&](std::size_t index, const Src& body) {
    // Set before the body is read, so after a failed read out may hold the new type beside its old
    // body.
    out.type = static_cast<ElementType>(index);
    switch (out.type) {
      // Both kinds yield a VisualElement, so the body can't tell a video from an image afterwards.
      // out.type is what keeps them apart.
      case ElementType::Video:
      case ElementType::Image: return read_body<VisualElement>(out, body, ctx);
      case ElementType::Audio: return read_body<AudioElement>(out, body, ctx);
      case ElementType::Text: return read_body<TextElement>(out, body, ctx);
      case ElementType::Sticker: return read_body<StickerElement>(out, body, ctx);
      case ElementType::Graphic: return read_body<GraphicElement>(out, body, ctx);
      case ElementType::HtmlCss: return read_body<HtmlCssElement>(out, body, ctx);
      case ElementType::Effect: return read_body<EffectElement>(out, body, ctx);
    }
    return false;
  });
}
}  // namespace

bool Codec<TimelineElement>::read(TimelineElement& out, const JsonView& src, ReadContext& ctx) {
  return read_element(out, src, ctx);
}
bool Codec<TimelineElement>::read(TimelineElement& out, const BufferedView& src, ReadContext& ctx) {
  return read_element(out, src, ctx);
}
// The body is written first, without a tag, and the tag is added from element.type. decay_t strips
// the const reference, so a const VisualElement& selects Codec<VisualElement>. Nothing here
// compares the type with the body held: a TextElement under ElementType::Audio would be written
// with text members and the audio word, so code that changes one must change the other.
JsonValue Codec<TimelineElement>::write(const TimelineElement& element) {
  JsonValue body = std::visit([](const auto& b) { return Codec<std::decay_t<decltype(b)>>::write(b); }, element.body);
  return with_type_tag(std::move(body), to_word(element.type));
}

namespace {
// Declared without a general definition: a body type works only through a specialization below, so
// a new variant alternative that lacks one fails to build instead of being written wrongly.
template <class Body>
void body_text(const Body& body, ElementType type, std::string& out, KeyOrder order);
// Ties a body type to its description, so the visitor can choose the table by overload type. The
// tag word goes in with the members in one call, and the tag key is left at its default, where
// placement_outcome_to_json passes "kind".
#define ZELVANE_BODY_TEXT(BODY, DESC)                                                          \
  template <>                                                                                  \
  void body_text<BODY>(const BODY& body, ElementType type, std::string& out, KeyOrder order) { \
    write_record_text(DESC, body, out, order, to_word(type));                                  \
  }
// These must come before write_text below, whose visitor uses them; a specialization has to be
// declared before the first use that would instantiate it.
ZELVANE_BODY_TEXT(VisualElement, kVisual)
ZELVANE_BODY_TEXT(AudioElement, kAudio)
ZELVANE_BODY_TEXT(TextElement, kText)
ZELVANE_BODY_TEXT(StickerElement, kSticker)
ZELVANE_BODY_TEXT(GraphicElement, kGraphic)
ZELVANE_BODY_TEXT(HtmlCssElement, kHtmlCss)
ZELVANE_BODY_TEXT(EffectElement, kEffect)
#undef ZELVANE_BODY_TEXT
}  // namespace

// Goes directly to text without building the JsonValue that write returns, and passes the caller's
// key order on to the body. The tag again comes from element.type, so the same match between type
// and body is needed.
void Codec<TimelineElement>::write_text(const TimelineElement& element, std::string& out, KeyOrder order) {
  std::visit([&](const auto& b) { body_text(b, element.type, out, order); }, element.body);
}

}  // namespace zelvane::project_model

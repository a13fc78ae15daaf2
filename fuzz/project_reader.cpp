// A project file as it comes from disk: the project reader must read it or
// refuse it with a message, and what it read must survive writing and reading
// again unchanged. The buffered readers of elements and their parts get the
// same text, each with the same write-and-read-again check where it has a writer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zelvane/project_model/buffered_value.h"
#include "zelvane/project_model/json_tape.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/project_codec.h"

namespace pm = zelvane::project_model;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void project_round_trip(const pm::Project& project) {
  // Both writers must give the same text, and that text must read back equal.
  const std::string text = pm::project_to_json_text(project);
  check(text == pm::write_json_text(pm::project_to_value(project)));
  const auto again = pm::project_from_json_text(text);
  check(again.has_value());
  check(*again == project);
  const auto from_value = pm::project_from_value(pm::project_to_value(project));
  check(from_value.has_value());
  check(*from_value == project);
}

template <class Read, class Write>
void buffered_round_trip(const pm::BufferedValue& content, Read read, Write write) {
  const auto first = read(content);
  if (!first) return;
  const auto written = pm::BufferedValue::from_json(write(*first));
  const auto second = read(written);
  check(second.has_value());
  check(*second == *first);
}

void buffered_readers(const pm::BufferedValue& content) {
  buffered_round_trip(content, pm::deserialize_timeline_element, pm::timeline_element_to_value);
  buffered_round_trip(content, pm::element_masks_from_content, pm::element_masks_to_value);
  buffered_round_trip(content, pm::element_animations_from_content, pm::element_animations_to_value);
  buffered_round_trip(content, pm::effect_instances_from_content, pm::effect_instances_to_value);
  buffered_round_trip(content, pm::transition_instances_from_content, pm::transition_instances_to_value);
  buffered_round_trip(content, pm::retime_config_from_content, pm::retime_config_to_value);
  buffered_round_trip(content, pm::track_matte_from_content, pm::track_matte_to_value);
  buffered_round_trip(content, pm::drop_shadow_from_content, pm::drop_shadow_to_value);
  buffered_round_trip(content, pm::difference_key_from_content, pm::difference_key_to_value);
  buffered_round_trip(content, pm::curve_handle_from_content, pm::curve_handle_to_value);
  buffered_round_trip(content, pm::project_settings_from_content, pm::project_settings_to_value);
  buffered_round_trip(content, pm::background_from_content, pm::background_to_value);
  (void)pm::timeline_elements_from_content(content);
  (void)pm::visual_element_from_content(content);
  (void)pm::audio_element_from_content(content);
  (void)pm::text_element_from_content(content);
  (void)pm::sticker_element_from_content(content);
  (void)pm::graphic_element_from_content(content);
  (void)pm::html_css_element_from_content(content);
  (void)pm::effect_element_from_content(content);
  (void)pm::effect_timing_from_content(content);
  (void)pm::speed_ramp_points_from_content(content);
  (void)pm::speed_ramp_ease_from_content(content);
  (void)pm::animation_keys_from_content(content);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto value = pm::parse_json_text(text);
  const auto direct = pm::project_from_json_text(text);
  check(direct.has_value() == (value.has_value() && pm::project_from_value_ref(*value).has_value()));
  if (value) {
    const auto by_ref = pm::project_from_value_ref(*value);
    auto owned = *value;
    const auto taken = pm::project_from_value(std::move(owned));
    // The reader that takes its value over behaves exactly like the one that does not.
    check(by_ref.has_value() == taken.has_value());
    if (by_ref) {
      check(*by_ref == *taken);
      check(direct.has_value() && *direct == *by_ref);
      project_round_trip(*by_ref);
    } else {
      check(by_ref.error() == taken.error());
      // Read from the text's index, a project fails with the same message.
      check(!direct.has_value() && direct.error() == by_ref.error());
    }
    // The index writes the text its parsed value writes.
    const auto tape = pm::JsonTape::build(text);
    check(tape.has_value());
    std::string canonical;
    tape->append_canonical_text(pm::JsonTape::root(), canonical);
    check(canonical == pm::write_json_text(*value));
    check(pm::strict_equal(tape->to_json(pm::JsonTape::root()), *value));
    (void)pm::tracks_from_value_ref(*value);
    const auto track = pm::track_from_value_ref(*value);
    if (track) {
      const auto again = pm::track_from_value_ref(pm::track_to_value(*track));
      check(again.has_value() && *again == *track);
    }
  }

  // The frame rate read straight from text, with positions in its messages.
  if (const auto fps = pm::frame_rate_from_json(text)) {
    const auto again = pm::frame_rate_from_json(pm::write_json_text(pm::frame_rate_to_value(*fps)));
    check(again.has_value() && *again == *fps);
  }

  const auto content = pm::BufferedValue::parse_text(text);
  if (content) buffered_readers(*content);
  return 0;
}

// Export requests and colour corrections through the dispatcher.
#include <clocale>

#include "dispatch_case.h"
#include "zelvane/agent_dispatch/handlers.h"

namespace zelvane::agent_dispatch {
namespace {

using testing::Case;

using testing::kNoElement;

TEST(ExportActions, QueueTheInterfacesExportRequests) {
  // Some names fix their fields and others read them. WebM writes vp9 although the request says
  // "x", and ProRes fixes codec and format but keeps the quality. An empty string or a number
  // where text is expected is left out, as with quality and format in the first case. In the
  // general form the rest of the name becomes the format, so export_mp4 gives "mp4" and export_
  // gives an empty one. The two refused names also begin with export_, so they must be recognised
  // before that general form.
  const Case cases[] = {
      {"export_video", R"({"resolution": "1080p", "codec": "h264", "quality": "", "format": 4})",
       R"({"ok":true,"code":"async_queued","message":"Export started","planned":{"kind":"exportVideo","resolution":"1080p","codec":"h264"}})"},
      {"export_webm", R"({"codec": "x"})",
       R"({"ok":true,"code":"async_queued","message":"WebM export queued","planned":{"kind":"exportVideo","codec":"vp9","format":"webm"}})"},
      {"export_prores", R"({"quality": "hq"})",
       R"({"ok":true,"code":"async_queued","message":"prores export queued","planned":{"kind":"exportVideo","codec":"prores","quality":"hq","format":"mov"}})"},
      {"export_av1", "{}",
       R"({"ok":true,"code":"async_queued","message":"av1 export queued","planned":{"kind":"exportVideo","codec":"av1","format":"mp4"}})"},
      {"export_mp3", R"({"resolution": "4k"})",
       R"({"ok":true,"code":"async_queued","message":"export_mp3 queued","planned":{"kind":"exportVideo","codec":"mp3"}})"},
      {"export_audio_only", R"({"codec": "flac"})",
       R"({"ok":true,"code":"async_queued","message":"export_audio_only queued","planned":{"kind":"exportVideo","codec":"flac"}})"},
      {"export_preset", "{}",
       R"({"ok":true,"code":"async_queued","message":"Export preset queued","planned":{"kind":"exportVideo","resolution":"1920x1080","platform":"web"}})"},
      {"export_for_web", R"({"codec": "h264"})",
       R"({"ok":true,"code":"async_queued","message":"Export for web queued","planned":{"kind":"exportVideo","platform":"web"}})"},
      {"export_for_", "{}",
       R"({"ok":true,"code":"async_queued","message":"Export for  queued","planned":{"kind":"exportVideo","platform":""}})"},
      {"export_mp4", R"({"codec": "h264"})",
       R"({"ok":true,"code":"async_queued","message":"export_mp4 queued","planned":{"kind":"exportVideo","codec":"h264","format":"mp4"}})"},
      {"export_", "{}",
       R"({"ok":true,"code":"async_queued","message":"export_ queued","planned":{"kind":"exportVideo","format":""}})"},
      {"export_fcpxml", "{}",
       R"({"ok":false,"code":"unsupported","message":"export_fcpxml requires the web export path; Rust TimelineAsync is unread"})"},
      {"export_without_watermark", "{}",
       R"({"ok":false,"code":"unsupported","message":"export_without_watermark requires the web export path; Rust TimelineAsync is unread"})"},
  };
  // An element is selected on purpose: no expected export answer has an element_id, so a handler
  // that let the selection slip into the request would fail here.
  testing::expect_answers(testing::command_context(0, "sel"), cases);
}

TEST(ExportActions, GifNumbersAreClampedAndANotANumberWidthIsLeftOut) {
  // The width ends up in the range 0 to 4294967295, the largest unsigned 32-bit value. So -5
  // becomes 0, while 5e9 and infinity become the maximum, and 320.9 loses its fraction instead of
  // being rounded up to 321. Not-a-number has no place in that range, so the field is omitted and
  // the export is still queued. Text is read as a number first, which is how "inf" and "nan" reach
  // this step at all.
  const Case cases[] = {
      {"export_gif", R"({"width": -5})",
       R"({"ok":true,"code":"async_queued","message":"GIF export queued","planned":{"kind":"exportGif","width":0}})"},
      {"export_gif", R"({"width": 5e9})",
       R"({"ok":true,"code":"async_queued","message":"GIF export queued","planned":{"kind":"exportGif","width":4294967295}})"},
      {"export_gif", R"({"width": "640"})",
       R"({"ok":true,"code":"async_queued","message":"GIF export queued","planned":{"kind":"exportGif","width":640}})"},
      {"export_gif", R"({"width": 320.9})",
       R"({"ok":true,"code":"async_queued","message":"GIF export queued","planned":{"kind":"exportGif","width":320}})"},
      {"export_gif", R"({"width": "inf"})",
       R"({"ok":true,"code":"async_queued","message":"GIF export queued","planned":{"kind":"exportGif","width":4294967295}})"},
      {"export_gif", R"({"width": "nan"})",
       R"({"ok":true,"code":"async_queued","message":"GIF export queued","planned":{"kind":"exportGif"}})"},
      {"export_gif", R"({"width": "-NaN"})",
       R"({"ok":true,"code":"async_queued","message":"GIF export queued","planned":{"kind":"exportGif"}})"},
      // The element is the parameter only, never the selection; times read as
      // seconds or timecodes; fps as read, unclamped.
      {"export_gif", R"({"elementId": "e2", "startTime": "0:01", "endTime": 2.5, "fps": "120"})",
       R"({"ok":true,"code":"async_queued","message":"GIF export queued","planned":{"kind":"exportGif","element_id":"e2","start_time_ticks":1000000,"end_time_ticks":2500000,"fps":120.0}})"},
  };
  testing::expect_answers(testing::command_context(0, "sel"), cases);
}

TEST(ExportActions, StillFramesNeedATargetAndDefaultToThePlayhead) {
  // The three names plan the same kind of action. "1:30" is 90 seconds, hence 90000000 ticks. A
  // time that cannot be read, such as "soon", counts as missing and falls back to the playhead;
  // seek_to, by contrast, refuses the same text.
  const Case with_target[] = {
      {"extract_still_frame", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"extractStillFrame","element_id":"sel","time_ticks":7000000}})"},
      {"export_frame", R"({"time": "1:30", "elementId": "e3"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"extractStillFrame","element_id":"e3","time_ticks":90000000}})"},
      {"export_still_frame", R"({"time": "soon"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"extractStillFrame","element_id":"sel","time_ticks":7000000}})"},
  };
  testing::expect_answers(testing::command_context(7'000'000, "sel"), with_target);
  // The playhead supplies a time but not a target. With neither an elementId nor a selection the
  // answer is the refusal, so the element has to be settled before a frame is planned.
  const Case without_target[] = {{"extract_still_frame", "{}", kNoElement}};
  testing::expect_answers(testing::command_context(7'000'000), without_target);
  const DispatchContext context = testing::command_context(0, "sel");
  for (std::string_view name : {"export", "Export_video", "render_export"}) {
    // The handler is called directly because an empty result means that it declines the name,
    // which the dispatcher's answer would not show. The names miss the export_ prefix in three
    // ways: no underscore, a capital letter, and the word at the end.
    EXPECT_EQ(handle_export_action(name, context, {}), std::nullopt) << name;
  }
}

TEST(ColorActions, AdjustmentsMoveTheirChannel) {
  // Two numbers appear in each adjustment: "value" is the amount after normalising, and
  // color_adjustments holds what the channel is moved by. An input of 50 is taken as a percentage
  // and becomes 0.5, whereas 2.5 stays as it is. Controls without a channel of their own borrow
  // one with a factor: exposure 1 moves brightness by 0.35, shadows 1 moves it by -0.5, and
  // temperature -1 moves saturation by -0.4. Names match whole, so midtone is planned and midtones
  // is refused.
  const Case cases[] = {
      {"adjust_contrast", R"({"value": 50})",
       R"({"ok":true,"code":"ok","planned":{"kind":"adjustColor","element_id":"sel","adjustment":"contrast","value":0.5,"color_adjustments":[{"channel":"contrast","value":0.5}]}})"},
      {"adjust_contrast", R"({"value": 2.5})",
       R"({"ok":true,"code":"ok","planned":{"kind":"adjustColor","element_id":"sel","adjustment":"contrast","value":2.5,"color_adjustments":[{"channel":"contrast","value":2.5}]}})"},
      {"adjust_exposure", R"({"value": 1})",
       R"({"ok":true,"code":"ok","planned":{"kind":"adjustColor","element_id":"sel","adjustment":"exposure","value":1.0,"color_adjustments":[{"channel":"brightness","value":0.35}]}})"},
      {"adjust_shadows", R"({"value": 1})",
       R"({"ok":true,"code":"ok","planned":{"kind":"adjustColor","element_id":"sel","adjustment":"shadows","value":1.0,"color_adjustments":[{"channel":"brightness","value":-0.5}]}})"},
      {"adjust_temperature", R"({"amount": "-1"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"adjustColor","element_id":"sel","adjustment":"temperature","value":-1.0,"color_adjustments":[{"channel":"saturation","value":-0.4}]}})"},
      {"adjust_midtone", R"({"value": 1})",
       R"({"ok":true,"code":"ok","planned":{"kind":"adjustColor","element_id":"sel","adjustment":"midtone","value":1.0,"color_adjustments":[{"channel":"contrast","value":0.3}]}})"},
      {"adjust_auto_levels", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"autoColorGrade","element_id":"sel","mode":"auto_levels"}})"},
      {"auto_white_balance", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"autoColorGrade","element_id":"sel","mode":"auto_white_balance"}})"},
      {"adjust_midtones", "{}",
       R"({"ok":false,"code":"unsupported","message":"adjust_midtones has no engine mechanism in this environment"})"},
      {"adjust_", "{}",
       R"({"ok":false,"code":"unsupported","message":"adjust_ has no engine mechanism in this environment"})"},
      {"adjust_sat_vs_sat", "{}",
       R"({"ok":false,"code":"unsupported","message":"adjust_sat_vs_sat is not implemented: no renderer shader exists for this curve domain"})"},
  };
  testing::expect_answers(testing::command_context(0, "sel"), cases);
  // Both names are refused as unsupported when an element is selected. Without one the missing
  // selection is reported instead, so the target check has to come before the check of the name.
  const Case without_target[] = {{"adjust_sat_vs_sat", "{}", kNoElement}, {"adjust_unknown", "{}", kNoElement}};
  testing::expect_answers(testing::command_context(), without_target);
  const DispatchContext context = testing::command_context(0, "sel");
  for (std::string_view name : {"adjust", "auto_levels", "Adjust_contrast"}) {
    // Declined names give an empty result, not a refusal. The bare auto_levels is declined
    // although adjust_auto_levels plans a grade with that mode, while auto_white_balance is
    // accepted without the adjust_ prefix.
    EXPECT_EQ(handle_color_action(name, context, {}), std::nullopt) << name;
  }
}

// A grade turns the action's value into curve points or scales, and explicit parameters replace or
// join the computed ones. The expected params have their keys in alphabetical order, whatever the
// order in the request, and a new case has to be written that way too.
TEST(ColorActions, GradesComputeTheirParameters) {
  // For RGB curves the inner points move by 0.15 times the value: 1 gives 0.25-0.15=0.1 and
  // 0.75+0.15=0.9, and -100 is read as -1 and gives 0.4 and 0.6. Blank text and empty arrays count
  // as absent, so a blank master gives way to points. Hue curves repeat the value at 0, 0.5 and 1,
  // limited to 1 when 3 is asked for. For the HSL master a hue of 0.5 is a fraction of 180 and
  // gives 90, while 30 is kept as degrees and 400 stops at 180.
  const Case cases[] = {
      {"adjust_curves_rgb", R"({"value": 1})",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyColorGrade","element_id":"sel","grade_type":"curves-rgb","params":{"master":"0,0,0.25,0.1,0.75,0.9,1,1"}}})"},
      {"adjust_curves_rgb", R"({"value": -100, "redPoints": "0,0,1,1", "green": "  ", "blue": [], "intensity": 4})",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyColorGrade","element_id":"sel","grade_type":"curves-rgb","params":{"intensity":1.0,"master":"0,0,0.25,0.4,0.75,0.6,1,1","red":"0,0,1,1"}}})"},
      {"adjust_curves_rgb", R"({"points": [0, 0, 1, 1], "master": " "})",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyColorGrade","element_id":"sel","grade_type":"curves-rgb","params":{"master":[0,0,1,1]}}})"},
      {"adjust_hue_vs_sat", R"({"value": 0.2})",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyColorGrade","element_id":"sel","grade_type":"hue-curves","params":{"hueVsSat":"0,0.2,0.5,0.2,1,0.2"}}})"},
      {"adjust_hue_vs_luma", R"({"value": 3})",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyColorGrade","element_id":"sel","grade_type":"hue-curves","params":{"hueVsLuma":"0,1,0.5,1,1,1"}}})"},
      {"adjust_hue_vs_hue", R"({"value": -50})",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyColorGrade","element_id":"sel","grade_type":"hue-curves","params":{"hueVsHue":"0,-0.5,0.5,-0.5,1,-0.5"}}})"},
      // Another parameter makes the action's value 0.15: satScale 1.15.
      {"adjust_hsl_master", R"({"hue": 0.5})",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyColorGrade","element_id":"sel","grade_type":"hsl-secondary","params":{"hueShift":90.0,"hueWidth":360.0,"lumScale":1.0,"satScale":1.15}}})"},
      {"adjust_hsl_master", R"({"hue": 400, "saturation": 5, "lightness": -0.5})",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyColorGrade","element_id":"sel","grade_type":"hsl-secondary","params":{"hueShift":180.0,"hueWidth":360.0,"lumScale":0.5,"satScale":3.0}}})"},
      {"adjust_hsl_master", R"({"hue": 30})",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyColorGrade","element_id":"sel","grade_type":"hsl-secondary","params":{"hueShift":30.0,"hueWidth":360.0,"lumScale":1.0,"satScale":1.15}}})"},
      {"adjust_color_wheels", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyColorGrade","element_id":"sel","grade_type":"lift-gamma-gain","params":{"gain":1.0,"gamma":1.0,"lift":0.0}}})"},
      {"adjust_color_wheels", R"({"shadows": -4, "midtones": 1, "highlights": 0.5})",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyColorGrade","element_id":"sel","grade_type":"lift-gamma-gain","params":{"gain":1.25,"gamma":2.0,"lift":-0.5}}})"},
      {"adjust_lift_gamma_gain", R"({"lift": 2, "gamma": -1, "gain": 0.5, "liftR": 3, "gammaB": -0.5, "gainG": 2})",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyColorGrade","element_id":"sel","grade_type":"lift-gamma-gain","params":{"gain":1.5,"gainG":3.0,"gamma":0.5,"gammaB":0.5,"lift":1.0,"liftR":3.0}}})"},
  };
  // The wheel names and the lift, gamma and gain names reach the same fields but scale
  // differently: highlights 0.5 gives a gain of 1.25, whereas gain 0.5 gives 1.5. Gamma and gain
  // start from 1 and lift from 0, as the case with empty parameters shows. The overall lift of 2
  // is limited to 1.0, while the per-channel liftR of 3 passes through as 3.0.
  testing::expect_answers(testing::command_context(0, "sel"), cases);
}

// Curve points are text separated by commas. If a number were printed with the locale's decimal
// comma, 0.2 would turn into "0,2" and read as two entries, so the formatting must not depend on
// LC_NUMERIC.
TEST(ColorActions, CurveTextIgnoresACommaDecimalLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Called with a null locale, setlocale only reports the current one, and a later call may
  // overwrite the string it returns. The name is therefore copied before the locale is changed.
  const std::string saved = previous != nullptr ? previous : "C";
  // The French locale is tried only if the German one cannot be set. A failed setlocale leaves the
  // locale as it was, so the skip needs no restoring.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr) {
    GTEST_SKIP() << "no comma-decimal locale installed";
  }
  const std::string got = testing::answer("adjust_hue_vs_sat", R"({"value": 0.2})", testing::command_context(0, "sel"));
  // The locale belongs to the whole process. It is put back as soon as the answer has been
  // captured, so that the check below and the tests that follow run under the previous one.
  std::setlocale(LC_NUMERIC, saved.c_str());
  // The expected text is the same as for this request in GradesComputeTheirParameters; a
  // difference between the two results can then come only from the locale.
  EXPECT_EQ(
      got,
      R"({"ok":true,"code":"ok","planned":{"kind":"applyColorGrade","element_id":"sel","grade_type":"hue-curves","params":{"hueVsSat":"0,0.2,0.5,0.2,1,0.2"}}})");
}

}  // namespace
}  // namespace zelvane::agent_dispatch

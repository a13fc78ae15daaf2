// The planned-action writer: every kind with its optional members absent and
// present, the null-versus-left-out rules, numbers and the carried command.
#include "zelvane/agent_dispatch/planned_action.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "zelvane/agent_dispatch/dispatch_records.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::agent_dispatch {
namespace {

using namespace planned;
using project_model::JsonValue;

ParamMap params(std::initializer_list<std::pair<const char*, JsonValue>> entries) {
  ParamMap map;
  for (const auto& [key, value] : entries) map.emplace(key, value);
  return map;
}

project_model::EditorCommand split_command() {
  project_model::SplitElementsParams split;
  split.elements = {{"t1", "e1"}};
  split.split_time = 5;
  return {split};
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct WriteCase {
  PlannedAction action;
  std::string json;
};

std::vector<WriteCase> write_cases() {
  using project_model::SpeedRampPoint;
  return {
      {HistoryUndo{}, R"({"kind":"historyUndo"})"},
      {HistoryRedo{}, R"({"kind":"historyRedo"})"},
      {SeekPlayback{-5}, R"({"kind":"seekPlayback","time_ticks":-5})"},
      {TrimClip{"e", 1, 2}, R"({"kind":"trimClip","element_id":"e","in_point_ticks":1,"out_point_ticks":2})"},
      {DuplicateElement{"e"}, R"({"kind":"duplicateElement","element_id":"e"})"},
      {DeleteElement{"e", {}}, R"({"kind":"deleteElement","element_id":"e","track_id":null})"},
      {DeleteElement{"e", "t"}, R"({"kind":"deleteElement","element_id":"e","track_id":"t"})"},
      {SplitClip{"e", {}, 7}, R"({"kind":"splitClip","element_id":"e","track_id":null,"split_time_ticks":7})"},
      {ChangeSpeed{"e", {}}, R"({"kind":"changeSpeed","element_id":"e","speed":null})"},
      {ChangeSpeed{"e", 2.0}, R"({"kind":"changeSpeed","element_id":"e","speed":2.0})"},
      {ChangeSpeed{"e", kInf}, R"({"kind":"changeSpeed","element_id":"e","speed":null})"},
      {ReverseClip{"e"}, R"({"kind":"reverseClip","element_id":"e"})"},
      {FadeClip{"e", {}, 10, FadeDirection::Out},
       R"({"kind":"fadeClip","element_id":"e","track_id":null,"duration_ticks":10,"direction":"out"})"},
      {FadeClip{"e", "t", 0, FadeDirection::In},
       R"({"kind":"fadeClip","element_id":"e","track_id":"t","duration_ticks":0,"direction":"in"})"},
      {SetVolume{"e", kNaN}, R"({"kind":"setVolume","element_id":"e","volume":null})"},
      {SetVolume{"e", 0.35}, R"({"kind":"setVolume","element_id":"e","volume":0.35})"},
      {MoveElement{"e", {}, {}, {}},
       R"({"kind":"moveElement","element_id":"e","source_track_id":null,"new_start_time_ticks":null,"target_track_id":null})"},
      {MoveElement{"e", "a", 3, "b"},
       R"({"kind":"moveElement","element_id":"e","source_track_id":"a","new_start_time_ticks":3,"target_track_id":"b"})"},
      {LoopClip{"e", {}}, R"({"kind":"loopClip","element_id":"e","track_id":null})"},
      {PlaybackToggle{}, R"({"kind":"playbackToggle"})"},
      {PlaybackStop{}, R"({"kind":"playbackStop"})"},
      {StepFrame{StepDirection::Prev, 24.0}, R"({"kind":"stepFrame","direction":"prev","frame_rate":24.0})"},
      {StepFrame{StepDirection::Next, 29.97}, R"({"kind":"stepFrame","direction":"next","frame_rate":29.97})"},
      {AddMarker{1, "m", {}, {}, {}}, R"({"kind":"addMarker","time_ticks":1,"label":"m"})"},
      {AddMarker{1, "m", "red", "n", 2},
       R"({"kind":"addMarker","time_ticks":1,"label":"m","color":"red","note":"n","duration_ticks":2})"},
      {SelectElement{"e", "t"}, R"({"kind":"selectElement","element_id":"e","track_id":"t"})"},
      {planned::EditorCommand{split_command()},
       R"({"kind":"editorCommand","type":"splitElements","payload":{"elements":[{"trackId":"t1","elementId":"e1"}],"splitTime":5,"retainSide":"both"}})"},
      {AdjustColor{"e", "brightness", 3.0, {}},
       R"({"kind":"adjustColor","element_id":"e","adjustment":"brightness","value":3.0})"},
      {AdjustColor{"e", "rgb", 0.0, {{"red", 0.5}, {"blue", kNaN}}},
       R"({"kind":"adjustColor","element_id":"e","adjustment":"rgb","value":0.0,"color_adjustments":[{"channel":"red","value":0.5},{"channel":"blue","value":null}]})"},
      {ApplyColorGrade{"e", "teal", {}}, R"({"kind":"applyColorGrade","element_id":"e","grade_type":"teal"})"},
      {ApplyColorGrade{"e", "teal", params({{"b", 1.5}, {"a", "x"}})},
       R"({"kind":"applyColorGrade","element_id":"e","grade_type":"teal","params":{"a":"x","b":1.5}})"},
      {AutoColorGrade{"e", "auto", {}}, R"({"kind":"autoColorGrade","element_id":"e","mode":"auto"})"},
      {AutoColorGrade{"e", "color_match", "r"},
       R"({"kind":"autoColorGrade","element_id":"e","mode":"color_match","reference_element_id":"r"})"},
      {ApplyAudioEffect{"e", "eq", 0.15},
       R"({"kind":"applyAudioEffect","element_id":"e","effect":"eq","intensity":0.15})"},
      {ApplyTransition{"e", "cross-dissolve", 1.0, "apply_transition"},
       R"({"kind":"applyTransition","element_id":"e","transition_type":"cross-dissolve","duration_seconds":1.0,"action_type":"apply_transition"})"},
      {ApplyEffect{"e", {}, "blur", false, {}},
       R"({"kind":"applyEffect","element_id":"e","effect_type":"blur","is_filter":false})"},
      {ApplyEffect{"e", "t", "look", true, "warm"},
       R"({"kind":"applyEffect","element_id":"e","track_id":"t","effect_type":"look","is_filter":true,"filter":"warm"})"},
      {ExportVideo{}, R"({"kind":"exportVideo"})"},
      {ExportVideo{"1080p", "h264", "high", "mp4", "youtube"},
       R"({"kind":"exportVideo","resolution":"1080p","codec":"h264","quality":"high","format":"mp4","platform":"youtube"})"},
      {ExportGif{}, R"({"kind":"exportGif"})"},
      {ExportGif{"e", 1, 2, 480u, 12.0},
       R"({"kind":"exportGif","element_id":"e","start_time_ticks":1,"end_time_ticks":2,"width":480,"fps":12.0})"},
      {ExtractStillFrame{"e", 9}, R"({"kind":"extractStillFrame","element_id":"e","time_ticks":9})"},
      {SetCompositing{"set_resolution", {}, {}}, R"({"kind":"setCompositing","action_type":"set_resolution"})"},
      {SetCompositing{"set_crop", "e", params({{"x", 0.0}})},
       R"({"kind":"setCompositing","action_type":"set_crop","element_id":"e","params":{"x":0.0}})"},
      {SetMasterVolume{3.0}, R"({"kind":"setMasterVolume","volume":3.0})"},
      {CloseGap{"t"}, R"({"kind":"closeGap","track_id":"t"})"},
      {SlipClip{"e", "t", -4}, R"({"kind":"slipClip","element_id":"e","track_id":"t","offset_ticks":-4})"},
      {RollEdit{"e", "t", 4}, R"({"kind":"rollEdit","element_id":"e","track_id":"t","offset_ticks":4})"},
      {SetSpeedCurve{"e", "t", 2.0, {}, {}, {}},
       R"({"kind":"setSpeedCurve","element_id":"e","track_id":"t","rate":2.0})"},
      {SetSpeedCurve{"e", "t", {}, "ease", std::vector<SpeedRampPoint>{}, false},
       R"({"kind":"setSpeedCurve","element_id":"e","track_id":"t","speed_curve":"ease","speed_ramp":[],"maintain_pitch":false})"},
      {SetSpeedCurve{
           "e", "t", {}, {}, std::vector<SpeedRampPoint>{{0.0, kInf, {}}, {1.0, 2.0, {{0.1, 0.2, kNaN, 1.0}}}}, {}},
       R"({"kind":"setSpeedCurve","element_id":"e","track_id":"t","speed_ramp":[{"time":0.0,"speed":null},{"time":1.0,"speed":2.0,"ease":[0.1,0.2,null,1.0]}]})"},
      {ExtendToPlayhead{"e", "t", 8},
       R"({"kind":"extendToPlayhead","element_id":"e","track_id":"t","target_ticks":8})"},
      {RippleTrim{"e", "t", TrimSide::Start, 8},
       R"({"kind":"rippleTrim","element_id":"e","track_id":"t","side":"start","at_ticks":8})"},
      {RippleTrim{"e", "t", TrimSide::End, 8},
       R"({"kind":"rippleTrim","element_id":"e","track_id":"t","side":"end","at_ticks":8})"},
      {SetTimelineDuration{60}, R"({"kind":"setTimelineDuration","duration_ticks":60})"},
      {TimelinePref{"toggle_snapping", {}, {}},
       R"({"kind":"timelinePref","action_type":"toggle_snapping","element_id":null,"params":{}})"},
      {TimelinePref{"p", "e", params({{"k", true}})},
       R"({"kind":"timelinePref","action_type":"p","element_id":"e","params":{"k":true}})"},
      {ApplyKeyframe{"e", {}, "opacity", 3, {}},
       R"({"kind":"applyKeyframe","element_id":"e","property_path":"opacity","time_ticks":3})"},
      {ApplyKeyframe{"e", "t", "opacity", 3, 0.0},
       R"({"kind":"applyKeyframe","element_id":"e","track_id":"t","property_path":"opacity","time_ticks":3,"value":0.0})"},
      {VideoRepair{"a", "e", {}, "deflicker", {}},
       R"({"kind":"videoRepair","action_type":"a","element_id":"e","effect_name":"deflicker"})"},
      {VideoRepair{"a", "e", "t", "deflicker", params({{"n", nullptr}})},
       R"({"kind":"videoRepair","action_type":"a","element_id":"e","track_id":"t","effect_name":"deflicker","params":{"n":null}})"},
      {ProcessVideo{"a", "e", {}, "sharpen", {}},
       R"({"kind":"processVideo","action_type":"a","element_id":"e","filter_kind":"sharpen"})"},
      {ProcessVideo{"a", "e", "t", "sharpen", params({{"n", 1}})},
       R"({"kind":"processVideo","action_type":"a","element_id":"e","track_id":"t","filter_kind":"sharpen","params":{"n":1}})"},
      {DetachAudio{"e", {}}, R"({"kind":"detachAudio","element_id":"e","track_id":null})"},
      {FreezeFrame{"e", {}, 1, 2},
       R"({"kind":"freezeFrame","element_id":"e","track_id":null,"time_ticks":1,"duration_ticks":2})"},
      {MuteClip{"e", {}, true}, R"({"kind":"muteClip","element_id":"e","track_id":null,"muted":true})"},
      {SoloTrack{"t"}, R"({"kind":"soloTrack","track_id":"t"})"},
      {LockTrack{"t", false}, R"({"kind":"lockTrack","track_id":"t","locked":false})"},
      {TimelineAsync{"a", {}}, R"({"kind":"timelineAsync","action_type":"a","params":{}})"},
      {GenerativeJob{"g", {}}, R"({"kind":"generativeJob","job_type":"g","params":{}})"},
      {LocalAudioJob{"l", params({{"x", "y"}})}, R"({"kind":"localAudioJob","job_type":"l","params":{"x":"y"}})"},
      {StockMediaJob{"s", {}}, R"({"kind":"stockMediaJob","action_type":"s","params":{}})"},
      {AsyncStub{"a", {}, {}}, R"({"kind":"asyncStub","action_type":"a","params":{},"quorvalMeta":{}})"},
  };
}

TEST(PlannedActionWriter, WritesEveryKindInTableOrderWithItsAbsentRules) {
  std::set<std::size_t> kinds;
  for (const auto& c : write_cases()) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(planned_action_to_json_text(c.action), c.json);
    // Every text is JSON that reads back, with "kind" as its first member.
    EXPECT_TRUE(project_model::parse_json_text(c.json).has_value());
    EXPECT_EQ(c.json.rfind(std::string(R"({"kind":")") + std::string(c.action.kind_word()) + "\"", 0), 0u);
    kinds.insert(c.action.kind.index());
  }
  EXPECT_EQ(kinds.size(), kPlannedActionKindCount);
}

TEST(PlannedActionWriter, IgnoresTheLocaleForNumbers) {
  const char* saved = std::setlocale(LC_NUMERIC, nullptr);
  const std::string restore = saved ? saved : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no comma-decimal locale installed";
  const std::string text = planned_action_to_json_text(SetVolume{"e", 0.35});
  std::setlocale(LC_NUMERIC, restore.c_str());
  EXPECT_EQ(text, R"({"kind":"setVolume","element_id":"e","volume":0.35})");
}

struct ResultCase {
  DispatchOutcome outcome;
  std::string json;
};

TEST(DispatchResult, MapsEachOutcomeToItsCodeAndLeavesAbsentMembersOut) {
  const ResultCase cases[] = {
      {planned_outcome(HistoryRedo{}), R"({"ok":true,"code":"ok","planned":{"kind":"historyRedo"}})"},
      {outcome::Planned{PlaybackStop{}, "m"},
       R"({"ok":true,"code":"ok","message":"m","planned":{"kind":"playbackStop"}})"},
      {info_outcome("list_clips: 0 elements on timeline"),
       R"({"ok":true,"code":"ok","message":"list_clips: 0 elements on timeline"})"},
      {outcome::Queued{GenerativeJob{"g", {}}, "g queued"},
       R"({"ok":true,"code":"async_queued","message":"g queued","planned":{"kind":"generativeJob","job_type":"g","params":{}}})"},
      {outcome::Queued{GenerativeJob{"g", {}}, {}},
       R"({"ok":true,"code":"async_queued","planned":{"kind":"generativeJob","job_type":"g","params":{}}})"},
      {no_element_selected(), R"({"ok":false,"code":"missing_selection","message":"No element selected"})"},
      {unsupported("nope \"q\""), R"({"ok":false,"code":"unsupported","message":"nope \"q\""})"},
      {missing_params("x requires y"), R"({"ok":false,"code":"missing_params","message":"x requires y"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const AgentDispatchResult result = outcome_to_dispatch_result(c.outcome);
    std::string out;
    write_dispatch_result(result, out);
    EXPECT_EQ(out, c.json);
    EXPECT_EQ(result.ok, result.code == DispatchCode::Ok || result.code == DispatchCode::AsyncQueued);
  }
}

}  // namespace
}  // namespace zelvane::agent_dispatch

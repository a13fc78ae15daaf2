#include <gtest/gtest.h>

#include "zelvane/desktop/router/command_router.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {
namespace {

JsonValue track(std::string_view id, std::string_view type, JsonValue elements = JsonValue::array()) {
  return JsonValue{{"id", id}, {"type", type}, {"name", id}, {"elements", std::move(elements)}};
}

JsonValue element(std::string_view id, std::string_view type, std::int64_t start, std::int64_t duration) {
  return JsonValue{{"id", id}, {"type", type}, {"startTime", start}, {"duration", duration}};
}

// Overlay: a text track; main: a video track with one clip at 5 s; audio: one track.
// One-element arrays passed or assigned as a JsonValue are spelled JsonValue::array({x}): a bare {x}
// copies x under clang and wraps it in an array under g++.
JsonValue query(JsonValue strategy, JsonValue subject = {{"elementType", "video"}}) {
  JsonValue args = {
      {"tracks",
       {{"overlay", {track("t-text", "text")}},
        {"main", track("t-main", "video", JsonValue::array({element("clip", "video", 5'000'000, 1'000'000)}))},
        {"audio", {track("t-audio", "audio")}}}},
      {"timeSpans", {{{"startTime", 2'000'000}, {"duration", 1'000'000}}}},
      {"strategy", std::move(strategy)}};
  for (auto& [key, value] : subject.items()) args[key] = value;
  return args;
}

std::string answer(const JsonValue& args) {
  CommandRouter router;  // takes no state: works before AppState is registered
  const auto a = router.call("editor_resolve_placement", JsonValue{{"args", args}});
  return a.ok() ? a.text : "rejected: " + a.text;
}

TEST(PlacementCommand, AnswersKindFirstWithTheOutcomesMembers) {
  // The main track, whose start snaps to 0 when no element starts before the span.
  EXPECT_EQ(
      answer(query({{"type", "explicit"}, {"track_id", "t-main"}})),
      R"({"kind":"existingTrack","track_id":"t-main","track_index":1,"track_type":"video","adjusted_start_time":0})");
  // An existing track that is not the main one: no adjusted start.
  EXPECT_EQ(answer(query({{"type", "explicit"}, {"track_id", "t-text"}}, {{"elementType", "text"}})),
            R"({"kind":"existingTrack","track_id":"t-text","track_index":0,"track_type":"text"})");
  // A new track always carries insert_position, null when there is none.
  EXPECT_EQ(answer(query({{"type", "alwaysNew"}, {"position", "default"}}, {{"trackType", "video"}})),
            R"({"kind":"newTrack","insert_index":1,"insert_position":null,"track_type":"video"})");
  // Both spellings of the HTML/CSS kind go to a graphic track (here a new one).
  for (const char* word : {"html-css", "htmlCss"}) {
    const auto text = answer(query({{"type", "firstAvailable"}}, {{"elementType", word}}));
    EXPECT_TRUE(text.find(R"("track_type":"graphic")") != std::string::npos) << word << ": " << text;
  }
  // An unknown vertical drag direction counts as none.
  EXPECT_FALSE(answer(query({{"type", "preferIndex"},
                             {"track_index", 0},
                             {"hover_direction", "above"},
                             {"vertical_drag_direction", "left"}}))
                   .starts_with("rejected"));
}

TEST(PlacementCommand, Rejections) {
  struct Case {
    const char* name;
    JsonValue args;
    std::string text;
  };
  JsonValue no_strategy = query({{"type", "firstAvailable"}});
  no_strategy.erase("strategy");
  JsonValue bad_track = query({{"type", "preferIndex"}, {"track_index", 0}, {"hover_direction", "Above"}});
  bad_track["tracks"]["overlay"][0]["type"] = "subtitle";
  JsonValue bad_element = query({{"type", "explicit"}, {"track_id", "t-main"}});
  bad_element["tracks"]["audio"][0]["elements"] = JsonValue::array({element("a", "clip", 0, 1)});
  JsonValue lower_html = query({{"type", "firstAvailable"}});
  lower_html["tracks"]["main"]["elements"] = JsonValue::array({element("h", "htmlcss", 0, 1)});
  const Case cases[] = {
      {"no args member", JsonValue(), ""},
      {"missing strategy", no_strategy,
       "invalid args `args` for command `editor_resolve_placement`: missing field `strategy`"},
      {"track word first, before the hover direction", bad_track, "unknown track type: subtitle"},
      {"element word anywhere", bad_element, "unknown element type: clip"},
      {"document spelling of html", lower_html, "unknown element type: htmlcss"},
      {"subject spelling", query({{"type", "firstAvailable"}}, {{"elementType", "htmlcss"}}),
       "unknown element type: htmlcss"},
      {"hover direction is case-sensitive",
       query({{"type", "preferIndex"}, {"track_index", 0}, {"hover_direction", "Above"}}),
       "invalid hover direction: Above"},
      {"always-new position", query({{"type", "alwaysNew"}, {"position", "lowest"}}),
       "invalid always-new position: lowest"},
      {"explicit id not held", query({{"type", "explicit"}, {"track_id", "nope"}}), "no compatible placement"},
      {"explicit track of another kind", query({{"type", "explicit"}, {"track_id", "t-audio"}}),
       "no compatible placement"},
  };
  CommandRouter router;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const JsonValue payload = c.args.is_null() ? JsonValue::object() : JsonValue{{"args", c.args}};
    const auto a = router.call("editor_resolve_placement", payload);
    ASSERT_FALSE(a.ok()) << a.text;
    if (c.args.is_null()) {
      EXPECT_EQ(a.text,
                "invalid args `args` for command `editor_resolve_placement`: command editor_resolve_placement "
                "missing required key args");
    } else {
      EXPECT_EQ(a.text, c.text);
    }
  }
}

}  // namespace
}  // namespace zelvane::desktop

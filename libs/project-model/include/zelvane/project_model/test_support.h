#pragma once
// A small project document for tests and benchmarks: scenes of one size with
// a background, a main track, overlay and audio tracks. A test sets the parts
// it looks at and leaves the rest; without the editor's own fields the
// document holds only what the reader needs. No GoogleTest dependency here.
//
//   JsonValue doc = test::ProjectDoc{.id = "p2", .duration = 0}.build();

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/project_model/json_value.h"

namespace zelvane::project_model::test {

inline JsonValue track_doc(std::string_view type, std::string_view id, std::string_view name,
                           JsonValue elements = JsonValue::array()) {
  return JsonValue{{"type", type}, {"id", id}, {"name", name}, {"elements", std::move(elements)}};
}

inline JsonValue color_background_doc(std::string_view color) { return JsonValue{{"type", "color"}, {"color", color}}; }

struct ProjectDoc {
  std::string id = "p1";
  std::string name = "test";
  std::int64_t duration = 10'000'000;  // metadata.duration, in ticks
  int width = 64;
  int height = 36;
  JsonValue background = color_background_doc("#000000");
  std::vector<std::string> scene_ids = {"s1"};  // every scene holds the tracks below
  std::string current_scene = "s1";
  std::string scene_name = "Scene";
  JsonValue main = track_doc("video", "main", "Main");
  JsonValue overlay = JsonValue::array();
  JsonValue audio = JsonValue::array();  // null: no "audio" member
  // createdAt and updatedAt of the metadata and scenes, "version", "isMain"
  // and "bookmarks", as the editor writes them.
  bool editor_fields = true;

  [[nodiscard]] JsonValue build() const {
    JsonValue tracks{{"main", main}, {"overlay", overlay}};
    if (!audio.is_null()) tracks["audio"] = audio;
    JsonValue scenes = JsonValue::array();
    for (const std::string& scene_id : scene_ids) {
      JsonValue scene{{"id", scene_id}, {"name", scene_name}, {"tracks", tracks}};
      if (editor_fields) {
        scene.update({{"isMain", true}, {"createdAt", ""}, {"updatedAt", ""}, {"bookmarks", JsonValue::array()}});
      }
      scenes.push_back(std::move(scene));
    }
    JsonValue metadata{{"id", id}, {"name", name}, {"duration", duration}};
    if (editor_fields) metadata.update({{"createdAt", ""}, {"updatedAt", ""}});
    JsonValue doc{{"metadata", std::move(metadata)},
                  {"currentSceneId", current_scene},
                  {"settings",
                   {{"fps", {{"numerator", 30}, {"denominator", 1}}},
                    {"canvasSize", {{"width", width}, {"height", height}}},
                    {"background", background}}},
                  {"scenes", std::move(scenes)}};
    if (editor_fields) doc["version"] = 1;
    return doc;
  }
};

}  // namespace zelvane::project_model::test

#pragma once
// A large project for the benchmarks: scenes x tracks x elements, every
// element a copy of the sample project's richest element of its kind (so
// every part appears), with its own id and start time.

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "zelvane/project_model/json_value.h"

namespace zelvane::project_model::bench {

inline JsonValue load_sample() {
  std::ifstream in(std::string(ZELVANE_SAMPLES) + "/sample-project.json", std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  auto value = parse_json_text(ss.str());
  if (!value) throw std::runtime_error(value.error());
  return *value;
}

inline JsonValue generate_project(int scenes, int tracks_per_scene, int elements_per_track) {
  const JsonValue sample = load_sample();
  // The first element met of each kind, which in the sample carries the most parts.
  std::map<std::string, JsonValue> templates;
  auto collect = [&](const JsonValue& track) {
    for (const auto& e : track.at("elements")) templates.try_emplace(e.at("type").get<std::string>(), e);
  };
  for (const auto& scene : sample.at("scenes")) {
    const auto& lanes = scene.at("tracks");
    collect(lanes.at("main"));
    for (const char* lane : {"overlay", "audio", "graphic", "effect"}) {
      if (lanes.contains(lane)) {
        for (const auto& t : lanes.at(lane)) collect(t);
      }
    }
  }
  const char* kinds[] = {"video", "image", "audio", "text", "sticker", "graphic", "htmlcss", "effect"};
  const char* track_kinds[] = {"video", "text", "audio", "graphic", "effect"};

  JsonValue project = sample;
  JsonValue scene_list = JsonValue::array();
  for (int s = 0; s < scenes; ++s) {
    JsonValue scene = sample.at("scenes").at(0);
    scene["id"] = "scene-" + std::to_string(s);
    JsonValue overlay = JsonValue::array();
    JsonValue main;
    for (int t = 0; t < tracks_per_scene; ++t) {
      JsonValue track = {{"type", track_kinds[t % 5]},
                         {"id", "track-" + std::to_string(s) + "-" + std::to_string(t)},
                         {"name", "Track " + std::to_string(t)},
                         {"elements", JsonValue::array()}};
      for (int e = 0; e < elements_per_track; ++e) {
        JsonValue element = templates.at(kinds[(t + e) % 8]);
        element["id"] = "el-" + std::to_string(s) + "-" + std::to_string(t) + "-" + std::to_string(e);
        element["startTime"] = static_cast<std::uint64_t>(e) * 1000000u;
        track["elements"].push_back(std::move(element));
      }
      if (t == 0) {
        main = std::move(track);
      } else {
        overlay.push_back(std::move(track));
      }
    }
    scene["tracks"] = {{"main", std::move(main)}, {"overlay", std::move(overlay)}, {"audio", JsonValue::array()}};
    scene_list.push_back(std::move(scene));
  }
  project["scenes"] = std::move(scene_list);
  return project;
}

}  // namespace zelvane::project_model::bench

// Per-frame cost of the resolver: building a scene's plan, and evaluating every
// active layer of a 50-layer scene with 20 animated parameters each; and a mask
// at 1920x1080 served from the caches against drawn afresh.

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "zelvane/render_resolve/render_resolve.h"

namespace rr = zelvane::render_resolve;
namespace pm = zelvane::project_model;

namespace {

// One second in ticks, so times below read as multiples of a second.
constexpr pm::Ticks kSec = 1'000'000;

// Channel paths, ten for the element itself and ten for effect parameters. The fx0 to fx3 parts
// and the names after `params.` must match the effect ids and JSON keys in make_scene, or a
// channel would have no parameter of that name to drive.
const char* const kAnimated[20] = {"opacity",
                                   "transform.scaleX",
                                   "transform.scaleY",
                                   "transform.positionX",
                                   "transform.positionY",
                                   "transform.rotate",
                                   "transform.skewX",
                                   "transform.skewY",
                                   "transform.anchorX",
                                   "transform.anchorY",
                                   "effects.fx0.params.intensity",
                                   "effects.fx0.params.amount",
                                   "effects.fx1.params.brightness",
                                   "effects.fx2.params.intensity",
                                   "effects.fx2.params.spread",
                                   "effects.fx3.params.angle",
                                   "effects.fx3.params.extra",
                                   "effects.fx1.params.extra",
                                   "effects.fx0.params.extra2",
                                   "effects.fx2.params.extra"};

// Makes four keys at 0, 3, 6 and 9 seconds whose values alternate, so the value changes across
// every segment. With 0.2 and 1.0 the keys hold 0.2, 1.0, 0.2, 1.0.
pm::ScalarChannel channel(double from, double to, const char* segment) {
  pm::ScalarChannel c;
  for (int k = 0; k < 4; ++k) {
    pm::ScalarAnimationKey key;
    key.time = k * 3 * kSec;
    key.value = k % 2 == 0 ? from : to;
    key.segment_to_next = segment;
    c.keys.push_back(key);
  }
  return c;
}

pm::EffectInstance effect(std::string id, std::string type, const char* json) {
  pm::EffectInstance e;
  e.id = std::move(id);
  e.type = std::move(type);
  // Held in a local so that the value outlives the loop that walks its items.
  const pm::JsonValue parsed = pm::JsonValue::parse(json);
  for (const auto& [k, v] : parsed.items()) e.params.emplace(k, pm::JsonBox(v));
  return e;
}

// by_id points at elements stored inside project, so the tracks must not be changed once it is
// filled. A copy of this struct would still point into the project it was copied from.
struct Scene {
  pm::Project project;
  pm::JsonValue document;
  std::unordered_map<std::string, const pm::TimelineElement*> by_id;
};

// Builds 5 tracks of 10 video elements, 50 in all, each with 20 animated channels, four effects
// and a crossfade entry in the JSON document. The benchmarks call it outside their timed loops.
Scene make_scene() {
  Scene s;
  pm::Scene scene;
  scene.id = "scene";
  pm::JsonValue doc_elements = pm::JsonValue::array();
  for (int track = 0; track < 5; ++track) {
    pm::Track t;
    t.type = pm::TrackType::Video;
    t.id = "track" + std::to_string(track);
    for (int i = 0; i < 10; ++i) {
      pm::VisualElement v;
      v.id = "el" + std::to_string(track) + "_" + std::to_string(i);
      v.start_time = i * kSec;
      // Starts are one second apart and each element lasts 20 seconds, so element 0 covers 0 to 20
      // and element 9 covers 9 to 29. All 50 therefore overlap between 9 and 20 seconds, the span
      // the frame benchmarks stay inside.
      v.duration = 20 * kSec;
      v.media_id = "media" + std::to_string(i);
      v.params.emplace("opacity", pm::JsonBox(pm::JsonValue(0.9)));
      v.params.emplace("blendMode", pm::JsonBox(pm::JsonValue("screen")));
      pm::ElementAnimations anims;
      // Every third channel is bezier, giving 7 bezier and 13 linear per element, so both kinds of
      // segment are evaluated.
      for (int c = 0; c < 20; ++c) anims[kAnimated[c]] = channel(0.2, 1.0, c % 3 == 0 ? "bezier" : "linear");
      v.animations = std::move(anims);
      v.effects = std::vector{effect("fx0", "film-grain", R"({"intensity":0.5,"amount":0.2,"extra2":1})"),
                              effect("fx1", "brightness", R"({"brightness":1.1,"extra":2})"),
                              effect("fx2", "vignette", R"({"intensity":1,"spread":0.4,"extra":0})"),
                              effect("fx3", "hue-rotate", R"({"angle":30,"extra":3})")};
      // Must come before the element is moved into the track, since it still reads v.id.
      doc_elements.push_back(
          {{"id", v.id}, {"transitions", pm::JsonValue::parse(R"([{"type":"crossfade","duration":0.5}])")}});
      t.elements.push_back(pm::TimelineElement{pm::ElementType::Video, std::move(v)});
    }
    if (track == 0) {
      scene.tracks.main = std::move(t);
    } else {
      scene.tracks.overlay.push_back(std::move(t));
    }
  }
  s.project.scenes.push_back(std::move(scene));
  s.project.settings.canvas_size = {1920, 1080};
  s.project.settings.background.value = pm::Background::Color{"#000000"};
  // The document lists the ids of all 50 elements under `main`, whichever track holds them in the
  // project.
  s.document = {{"scenes", pm::JsonValue::array({{{"tracks", {{"main", {{"elements", doc_elements}}}}}}})}};
  // Pointers are taken only now, when the element lists have stopped growing; an address taken
  // during the push_back calls could go stale when a list reallocates.
  auto index = [&](const pm::Track& t) {
    for (const auto& e : t.elements) s.by_id.emplace(e.id(), &e);
  };
  index(s.project.scenes[0].tracks.main);
  for (const auto& t : s.project.scenes[0].tracks.overlay) index(t);
  return s;
}

// Scene building stays outside the loop, so only the plan is timed. DoNotOptimize keeps the
// compiler from dropping a result that nothing reads.
void BM_ResolvePlan(benchmark::State& state) {
  const Scene s = make_scene();
  for (auto _ : state) {
    auto plan = rr::resolve_frame_layers(s.project, "scene");
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(BM_ResolvePlan);

// Calls DoNotOptimize once per argument through a comma fold. Arguments must be named variables;
// for const ones T is deduced as const, so they bind too.
template <class... T>
void keep(T&... values) {
  (benchmark::DoNotOptimize(values), ...);
}

// One frame: every active layer's placement, opacity, blend mode, effect passes
// and transitions. The plan, the scene's transition sources and each layer's
// evaluator are built once per project revision by the caller.
void BM_EvaluateFrame(benchmark::State& state) {
  const Scene s = make_scene();
  const auto plan = rr::resolve_frame_layers(s.project, "scene").value();
  const rr::SceneTransitions scene_transitions(s.project, s.document, "scene");
  // One entry per plan layer, at the same index. A null element marks a layer that is not media,
  // which the timed loop skips. The element pointer leads into s, which lives until the benchmark
  // returns.
  struct Layer {
    const pm::VisualElement* element = nullptr;
    rr::ElementEvaluator evaluator;
  };
  std::vector<Layer> prepared(plan.layers.size());
  for (std::size_t i = 0; i < plan.layers.size(); ++i) {
    const auto* media = std::get_if<rr::plan_layer::Media>(&plan.layers[i]);
    if (media == nullptr) continue;
    const auto& v = std::get<pm::VisualElement>(s.by_id.at(media->element_id)->body);
    prepared[i] = {
        &v, rr::ElementEvaluator(v.params, v.animations ? &*v.animations : nullptr, v.effects ? &*v.effects : nullptr)};
  }
  // At 10 seconds the last element of each track has already started, so the first frame has all
  // 50 active.
  pm::Ticks instant = 10 * kSec;
  std::size_t layers = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < plan.layers.size(); ++i) {
      const Layer& layer = prepared[i];
      if (layer.element == nullptr || !rr::plan_layer_active(plan.layers[i], instant)) continue;
      const pm::VisualElement& v = *layer.element;
      const pm::Ticks t = rr::local_time(instant, v.start_time);
      auto placement = rr::fit_layer_transform(1920, 1080, 1920, 1080, layer.evaluator.transform(t));
      const float opacity = layer.evaluator.opacity(t);
      const auto blend = layer.evaluator.blend_mode();
      auto effects = layer.evaluator.effect_passes(t, v.duration, 1920, 1080);
      auto transitions = scene_transitions.active(v.id, t, v.duration, instant);
      keep(placement, opacity, blend, effects, transitions);
      // Counts the layers that were really evaluated, so the reported average shows whether frames
      // carried the intended load of 50.
      ++layers;
    }
    // Steps about a thirtieth of a second. Going back to 10 seconds once past 19 keeps every frame
    // before element 0 ends at 20, so the load stays even however many iterations run.
    instant += 33'333;
    if (instant > 19 * kSec) instant = 10 * kSec;
  }
  state.counters["layers_per_frame"] = benchmark::Counter(static_cast<double>(layers) / state.iterations());
}
BENCHMARK(BM_EvaluateFrame)->Unit(benchmark::kMicrosecond);

// The same frame through the functions that look every parameter and channel
// up by name at each call.
void BM_EvaluateFrameByName(benchmark::State& state) {
  const Scene s = make_scene();
  const auto plan = rr::resolve_frame_layers(s.project, "scene").value();
  const rr::SceneTransitions scene_transitions(s.project, s.document, "scene");
  pm::Ticks instant = 10 * kSec;
  for (auto _ : state) {
    // Nothing is prepared per layer here: the element lookup by id, the parameters and the
    // channels are all paid for in each frame. The scene, the instants and the calls for placement
    // and transitions match BM_EvaluateFrame, so the two times can be compared.
    for (const auto& layer : plan.layers) {
      const auto* media = std::get_if<rr::plan_layer::Media>(&layer);
      if (media == nullptr || !rr::plan_layer_active(layer, instant)) continue;
      const pm::TimelineElement& e = *s.by_id.at(media->element_id);
      const auto& v = std::get<pm::VisualElement>(e.body);
      const pm::Ticks t = rr::local_time(instant, v.start_time);
      const auto* anims = v.animations ? &*v.animations : nullptr;
      const auto transform = rr::resolve_transform(v.params, anims, t);
      auto placement = rr::fit_layer_transform(1920, 1080, 1920, 1080, transform);
      const float opacity = rr::element_opacity(v.params, anims, t);
      const auto blend = rr::blend_mode_index(v.params);
      auto effects = rr::element_effect_passes(v.effects ? &*v.effects : nullptr, anims, t, v.duration, 1920, 1080);
      auto transitions = scene_transitions.active(v.id, t, v.duration, instant);
      keep(placement, opacity, blend, effects, transitions);
    }
    instant += 33'333;
    if (instant > 19 * kSec) instant = 10 * kSec;
  }
}
BENCHMARK(BM_EvaluateFrameByName)->Unit(benchmark::kMicrosecond);

// The list is built on the first call and then returned by reference, so later calls inside a
// timed loop do not pay for building it.
const std::vector<pm::ElementMask>& ellipse_mask() {
  static const std::vector<pm::ElementMask> masks = [] {
    pm::ElementMask m;
    m.id = "m";
    m.type = "ellipse";
    m.params.emplace("feather", pm::JsonBox(pm::JsonValue(8)));
    m.params.emplace("rotation", pm::JsonBox(pm::JsonValue(15)));
    return std::vector{m};
  }();
  return masks;
}

// The centre is half of 1920 by 1080, so the layer covers the canvas exactly.
zelvane::render_passes::LayerPlacement full_frame() {
  zelvane::render_passes::LayerPlacement p;
  p.center = {960, 540};
  p.size = {1920, 1080};
  return p;
}

// Clears what earlier benchmarks left, then makes one untimed call to fill the caches. That call
// must take the same arguments as the one in the loop, or the first timed pass would draw the
// mask.
void BM_MaskCacheHit(benchmark::State& state) {
  const pm::ParamMap params;
  rr::clear_mask_caches();
  auto warm = rr::resolve_element_masks("layer", ellipse_mask(), params, full_frame(), 1920, 1080);
  benchmark::DoNotOptimize(warm);
  for (auto _ : state) {
    auto m = rr::resolve_element_masks("layer", ellipse_mask(), params, full_frame(), 1920, 1080);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_MaskCacheHit)->Unit(benchmark::kMicrosecond);

// Clearing inside the loop makes each pass draw the mask again, and the cost of clearing is part
// of the time. Results are in milliseconds while the cache hit reports microseconds, so scale by
// 1000 when comparing.
void BM_MaskCacheMiss(benchmark::State& state) {
  const pm::ParamMap params;
  for (auto _ : state) {
    rr::clear_mask_caches();
    auto m = rr::resolve_element_masks("layer", ellipse_mask(), params, full_frame(), 1920, 1080);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_MaskCacheMiss)->Unit(benchmark::kMillisecond);

}  // namespace

// The resolver over the bundled sample project, read through the project model:
// every scene's plan, and every active layer evaluated at a few instants.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unordered_map>

#include "zelvane/project_model/project_codec.h"
#include "zelvane/render_resolve/element_params.h"
#include "zelvane/render_resolve/media_source.h"
#include "zelvane/render_resolve/render_resolve.h"

namespace zelvane::render_resolve {
namespace {

namespace pm = project_model;

// Keeps the raw JSON beside the typed project because the transition and media source lookups take
// the document as well.
struct Sample {
  pm::JsonValue document;
  pm::Project project;
};

// A file that cannot be opened or parsed gives nullopt, and the callers skip. JSON that parses but
// does not fit the project model also records a failure, so the test is reported as failed even
// though the caller then reaches its skip.
std::optional<Sample> load_sample() {
  std::ifstream in(std::string(ZELVANE_SAMPLES) + "/sample-project.json");
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  auto doc = pm::parse_json_text(text.str());
  if (!doc) return std::nullopt;
  auto project = pm::project_from_value_ref(*doc);
  if (!project) {
    ADD_FAILURE() << project.error();
    return std::nullopt;
  }
  return Sample{std::move(*doc), std::move(*project)};
}

TEST(SampleProject, PlansAndLayers) {
  auto sample = load_sample();
  if (!sample) GTEST_SKIP() << "sample project not readable here";
  const auto& project = sample->project;
  // Maps ids to elements inside `sample`, which must stay alive and unchanged while the map is
  // used. emplace keeps the first entry for an id, so ids need to be unique across all scenes, not
  // just within one.
  std::unordered_map<std::string, const pm::TimelineElement*> by_id;
  for (const auto& scene : project.scenes) {
    for (const auto* track : scene_track_refs(scene)) {
      for (const auto& e : track->elements) by_id.emplace(e.id(), &e);
    }
  }
  for (const auto& scene : project.scenes) {
    SCOPED_TRACE(scene.id);
    auto plan = resolve_frame_layers(project, scene.id);
    ASSERT_TRUE(plan) << plan.error();
    // Built once per scene and reused for every instant; its answers are compared below with the
    // lookup that starts from the project each time.
    const SceneTransitions scene_transitions(project, sample->document, scene.id);
    EXPECT_GE(plan->duration, project.metadata.duration);
    // Samples the plan every 250,000 ticks from 0 and stops before the duration, so a plan of
    // length 0 runs no checks.
    for (Ticks instant = 0; instant < plan->duration; instant += 250'000) {
      for (const auto& layer : plan->layers) {
        if (!plan_layer_active(layer, instant)) continue;
        // The pointer refers to the string inside the plan's layer, so it is valid as long as
        // `plan` is. The explicit return type is needed because std::visit wants the same type
        // from every alternative, and the nullptr branch would otherwise deduce another one.
        const std::string* id = std::visit(
            [](const auto& l) -> const std::string* {
              if constexpr (requires { l.element_id; }) {
                return &l.element_id;
              } else {
                return nullptr;
              }
            },
            layer);
        // Background colours and blur fills belong to no single element, so there is nothing more
        // to evaluate.
        if (id == nullptr) continue;
        const pm::TimelineElement& e = *by_id.at(*id);
        // Animations are read in the element's own time, while the transition calls further down
        // take both this and the scene instant.
        const Ticks t = local_time(instant, e.start_time());
        const auto* anims = e.animations() ? &*e.animations() : nullptr;
        const auto placement = fit_layer_transform(plan->canvas.width, plan->canvas.height, 1920, 1080,
                                                   resolve_transform(e.params(), anims, t));
        EXPECT_GE(placement.size.x, 0.0f);
        const float opacity = element_opacity(e.params(), anims, t);
        EXPECT_FALSE(std::isnan(opacity));
        if (const auto* v = e.get_if<pm::VisualElement>()) {
          auto chains = element_effect_passes(v->effects ? &*v->effects : nullptr, anims, t, v->duration, 640, 360);
          for (const auto& chain : chains) EXPECT_FALSE(chain.empty());
          auto mask = resolve_element_masks(*id, v->masks, v->params, placement, 64, 36);
          if (mask) {
            // Four values per pixel at the requested 64 by 36 size, 9,216 in all. An element
            // without a mask gives no result and is passed over.
            EXPECT_EQ(mask->pixels->size(), 64u * 36u * 4u);
          }
          auto shadow = read_drop_shadow(v->params, v->drop_shadow, plan->canvas.height);
          // Run only to show that it completes for real shadow settings; the result is dropped on
          // purpose.
          if (shadow) {
            (void)build_shadow_layer(*id, placement, std::nullopt, *shadow, plan->canvas.width, plan->canvas.height);
          }
        }
        const auto transitions =
            active_element_transitions(project, sample->document, scene.id, *id, t, e.duration(), instant);
        // The prepared per-scene lookup and the direct one must agree at every sampled instant.
        EXPECT_EQ(scene_transitions.active(*id, t, e.duration(), instant), transitions);
        for (const auto& chain : transitions) {
          ASSERT_EQ(chain.size(), 1u);
          // Both at() and std::get throw if the uniform is missing or is not a single float, which
          // also fails the test. Progress may be 0 but must stay below 1.
          const float p = std::get<float>(chain[0].uniforms.at("u_progress"));
          EXPECT_GE(p, 0.0f);
          EXPECT_LT(p, 1.0f);
          EXPECT_TRUE(canonical_transition_name(chain[0].shader).has_value());
        }
      }
    }
  }
}

// Every source the sample's elements name is one of its "mediaAssets", which
// scripts/make-sample-media makes under samples/media/; every text has words
// where they are read.
TEST(SampleProject, EverySourceIsAMediaAssetAndEveryTextHasContent) {
  auto sample = load_sample();
  if (!sample) GTEST_SKIP() << "sample project not readable here";
  std::size_t sources = 0, texts = 0;
  for (const auto& scene : sample->project.scenes) {
    // Gathers tracks by hand, hidden ones included. The main, overlay and audio lanes are always
    // present, but graphic and effect are optional and must be tested before the second
    // dereference.
    std::vector<const pm::Track*> tracks{&scene.tracks.main};
    for (const auto* lane : {&scene.tracks.overlay, &scene.tracks.audio}) {
      for (const auto& t : *lane) tracks.push_back(&t);
    }
    for (const auto* lane : {&scene.tracks.graphic, &scene.tracks.effect}) {
      if (*lane) {
        for (const auto& t : **lane) tracks.push_back(&t);
      }
    }
    for (const auto* track : tracks) {
      for (const auto& e : track->elements) {
        SCOPED_TRACE(e.id());
        // An element has one body type, so at most one of these lookups matches and none
        // overwrites another. The key stays empty for text, effects and visuals without media,
        // which are then not counted.
        std::optional<std::string> key;
        if (const auto* v = e.get_if<pm::VisualElement>()) key = v->media_id;
        if (const auto* a = e.get_if<pm::AudioElement>()) key = a->media_id;
        if (const auto* s = e.get_if<pm::StickerElement>()) key = s->sticker_id;
        if (const auto* g = e.get_if<pm::GraphicElement>()) key = g->definition_id;
        if (key) {
          // The view points into `key`, which outlives the call below.
          const std::string_view keys[] = {*key};
          const auto path = resolve_media_source(keys, e.params(), {}, sample->document);
          ASSERT_TRUE(path.has_value()) << *key;
          EXPECT_TRUE(path->starts_with("samples/media/")) << *path;
          ++sources;
        }
        if (e.get_if<pm::TextElement>() != nullptr) {
          const JsonValue* content = find_param(e.params(), "content");
          ASSERT_NE(content, nullptr);
          ASSERT_TRUE(content->is_string());
          // Fails for an empty string as well as for one made only of spaces and newlines, since
          // both give npos.
          EXPECT_NE(content->get<std::string>().find_first_not_of(" \n"), std::string::npos);
          ++texts;
        }
      }
    }
  }
  // Counts elements, not distinct files: two elements that share a source add 2. The exact totals
  // also keep the loops from passing without checking anything, and they must be updated when the
  // sample project gains or loses such elements.
  EXPECT_EQ(sources, 7u);
  EXPECT_EQ(texts, 1u);
}

}  // namespace
}  // namespace zelvane::render_resolve

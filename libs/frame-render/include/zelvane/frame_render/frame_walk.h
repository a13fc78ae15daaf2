#pragma once
// The frame layer walk: a scene's FramePlan (frame_plan.h) at one instant
// turned into the compositor's layer list, producing each layer's texture
// through the texture cache on the way (texture_cache.h). Placement, opacity,
// blend mode, effect passes and transitions come from the plan's evaluators.
//
// Entries are walked in plan order (the first is drawn lowest); an entry other
// than a colour background is visible for start <= t < start + duration
// (saturating). Per entry the walk appends layers (an element's drop shadow
// directly beneath it), skips the entry (no element, no path, no file: no
// message), or ends the walk with a message (a decoding failure), dropping the
// layers so far; textures uploaded before a failure stay in the compositor.
//
// What the frame does not show is not produced: a colour background drawn
// before any layer becomes the frame's clear colour (its "over" onto the
// scene's), and with the sources' video_size a video frame is decoded only
// at the end of the walk, once it is known that no layer above is an opaque
// picture over the whole frame (normal mode, full opacity, no work on it);
// the layers such a layer covers are dropped. An opaque frame-sized bottom
// picture drawn as it is becomes the frame's base (compositor.h) instead of a
// layer; a frame that two layers show is uploaded once, under both keys.
// With the renderer's planar_frames, a frame whose layers the compositor can
// draw in planes (composites_in_planes) over an opaque clear colour, and
// whose videos still to decode are all files planes can show, decodes them
// as yuv420p and uploads them as planes (texture_cache.h: store_planes).
// When such a frame's layers are all upright pictures (compositor.h:
// draws_on_host) and the renderer's host_planes is set, the frame is drawn on
// the host instead: it carries its videos' planes and the host copies of its
// other pictures (texture_cache.h: host_copy), and nothing is uploaded.
//
// Texture keys: "color-background:" + colour text, "blur-background:" + asset
// + ":" + W + "x" + H, "media:" + element id (+ ":diff-reference" for a
// difference key's clean plate), "text:", "sticker:", "graphic:", "htmlcss:"
// + element id; masks take the layer's key + ":mask" (":effect:" + id for an
// adjustment layer's base key "effect:" + id).
//
// Times are ticks; a video's source time becomes seconds only when a frame is
// decoded. Runs on the renderer's thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/compositor/compositor.h"
#include "zelvane/frame_render/frame_plan.h"
#include "zelvane/frame_render/frame_renderer.h"
#include "zelvane/render_resolve/render_plan.h"

namespace zelvane::frame_render {

// What every entry of one frame is resolved against: the plan and what it
// was built from, the instant and the media paths.
struct FrameInputs {
  const FramePlan& plan;  // its project, document (mediaAssets, transitions) and scene
  Ticks time = 0;
  const project_model::MediaPathMap& media_paths;
};

// The walk's result: the compositor's frame (layers, background, size).
using WalkResult = compositor::CompositorFrame;

// The plan's scene at `time`. Fails with "frame size WxH exceeds the GPU limit
// of N" before anything is produced when a side of the output is above the
// GPU's largest texture.
[[nodiscard]] std::expected<WalkResult, std::string> walk_frame_layers(FrameRenderer& renderer, const FramePlan& plan,
                                                                       Ticks time,
                                                                       const project_model::MediaPathMap& media_paths,
                                                                       std::optional<OutputSize> size);

// Starts the decoders of the video clips that are hidden at `now` and shown
// at `ahead` (a later frame time), at the source time of their start, so
// that their first frame is decoded before it is drawn.
void prepare_upcoming_videos(FrameRenderer& renderer, const FramePlan& plan, Ticks now, Ticks ahead,
                             const project_model::MediaPathMap& media_paths);
// The same with a renderer's sources and planar choice, without its context.
void prepare_upcoming_videos(const LayerSources& sources, bool planar_frames, const FramePlan& plan, Ticks now,
                             Ticks ahead, const project_model::MediaPathMap& media_paths);

// Rasterises into `shared` the texts shown at `time` in a frame `frame_height`
// high, ahead of the renderers that will draw them.
void rasterise_texts_at(SharedRasters& shared, const LayerSources& sources, const FramePlan& plan, Ticks time,
                        std::uint32_t frame_height);

// The media paths entry of the id, else the "localPath" text of the first
// "mediaAssets" object of the document with that "id" (entries without a text
// "localPath" are passed over).
[[nodiscard]] std::optional<std::string> lookup_asset_path(std::string_view asset_id,
                                                           const project_model::JsonValue& document,
                                                           const project_model::MediaPathMap& media_paths);

// The source time a video element shows `clip_time` after its start: its
// freeze time when it has one; else trimStart + the offset that the retime
// maps the clip time to within the span the clip consumes
// (source_duration_for_clip), taken from the end of the span when the element
// is reversed (isReversed, or "[reversed]" in its name) and the span is
// positive. Saturating.
[[nodiscard]] Ticks video_source_time(const project_model::VisualElement& element, Ticks clip_time);

// Appends the shadow layer (when the shadow is visible) and then the layer.
void push_layer_with_shadow(std::vector<compositor::FrameLayer>& layers, render_passes::CompositorLayer layer,
                            const std::optional<project_model::DropShadow>& shadow, std::uint32_t width,
                            std::uint32_t height);

// The 1 x 1 texture of a colour: each channel x 255, rounded half away from
// zero, clamped to 0..255.
[[nodiscard]] std::array<std::uint8_t, 4> one_pixel_color(float r, float g, float b, float a) noexcept;

// The element of `kind` (video and image both match a visual kind) with the
// id: every scene in order, in each the overlay tracks, the main track and, for
// effect elements, the effect tracks.
[[nodiscard]] const project_model::TimelineElement* find_plan_element(const project_model::Project& project,
                                                                      std::string_view element_id,
                                                                      project_model::ElementType kind);

}  // namespace zelvane::frame_render

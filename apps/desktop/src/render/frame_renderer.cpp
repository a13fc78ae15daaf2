/*
 * Renders project frames on the GPU for preview and export. A project and scene become a
 * FramePlan, the plan is walked into layers for one instant, and the layers are composited and
 * read back as pixels. A preview hashes the walked frame first and skips drawing when the hash
 * matches the previous one. render_frame_blocking runs this on the shared RenderState, which
 * init_render_state must have created, and holds its lock until the reply is built.
 */
#include "zelvane/desktop/render/frame_renderer.h"

#include <atomic>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "zelvane/desktop/app_state.h"
#include "zelvane/desktop/render/frame_background.h"
#include "zelvane/desktop/render/frame_walk.h"
#include "zelvane/desktop/render/htmlcss_raster.h"
#include "zelvane/desktop/render/image_source.h"
#include "zelvane/desktop/render/plan_hash.h"
#include "zelvane/desktop/render/texture_cache.h"
#include "zelvane/media_decode/frame_decoding.h"
#include "zelvane/render_resolve/render_plan.h"
#include "zelvane/text_render/text_render.h"

namespace zelvane::desktop::render {
namespace {

// Gives each renderer constructed from parts its own section number within the process, starting
// at 1.
std::atomic<std::uint64_t> next_section{1};

// Composites the walked frame and reads it back; queued device errors fail it.
std::expected<void, std::string> composite_and_read(FrameRenderer& renderer, const WalkResult& frame,
                                                    std::vector<std::uint8_t>& pixels) {
  // An export may ask for a zero side; there is nothing to draw or copy then.
  if (frame.width == 0 || frame.height == 0) return std::unexpected(std::string("cannot read back an empty frame"));
  auto texture = compositor::composite_frame(renderer.compositor, renderer.gpu, frame);
  if (!texture) return std::unexpected("compositor render failed: " + texture.error());
  // Device errors are queued apart from the composite's own result, so a texture that came back
  // may still be a failed draw. Only the first queued error is reported.
  if (auto errors = renderer.gpu.take_device_errors(); !errors.empty()) {
    return std::unexpected("compositor render failed: " + errors.front());
  }
  // Reached only after a composite without errors; a failed frame returns before any eviction.
  renderer.compositor.store.evict_unused(kTextureIdleFrames);
  return read_back_texture(renderer.gpu, *texture, pixels);
}

// The kept plan when it was built from this snapshot and scene; else a fresh
// one, kept in its place.
std::expected<const FramePlan*, std::string> kept_frame_plan(RenderState& rs, const ResolvedProject& project,
                                                             std::string_view scene_id) {
  auto& kept = rs.kept_plan;
  // Compares the snapshots by identity and not by content, so an equal project in a new snapshot
  // gets a fresh plan.
  if (kept && kept->record == project.record && kept->document == project.json && kept->scene_id == scene_id) {
    return &kept->plan;
  }
  auto plan = build_frame_plan(*project.record, *project.json, scene_id);
  // A failed build leaves the earlier kept plan in place.
  if (!plan) return std::unexpected(std::move(plan).error());
  kept = KeptFramePlan{project.record, project.json, std::string(scene_id), std::move(*plan)};
  // Points into the render state and holds only until the plan is next replaced, so the caller
  // must keep the render lock while using it.
  return &kept->plan;
}

// Whether the last frame answers this request unchanged: the same instant and
// revisions, and the very snapshots it was drawn from.
bool answers_unchanged(const PreviewKey& last, const RenderFrameArgs& args, const ResolvedProject& project,
                       const MediaPathsSnapshot& paths) {
  // Without both revisions there is never a match. Equal revisions alone are not enough either,
  // since the snapshots must be the same ones too.
  return args.project_revision && args.media_paths_revision && last.time == args.media_time_ticks &&
         last.project_revision == *args.project_revision && last.media_paths_revision == *args.media_paths_revision &&
         last.drawn_from.document == project.json && last.drawn_from.project == project.record &&
         last.drawn_from.media_paths == paths;
}

void put_u32(std::uint8_t* at, std::uint32_t v) {
  // Lowest byte first, whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

FrameRenderer::FrameRenderer(gpu::GpuContext context, compositor::Compositor compositor_in)
    : gpu(std::move(context)), compositor(std::move(compositor_in)), section(next_section.fetch_add(1)) {}

std::expected<FrameRenderer, std::string> create_frame_renderer() {
  auto context = gpu::create_gpu_context();
  if (!context) return std::unexpected("failed to initialize GPU: " + context.error());
  auto comp = compositor::create_compositor(*context);
  if (!comp) return std::unexpected("failed to initialize GPU: " + comp.error());
  return FrameRenderer(std::move(*context), std::move(*comp));
}

std::expected<PreviewFrame, std::string> render_preview_frame(FrameRenderer& renderer, const FramePlan& plan,
                                                              Ticks time, const MediaPathMap& media_paths,
                                                              std::optional<std::uint64_t> previous_hash,
                                                              bool force_pixels, std::vector<std::uint8_t>& pixels) {
  auto frame = walk_frame_layers(renderer, plan, time, media_paths, std::nullopt);
  if (!frame) return std::unexpected(std::move(frame).error());
  // The hash is taken from the walked layers, before any drawing, which is what lets an unchanged
  // frame skip the composite and the readback.
  PreviewFrame out{false, plan_hash(*frame, renderer), frame->width, frame->height};
  // When nothing is drawn, pixels keeps whatever it held before, so callers must look at
  // has_pixels first.
  if (force_pixels || !previous_hash || *previous_hash != out.hash) {
    auto drawn = composite_and_read(renderer, *frame, pixels);
    if (!drawn) return std::unexpected(std::move(drawn).error());
    out.has_pixels = true;
  }
  return out;
}

// Builds a new plan on each call, for callers that keep none.
std::expected<PreviewFrame, std::string> render_preview_frame(
    FrameRenderer& renderer, const project_model::Project& project, const project_model::JsonValue& document,
    std::string_view scene_id, Ticks time, const MediaPathMap& media_paths, std::optional<std::uint64_t> previous_hash,
    bool force_pixels, std::vector<std::uint8_t>& pixels) {
  auto plan = build_frame_plan(project, document, scene_id);
  if (!plan) return std::unexpected(std::move(plan).error());
  return render_preview_frame(renderer, *plan, time, media_paths, previous_hash, force_pixels, pixels);
}

// Draws on every call, with no hash check. The returned size is that of the walked frame, which is
// what the pixels match.
std::expected<OutputSize, std::string> render_export_frame(FrameRenderer& renderer, const FramePlan& plan, Ticks time,
                                                           const MediaPathMap& media_paths,
                                                           std::optional<OutputSize> size,
                                                           std::vector<std::uint8_t>& pixels) {
  auto frame = walk_frame_layers(renderer, plan, time, media_paths, size);
  if (!frame) return std::unexpected(std::move(frame).error());
  auto drawn = composite_and_read(renderer, *frame, pixels);
  if (!drawn) return std::unexpected(std::move(drawn).error());
  return OutputSize{frame->width, frame->height};
}

std::expected<OutputSize, std::string> render_export_frame(
    FrameRenderer& renderer, const project_model::Project& project, const project_model::JsonValue& document,
    std::string_view scene_id, Ticks time, const MediaPathMap& media_paths, std::optional<OutputSize> size,
    std::vector<std::uint8_t>& pixels) {
  auto plan = build_frame_plan(project, document, scene_id);
  if (!plan) return std::unexpected(std::move(plan).error());
  return render_export_frame(renderer, *plan, time, media_paths, size, pixels);
}

// Lays out the reply as five 32-bit numbers followed by the pixels: width, height, low half of the
// hash, high half, pixel byte count. A hash of 0x1122334455667788 puts 0x55667788 at byte 8 and
// 0x11223344 at byte 12.
std::vector<std::uint8_t> preview_reply(const PreviewFrame& frame, std::span<const std::uint8_t> pixels) {
  // The buffer passed in may still hold an earlier frame, so its size counts only when this frame
  // has pixels.
  const std::size_t n = frame.has_pixels ? pixels.size() : 0;
  std::vector<std::uint8_t> body(kPreviewHeaderBytes + n);
  put_u32(&body[0], frame.width);
  put_u32(&body[4], frame.height);
  put_u32(&body[8], static_cast<std::uint32_t>(frame.hash));
  put_u32(&body[12], static_cast<std::uint32_t>(frame.hash >> 32));
  put_u32(&body[16], static_cast<std::uint32_t>(n));
  if (n != 0) std::memcpy(&body[kPreviewHeaderBytes], pixels.data(), n);
  return body;
}

std::expected<std::vector<std::uint8_t>, std::string> render_frame_blocking(AppState& state, RenderFrameArgs args) {
  // This view points into args.project_id, so that field must stay in place while the other fields
  // are moved out below.
  const std::string_view project_id = args.project_id ? std::string_view(*args.project_id) : std::string_view();
  // The project and the media paths are resolved before the render lock is taken, so that work
  // does not hold up another render.
  auto project = resolve_preview_project(state.preview, std::move(args.project), project_id, args.project_revision);
  if (!project) return std::unexpected(std::move(project).error());
  auto paths =
      resolve_preview_media_paths(state.preview, std::move(args.media_paths), project_id, args.media_paths_revision);
  if (!paths) return std::unexpected(std::move(paths).error());

  auto held = state.render_state.lock();
  if (!held) return std::unexpected(std::move(held).error());
  // The guard holds a pointer that stays empty until init_render_state has stored a state.
  if (!**held) return std::unexpected(std::string(kRenderNotInitialized));
  RenderState& rs = ***held;
  const project_model::Project& record = *project->record;

  // The shortcut needs two renders in a row with the same hash. For three identical requests, the
  // first stores the hash and key, the second walks the frame again and sets settled, and the
  // third is answered here without the GPU.
  if (!args.force_pixels && rs.settled && rs.last_hash && rs.last_key &&
      answers_unchanged(*rs.last_key, args, *project, *paths)) {
    return preview_reply(PreviewFrame{false, *rs.last_hash, rs.last_width, rs.last_height}, {});
  }

  if (!rs.renderer.gpu.make_current()) return std::unexpected("failed to make the GPU context current");
  // Releases the context on every return from here on. Being declared after held, it is destroyed
  // first, so the context is free before another thread can get the lock.
  struct Release {
    gpu::GpuContext& gpu;
    ~Release() { gpu.release_current(); }
  } release{rs.renderer.gpu};
  auto plan = kept_frame_plan(rs, *project, record.current_scene_id);
  if (!plan) return std::unexpected(std::move(plan).error());
  auto frame = render_preview_frame(rs.renderer, **plan, args.media_time_ticks, **paths, rs.last_hash,
                                    args.force_pixels, rs.pixels);
  // A failed frame leaves the last hash, size and key as they were.
  if (!frame) return std::unexpected(std::move(frame).error());
  // Must run before last_hash is overwritten, or the comparison would always be true.
  rs.settled = rs.last_hash && *rs.last_hash == frame->hash;
  rs.last_hash = frame->hash;
  rs.last_width = frame->width;
  rs.last_height = frame->height;
  // Cleared first, so a request that lacks a revision leaves no key and the next request has to
  // render.
  rs.last_key.reset();
  if (args.project_revision && args.media_paths_revision) {
    rs.last_key = PreviewKey{args.media_time_ticks, *args.project_revision, *args.media_paths_revision,
                             PreviewSnapshots{project->json, project->record, *paths}};
  }
  return preview_reply(*frame, rs.pixels);
}

// Can be called again at no cost once a state exists. The renderer is created with the lock
// released, so the slot is checked a second time before storing.
std::expected<void, std::string> init_render_state(AppState& state) {
  {
    auto held = state.render_state.lock();
    if (!held) return std::unexpected(std::move(held).error());
    if (**held) return {};
  }
  auto renderer = create_frame_renderer();
  if (!renderer) return std::unexpected(std::move(renderer).error());
  // Frames render on whichever blocking-pool thread takes them.
  renderer->gpu.release_current();
  auto fresh = std::make_shared<RenderState>(std::move(*renderer));
  auto held = state.render_state.lock();
  if (!held) return std::unexpected(std::move(held).error());
  // If another call stored its state in the meantime, that one stays and this one is dropped.
  if (!**held) **held = std::move(fresh);
  return {};
}

// Adapts the decoders and rasterizers to the one SourceImage form. Images and video frames report
// failure as an error text, text as no image, and HTML with CSS has no failure value.
LayerSources default_layer_sources() {
  LayerSources s;
  s.file_signature = [](std::string_view path) { return file_signature(path); };
  s.decode_image = [](std::string_view path, std::uint64_t signature) -> std::expected<SourceImage, std::string> {
    auto image = decode_image_file(path, signature);
    if (!image) return std::unexpected(std::move(image).error());
    return SourceImage{std::move(image->pixels), image->width, image->height};
  };
  s.decode_video_frame = [](std::string_view path, double seconds) -> std::expected<SourceImage, std::string> {
    auto frame = media_decode::decode_frame_at(std::filesystem::path(std::string(path)), seconds);
    if (!frame) return std::unexpected(std::move(frame).error());
    return SourceImage{std::move(frame->pixels), frame->width, frame->height};
  };
  s.render_text = [](const project_model::ParamMap& params, std::uint32_t height) -> std::optional<SourceImage> {
    auto raster = text_render::render_text_element(params, height);
    if (!raster) return std::nullopt;
    // The pixel buffer is moved into shared, read-only storage.
    return SourceImage{std::make_shared<const std::vector<std::uint8_t>>(std::move(raster->pixels)), raster->width,
                       raster->height};
  };
  s.render_htmlcss = [](std::string_view html, std::string_view css) {
    auto raster = render_htmlcss_element(html, css);
    return SourceImage{std::make_shared<const std::vector<std::uint8_t>>(std::move(raster.pixels)), raster.width,
                       raster.height};
  };
  return s;
}

}  // namespace zelvane::desktop::render

/*
 * Draws preview frames under one lock and packs them into a byte reply with a small header. A
 * request is resolved to snapshots first, then either answered from the record of the last frame
 * or drawn with the GPU context made current on this thread. The frame plan, last hash, view size
 * and key live in the shared render state, so each draw decides what the next one may skip.
 * init_render_state must have succeeded before a frame can be drawn.
 */
#include "zelvane/desktop/render/render_state.h"

#include <cstring>
#include <limits>

#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/frame_render/frame_walk.h"

namespace zelvane::desktop {
namespace {

using frame_render::build_frame_plan;
using frame_render::create_frame_renderer;
using frame_render::FramePlan;
using frame_render::prepare_upcoming_videos;
using frame_render::PreviewFrame;
using frame_render::render_preview_frame;

// Decoders start a second before their clip.
std::int64_t lead_time(std::int64_t time) {
  constexpr std::int64_t kLead = 1'000'000;
  // The test subtracts from the maximum because adding first could overflow. A time of 500,000
  // gives 1,500,000, while one within a second of the maximum gives the maximum.
  return time > std::numeric_limits<std::int64_t>::max() - kLead ? std::numeric_limits<std::int64_t>::max()
                                                                 : time + kLead;
}

// The kept plan when it was built from this snapshot and scene; else a fresh
// one, kept in its place.
std::expected<const FramePlan*, std::string> kept_frame_plan(RenderState& rs, const ResolvedProject& project,
                                                             std::string_view scene_id) {
  auto& kept = rs.kept_plan;
  // Shared handles are compared, not contents. A project sent again in full gets a new handle and
  // so a new plan, even if its text is the same.
  if (kept && kept->record == project.record && kept->document == project.json && kept->scene_id == scene_id) {
    return &kept->plan;
  }
  auto plan = build_frame_plan(*project.record, *project.json, scene_id);
  if (!plan) return std::unexpected(std::move(plan).error());
  // The kept plan holds on to the snapshots too, so their addresses cannot be reused by a later
  // project and match by accident.
  kept = KeptFramePlan{project.record, project.json, std::string(scene_id), std::move(*plan)};
  return &kept->plan;
}

// Whether the last frame answers this request unchanged: the same instant and
// revisions, and the very snapshots it was drawn from.
bool answers_unchanged(const PreviewKey& last, const RenderFrameArgs& args, const ResolvedProject& project,
                       const MediaPathsSnapshot& paths) {
  // Revisions alone are not enough, since a client may resend other content under the same number;
  // the handle comparisons catch that.
  return args.project_revision && args.media_paths_revision && last.time == args.media_time_ticks &&
         last.project_revision == *args.project_revision && last.media_paths_revision == *args.media_paths_revision &&
         last.drawn_from.document == project.json && last.drawn_from.project == project.record &&
         last.drawn_from.media_paths == paths;
}

bool same_size(const std::optional<frame_render::OutputSize>& a, const std::optional<frame_render::OutputSize>& b) {
  // Two absent sizes count as equal, and an absent one never equals a given one.
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->width == b->width && a->height == b->height);
}

void put_u32(std::uint8_t* at, std::uint32_t v) {
  // Lowest byte first whatever the host order: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> preview_reply(const PreviewFrame& frame, std::span<const std::uint8_t> pixels) {
  // The pixel buffer can still hold an earlier frame, so its size counts only when this frame says
  // it has pixels.
  const std::size_t n = frame.has_pixels ? pixels.size() : 0;
  std::vector<std::uint8_t> body(kPreviewHeaderBytes + n);
  put_u32(&body[0], frame.width);
  put_u32(&body[4], frame.height);
  // The low half goes first, so the eight bytes from offset 8 read as one little-endian 64-bit
  // hash.
  put_u32(&body[8], static_cast<std::uint32_t>(frame.hash));
  put_u32(&body[12], static_cast<std::uint32_t>(frame.hash >> 32));
  put_u32(&body[16], static_cast<std::uint32_t>(n));
  if (n != 0) std::memcpy(&body[kPreviewHeaderBytes], pixels.data(), n);
  return body;
}

std::expected<std::vector<std::uint8_t>, std::string> render_frame_blocking(AppState& state, RenderFrameArgs args) {
  if (args.width.has_value() != args.height.has_value()) return std::unexpected(std::string(kViewSizeHalfGiven));
  std::optional<frame_render::OutputSize> view;
  if (args.width) {
    if (*args.width == 0 || *args.height == 0) return std::unexpected(std::string(kViewSizeZero));
    view = frame_render::OutputSize{*args.width, *args.height};
  }
  // Resolving happens before the render lock is taken, so reading a large project does not hold up
  // another frame.
  auto document = resolve_preview_document(state.preview, args);
  if (!document) return std::unexpected(std::move(document).error());
  const ResolvedProject& project = document->project;
  const MediaPathsSnapshot& paths = document->media_paths;

  auto held = state.render_state.lock();
  if (!held) return std::unexpected(std::move(held).error());
  if (!**held) return std::unexpected(std::string(kRenderNotInitialized));
  RenderState& rs = ***held;
  const project_model::Project& record = *project.record;

  const bool same_view = same_size(rs.last_view, view);
  // The short answer needs a settled picture, meaning the last two draws gave the same hash. It
  // sends the header with no pixels and leaves the GPU alone.
  if (!args.force_pixels && same_view && rs.settled && rs.last_hash && rs.last_key &&
      answers_unchanged(*rs.last_key, args, project, paths)) {
    return preview_reply(PreviewFrame{false, *rs.last_hash, rs.last_width, rs.last_height}, {});
  }

  if (!rs.renderer.gpu.make_current()) return std::unexpected("failed to make the GPU context current");
  // Declared after the lock, so it is destroyed first: the context is let go on every return path
  // while the lock is still held, and the next thread can make it current.
  struct Release {
    gpu::GpuContext& gpu;
    ~Release() { gpu.release_current(); }
  } release{rs.renderer.gpu};
  auto plan = kept_frame_plan(rs, project, record.current_scene_id);
  if (!plan) return std::unexpected(std::move(plan).error());
  // The last hash lets the renderer compare pictures. A changed view size forces pixels, as the
  // client's picture has the old size.
  auto frame = render_preview_frame(rs.renderer, **plan, args.media_time_ticks, *paths, rs.last_hash,
                                    args.force_pixels || !same_view, rs.pixels, view);
  if (!frame) return std::unexpected(std::move(frame).error());
  // A clip beginning within the next second of playback has its decoder started.
  prepare_upcoming_videos(rs.renderer, **plan, args.media_time_ticks, lead_time(args.media_time_ticks), *paths);
  // Must run before last_hash is overwritten, or it would compare the hash with itself. Hashes A,
  // A, B give unsettled, settled, unsettled.
  rs.settled = rs.last_hash && *rs.last_hash == frame->hash;
  rs.last_hash = frame->hash;
  rs.last_width = frame->width;
  rs.last_height = frame->height;
  rs.last_view = view;
  // A request without both revisions cannot be recognised later, so the old key is dropped instead
  // of being left to describe a different frame.
  rs.last_key.reset();
  if (args.project_revision && args.media_paths_revision) {
    rs.last_key = PreviewKey{args.media_time_ticks, *args.project_revision, *args.media_paths_revision,
                             PreviewSnapshots{project.json, project.record, paths}};
  }
  return preview_reply(*frame, rs.pixels);
}

std::expected<void, std::string> init_render_state(AppState& state) {
  {
    auto held = state.render_state.lock();
    if (!held) return std::unexpected(std::move(held).error());
    // An already initialised state is a success, so calling this again is harmless and builds no
    // second renderer.
    if (**held) return {};
  }
  auto renderer = create_frame_renderer();
  if (!renderer) return std::unexpected(std::move(renderer).error());
  // Frames render on whichever blocking-pool thread takes them.
  renderer->gpu.release_current();
  auto fresh = std::make_shared<RenderState>(std::move(*renderer));
  auto held = state.render_state.lock();
  if (!held) return std::unexpected(std::move(held).error());
  // The lock was free while the renderer was built, so another caller may have finished first. Its
  // state then stays and this one is dropped.
  if (!**held) **held = std::move(fresh);
  return {};
}

}  // namespace zelvane::desktop

/*
 * Draws single frames of a plan for preview or export and delivers their bytes. A frame is first
 * walked into layers, then composited on the GPU or, for some planar frames, on the host, and read
 * back; a frame that is just one ready picture skips the passes. Previews compare a hash of the
 * walked frame first and draw only when it changed or pixels are forced. Rasters can be shared
 * between threads, with one caller making each and the others waiting for it. The default layer
 * sources connect the walk to the image, video, text and HTML decoders.
 */
#include "zelvane/frame_render/frame_renderer.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

#include <fmt/format.h>

#include "zelvane/frame_render/frame_background.h"
#include "zelvane/frame_render/frame_walk.h"
#include "zelvane/frame_render/htmlcss_raster.h"
#include "zelvane/frame_render/plan_hash.h"
#include "zelvane/frame_render/texture_cache.h"
#include "zelvane/image_decode/image_source.h"
#include "zelvane/media_decode/frame_decoding.h"
#include "zelvane/media_decode/media_probe.h"
#include "zelvane/render_resolve/render_plan.h"
#include "zelvane/text_render/text_render.h"

namespace zelvane::frame_render {
namespace {

// Each constructed renderer takes the next number, starting at 1; the atomic keeps the numbers
// distinct when renderers are made on several threads.
std::atomic<std::uint64_t> next_section{1};

// The frame's bytes when it is its base picture alone, in the form asked for:
// no pass would change them, so neither upload nor readback is needed.
const std::vector<std::uint8_t>* lone_base(const WalkResult& frame, bool planar) {
  if (!frame.layers.empty() || !frame.base || !frame.base->pixels || frame.base->planar != planar) return nullptr;
  const std::size_t pixels = std::size_t{frame.width} * frame.height;
  // The byte count must fit the form exactly: 1920x1080 needs 3110400 bytes planar or 8294400 as
  // RGBA. With any other count the frame goes through the normal passes.
  return frame.base->pixels->size() == (planar ? pixels + pixels / 2 : pixels * 4) ? frame.base->pixels.get() : nullptr;
}

// After a frame's passes: queued device errors fail the frame, and textures
// no recent frame used are let go.
std::expected<void, std::string> settle_passes(FrameRenderer& renderer) {
  if (auto errors = renderer.gpu.take_device_errors(); !errors.empty()) {
    // Only the first queued error is reported, and on this path no texture is evicted.
    return std::unexpected("compositor render failed: " + errors.front());
  }
  renderer.compositor.store.evict_unused(kTextureIdleFrames);
  return {};
}

// Composites the walked frame and reads it back, as yuv420p planes when
// `planar`; queued device errors fail it.
std::expected<void, std::string> composite_and_read(FrameRenderer& renderer, const WalkResult& frame, bool planar,
                                                    std::vector<std::uint8_t>& pixels) {
  // An export may ask for a zero side; there is nothing to draw or copy then.
  if (frame.width == 0 || frame.height == 0) return std::unexpected(std::string("cannot read back an empty frame"));
  if (const auto* base = lone_base(frame, planar)) {
    // The bytes are copied because the base picture is shared and read-only, while the caller owns
    // the output buffer.
    pixels.assign(base->begin(), base->end());
    return {};
  }
  // The host writes the planes straight into the output buffer. No GPU pass has run, so there is
  // nothing to settle or read back.
  if (planar && frame.host) {
    if (auto drawn = compositor::composite_planes_on_host(frame, pixels); !drawn) {
      return std::unexpected("compositor render failed: " + drawn.error());
    }
    return {};
  }
  // Exactly one of the two is filled, depending on the form asked for; the last line picks the
  // readback by which one it is.
  std::optional<compositor::FramePlanes> planes;
  std::optional<compositor::CompositorTexture> texture;
  if (planar) {
    auto drawn = compositor::composite_frame_planes(renderer.compositor, renderer.gpu, frame);
    if (!drawn) return std::unexpected("compositor render failed: " + drawn.error());
    planes = std::move(*drawn);
  } else {
    auto drawn = compositor::composite_frame(renderer.compositor, renderer.gpu, frame);
    if (!drawn) return std::unexpected("compositor render failed: " + drawn.error());
    texture = std::move(*drawn);
  }
  // Settling comes before the readback, so a frame whose passes raised a device error returns that
  // error and not its bytes.
  if (auto settled = settle_passes(renderer); !settled) return settled;
  return planes ? read_back_planes(renderer.gpu, *planes, pixels) : read_back_texture(renderer.gpu, *texture, pixels);
}

// The walked frame composited at its size and read back at `view`'s: the
// picture is halved while it is more than twice the view's size on a side, so
// that every texel counts in the last linear stretch.
std::expected<void, std::string> composite_and_read_view(FrameRenderer& renderer, const WalkResult& frame,
                                                         OutputSize view, std::vector<std::uint8_t>& pixels) {
  // A zero side becomes 1, which keeps the halving loop finite and gives the target texture a real
  // size. render_preview_frame reports the size with the same clamp, and the two must agree.
  view.width = std::max<std::uint32_t>(view.width, 1);
  view.height = std::max<std::uint32_t>(view.height, 1);
  if (view.width == frame.width && view.height == frame.height) {
    // Without scaling the plain path serves, and it can still copy a lone base picture without
    // touching the GPU.
    return composite_and_read(renderer, frame, false, pixels);
  }
  if (frame.width == 0 || frame.height == 0) return std::unexpected(std::string("cannot read back an empty frame"));
  auto& pool = renderer.compositor.pool;
  gpu::GpuTexture source;
  // A lone base picture still has to be scaled here, so it is uploaded and takes the place of a
  // composited frame as the source of the blits.
  if (const auto* base = lone_base(frame, false)) {
    // Recycling comes before the first acquire of this branch. The source, the halves and the
    // target all come from this pool and are in use together until the encoder is submitted.
    pool.recycle();
    source = pool.acquire(renderer.gpu, frame.width, frame.height, "preview-view-base");
    if (auto uploaded = renderer.gpu.upload_rgba8(source, *base); !uploaded) return uploaded;
  } else {
    auto drawn = compositor::composite_frame(renderer.compositor, renderer.gpu, frame);
    if (!drawn) return std::unexpected("compositor render failed: " + drawn.error());
    source = std::move(*drawn);
  }
  gpu::CommandEncoder encoder("preview-view-encoder");
  std::uint32_t w = source.width(), h = source.height();
  // From 1920x1080 to a 400x225 view the sizes go 960x540, then 480x270, and the loop stops
  // because 480 is within 800 and 270 within 450. The final blit takes 480x270 to 400x225.
  while (w > 2 * view.width || h > 2 * view.height) {
    // Odd sizes round up, and no side falls below the view's. When only one side is much too
    // large, the other stops at the view's size while the halving goes on: 1000x100 to 100x90
    // gives 500x90, 250x90, 125x90.
    w = std::max(view.width, (w + 1) / 2);
    h = std::max(view.height, (h + 1) / 2);
    gpu::GpuTexture half = pool.acquire(renderer.gpu, w, h, "preview-view-half");
    gpu::blit_to_surface(renderer.gpu, encoder, source, half, "preview-view-half-pass");
    // The next pass reads what this one draws, so the passes must stay in this order within the
    // one encoder.
    source = std::move(half);
  }
  gpu::GpuTexture target = pool.acquire(renderer.gpu, view.width, view.height, "preview-view");
  gpu::blit_to_surface(renderer.gpu, encoder, source, target, "preview-view-pass");
  renderer.gpu.submit(std::move(encoder));
  // Settled only after the submit, so that errors from the scaling passes can fail the frame as
  // well.
  if (auto settled = settle_passes(renderer); !settled) return settled;
  return read_back_texture(renderer.gpu, target, pixels);
}

}  // namespace

// Takes a frame that has already been walked; both export forms end here. The bytes go to
// `pixels`, and the size returned is the walked frame's, which the caller needs to interpret them.
std::expected<OutputSize, std::string> draw_export_frame(FrameRenderer& renderer, const WalkResult& frame, bool planar,
                                                         std::vector<std::uint8_t>& pixels) {
  if (auto drawn = composite_and_read(renderer, frame, planar, pixels); !drawn) return std::unexpected(drawn.error());
  return OutputSize{frame.width, frame.height};
}

std::expected<OutputSize, std::string> render_export_frame_planes(FrameRenderer& renderer, const FramePlan& plan,
                                                                  Ticks time,
                                                                  const project_model::MediaPathMap& media_paths,
                                                                  std::optional<OutputSize> size,
                                                                  std::vector<std::uint8_t>& planes) {
  // Without a size the walk uses the plan's canvas size.
  auto frame = walk_frame_layers(renderer, plan, time, media_paths, size);
  if (!frame) return std::unexpected(std::move(frame).error());
  return draw_export_frame(renderer, *frame, true, planes);
}

std::optional<compositor::HostPicture> SharedRasters::host_picture(std::uint64_t signature) {
  std::unique_lock lock(mutex_);
  const auto raster =
      std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == signature; });
  // A picture is derived only from a raster that `get` has registered and that has not been
  // dropped since; this function never makes the raster itself.
  if (raster == entries_.end()) return std::nullopt;
  const std::shared_future<Raster> made = raster->second;
  for (const auto& [key, picture] : pictures_) {
    if (key != signature) continue;
    // The future is copied under the lock, since another thread may drop the deque entry once it
    // is released. Waiting happens unlocked, so a slow conversion does not hold up requests for
    // other signatures.
    auto found = picture;
    lock.unlock();
    return found.get();
  }
  std::promise<std::optional<compositor::HostPicture>> promise;
  // Registered before the work starts, so that later callers with this signature find the future
  // and wait instead of converting again.
  pictures_.emplace_back(signature, promise.get_future().share());
  // The oldest entry goes first, however recently it was used. Callers that hold a copy of its
  // future still get their result.
  if (pictures_.size() > kKept) pictures_.pop_front();
  lock.unlock();
  std::optional<compositor::HostPicture> picture;
  try {
    // This may block until the thread making the raster is done, and it rethrows that thread's
    // exception; hence the try block and the released lock.
    const Raster source = made.get();
    // Only RGBA rasters are converted. A missing raster, missing pixels or a planar picture leaves
    // the result empty.
    if (source && source->pixels && !source->planar) {
      picture = compositor::host_picture_from_rgba(*source->pixels, source->width, source->height);
      if (!picture->bytes) picture.reset();
    }
  } catch (...) {
    // A raster that failed to be made has no picture either.
  }
  // Reached after success and failure alike, so the threads waiting on the future get an answer,
  // if only an empty one.
  promise.set_value(picture);
  return picture;
}

FrameRenderer::FrameRenderer(gpu::GpuContext context, compositor::Compositor compositor_in)
    : gpu(std::move(context)), compositor(std::move(compositor_in)), section(next_section.fetch_add(1)) {}

std::expected<FrameRenderer, std::string> create_frame_renderer() {
  auto context = gpu::create_gpu_context();
  if (!context) return std::unexpected("failed to initialize GPU: " + context.error());
  // The compositor is built on the context, so the context has to exist first; a failure of either
  // is reported as a GPU initialisation error.
  auto comp = compositor::create_compositor(*context);
  if (!comp) return std::unexpected("failed to initialize GPU: " + comp.error());
  return FrameRenderer(std::move(*context), std::move(*comp));
}

std::expected<PreviewFrame, std::string> render_preview_frame(FrameRenderer& renderer, const FramePlan& plan,
                                                              Ticks time,
                                                              const project_model::MediaPathMap& media_paths,
                                                              std::optional<std::uint64_t> previous_hash,
                                                              bool force_pixels, std::vector<std::uint8_t>& pixels,
                                                              std::optional<OutputSize> view) {
  auto frame = walk_frame_layers(renderer, plan, time, media_paths, std::nullopt);
  if (!frame) return std::unexpected(std::move(frame).error());
  // The frame is walked even if nothing is drawn afterwards, because the hash is computed from the
  // walked layers. The view is not an input to the hash, so a caller that changes only the view
  // must force pixels to get a picture of the new size.
  PreviewFrame out{false, plan_hash(*frame, renderer), frame->width, frame->height};
  if (view) {
    out.width = std::max<std::uint32_t>(view->width, 1);
    out.height = std::max<std::uint32_t>(view->height, 1);
  }
  // When the hash matches and nothing is forced, `pixels` is left untouched and has_pixels stays
  // false; the caller goes on showing the picture it has.
  if (force_pixels || !previous_hash || *previous_hash != out.hash) {
    auto drawn = view ? composite_and_read_view(renderer, *frame, *view, pixels)
                      : composite_and_read(renderer, *frame, false, pixels);
    if (!drawn) return std::unexpected(std::move(drawn).error());
    out.has_pixels = true;
  }
  return out;
}

std::expected<PreviewFrame, std::string> render_preview_frame(
    FrameRenderer& renderer, const project_model::Project& project, const project_model::JsonValue& document,
    std::string_view scene_id, Ticks time, const project_model::MediaPathMap& media_paths,
    std::optional<std::uint64_t> previous_hash, bool force_pixels, std::vector<std::uint8_t>& pixels,
    std::optional<OutputSize> view) {
  // The plan lives for this call only. A caller drawing many frames of an unchanged project saves
  // work by building it once and using the overload that takes a plan.
  auto plan = build_frame_plan(project, document, scene_id);
  if (!plan) return std::unexpected(std::move(plan).error());
  return render_preview_frame(renderer, *plan, time, media_paths, previous_hash, force_pixels, pixels, view);
}

std::expected<OutputSize, std::string> render_export_frame(FrameRenderer& renderer, const FramePlan& plan, Ticks time,
                                                           const project_model::MediaPathMap& media_paths,
                                                           std::optional<OutputSize> size,
                                                           std::vector<std::uint8_t>& pixels) {
  auto frame = walk_frame_layers(renderer, plan, time, media_paths, size);
  if (!frame) return std::unexpected(std::move(frame).error());
  return draw_export_frame(renderer, *frame, false, pixels);
}

std::expected<OutputSize, std::string> render_export_frame(
    FrameRenderer& renderer, const project_model::Project& project, const project_model::JsonValue& document,
    std::string_view scene_id, Ticks time, const project_model::MediaPathMap& media_paths,
    std::optional<OutputSize> size, std::vector<std::uint8_t>& pixels) {
  // Resolves the scene anew on each call; for a run of frames the overload taking a plan avoids
  // that.
  auto plan = build_frame_plan(project, document, scene_id);
  if (!plan) return std::unexpected(std::move(plan).error());
  return render_export_frame(renderer, *plan, time, media_paths, size, pixels);
}

// The first caller for a signature makes the raster, and callers arriving meanwhile wait on its
// future. If making it fails, the maker and those waiting all get the exception.
SharedRasters::Raster SharedRasters::get(std::uint64_t signature, const std::function<Raster()>& make) {
  std::unique_lock lock(mutex_);
  for (const auto& [key, raster] : entries_) {
    if (key != signature) continue;
    auto made = raster;
    // The copied future stays valid even if the entry is dropped while this thread waits.
    lock.unlock();
    return made.get();
  }
  std::promise<Raster> promise;
  entries_.emplace_back(signature, promise.get_future().share());
  if (entries_.size() > kKept) entries_.pop_front();
  lock.unlock();
  try {
    // Runs without the lock, so rasters of different signatures can be made at the same time.
    Raster raster = make();
    promise.set_value(raster);
    return raster;
  } catch (...) {
    // Those waiting see the failure; a later request makes the raster afresh.
    promise.set_exception(std::current_exception());
    lock.lock();
    // The failed future must leave the list, or later requests would be handed the old exception
    // instead of trying again.
    std::erase_if(entries_, [&](const auto& e) { return e.first == signature; });
    throw;
  }
}

LayerSources default_layer_sources() {
  LayerSources s;
  s.file_signature = [](std::string_view path) { return image_decode::file_signature(path); };
  s.decode_image = [](std::string_view path, std::uint64_t signature) -> std::expected<SourceImage, std::string> {
    auto image = image_decode::decode_image_file(path, signature);
    if (!image) return std::unexpected(std::move(image).error());
    return SourceImage{std::move(image->pixels), image->width, image->height};
  };
  s.decode_video_frame = [](std::string_view path, double seconds) -> std::expected<SourceImage, std::string> {
    auto frame = media_decode::decode_frame_at(std::filesystem::path(std::string(path)), seconds);
    if (!frame) return std::unexpected(std::move(frame).error());
    return SourceImage{std::move(frame->pixels), frame->width, frame->height, frame->opaque};
  };
  s.video_size = [](std::string_view path) -> std::optional<VideoSize> {
    const std::filesystem::path file(std::string{path});
    // The key identifies the file for the probe cache. A file without a key, a failed probe or a
    // zero side all mean that the size is unknown.
    auto key = media_decode::media_file_key(file);
    if (!key) return std::nullopt;
    auto probe = media_decode::probe_video_cached(file, *key);
    if (!probe || (*probe)->width == 0 || (*probe)->height == 0) return std::nullopt;
    return VideoSize{(*probe)->width, (*probe)->height};
  };
  // Preparing is only a head start: the result is dropped, and a failure here is not reported to
  // the walk.
  s.prepare_video = [](std::string_view path, double seconds, bool planar) {
    (void)media_decode::prepare_decoder_at(std::filesystem::path(std::string(path)), seconds, planar);
  };
  s.planar_video = [](std::string_view path) {
    const std::filesystem::path file(std::string{path});
    auto key = media_decode::media_file_key(file);
    // A file that cannot be keyed or probed counts as not planar, which leaves it to the RGBA
    // decode.
    if (!key) return false;
    auto probe = media_decode::probe_video_cached(file, *key);
    return probe && media_decode::planar_decodable(**probe);
  };
  s.decode_video_planes = [](std::string_view path, double seconds) -> std::expected<SourceImage, std::string> {
    auto frame = media_decode::decode_frame_at(std::filesystem::path(std::string(path)), seconds, true);
    if (!frame) return std::unexpected(std::move(frame).error());
    // The two flags mark the picture as opaque and planar; yuv420p planes carry no alpha, so
    // opaque holds for each such frame.
    return SourceImage{std::move(frame->pixels), frame->width, frame->height, true, true};
  };
  s.render_text = [](const project_model::ParamMap& params, std::uint32_t height) -> std::optional<SourceImage> {
    auto raster = text_render::render_text_element(params, height);
    if (!raster) return std::nullopt;
    // The pixels move into a shared read-only buffer, so that the picture can be passed on without
    // copying its bytes.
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

}  // namespace zelvane::frame_render

#pragma once
// The GPU context: one headless OpenGL ES 3.0 context (EGL, surfaceless
// platform) with the objects every pass shares.
//
// Vocabulary
// - GpuContext owns the EGL display connection, the GL context, the
//   fullscreen quad, the linear and nearest samplers, the blit program, one
//   framebuffer object and one streaming uniform buffer, and a cache of linked
//   programs keyed by fragment source text (each distinct source is compiled
//   once per context and shared by every pipeline built on it).
// - GpuTexture is a shared, reference-counted handle of one RGBA8 texture of
//   one mip level. Row 0 is the top of the picture, for uploads, passes and
//   read-back alike.
// - CommandEncoder records render passes as values; nothing touches the GPU
//   until GpuContext::submit runs them in recording order. Dropping an encoder
//   unsubmitted discards its passes.
//
// Threads: a GL context is current on one thread at a time. Every call on a
// GpuContext (and the last release of a GpuTexture, which deletes the GL
// texture) belongs on the thread that made the context current, its owner.
// A texture handle released on another thread is queued and deleted by the
// owner at its next submit. make_current() moves ownership to the calling
// thread once the previous owner has called release_current().
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::gpu {

// R8Unorm: one 8-bit channel (a plane of a planar picture), read as (r, 0, 0,
// 1) by shaders; rendered into, blending acts on its one channel.
enum class TextureFormat { Rgba8Unorm, Bgra8Unorm, R8Unorm };

// Usage bits of every compositor texture: copy source, copy destination,
// texture binding and render attachment.
inline constexpr std::uint32_t kTextureUsage = 0x17;

// The texts of the context's failures. create_gpu_context raises the first
// two; the surface texts belong to presenting on a window surface, which this
// offscreen context never does.
[[nodiscard]] std::string no_adapter_error();
[[nodiscard]] std::string request_device_error(std::string_view detail);
[[nodiscard]] std::string create_surface_error(std::string_view detail);
[[nodiscard]] std::string unsupported_surface_format_error();

namespace detail {
struct TextureObject;
struct ContextImpl;
}  // namespace detail

class GpuTexture {
 public:
  GpuTexture() = default;
  [[nodiscard]] bool valid() const { return obj_ != nullptr; }
  [[nodiscard]] std::uint32_t width() const;
  [[nodiscard]] std::uint32_t height() const;
  [[nodiscard]] TextureFormat format() const;
  [[nodiscard]] std::uint32_t usage() const { return kTextureUsage; }
  // The label given when the GPU texture was created.
  [[nodiscard]] const std::string& label() const;
  // The GL texture name (an unsigned integer), for the pipelines' own source files.
  [[nodiscard]] std::uint32_t native_name() const;
  [[nodiscard]] bool same_texture(const GpuTexture& other) const { return obj_ == other.obj_; }
  [[nodiscard]] long handle_count() const { return obj_.use_count(); }

 private:
  friend class GpuContext;
  explicit GpuTexture(std::shared_ptr<detail::TextureObject> obj) : obj_(std::move(obj)) {}
  std::shared_ptr<detail::TextureObject> obj_;
};

enum class SamplerKind { Linear, Nearest };

struct PassInput {
  GpuTexture texture;
  SamplerKind sampler = SamplerKind::Linear;
};

// A rectangle of a target in pixels, row 0 at the top.
struct PixelRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  [[nodiscard]] bool empty() const noexcept { return width == 0 || height == 0; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};
// The pixels both rectangles hold (empty, at the origin, when none).
[[nodiscard]] PixelRect intersection(const PixelRect& a, const PixelRect& b) noexcept;

// One render pass: clear the target (unless keep_contents), then (when
// program is not 0) draw the fullscreen quad with the inputs bound to texture
// units 0, 1, 2... in order and the uniform bytes bound as the uniform block
// at binding 0. With regions, the draw covers only those rectangles (parts
// beyond the target are cut off; tex_coord runs as over the fullscreen quad)
// and the clear still covers the whole target, but a pass without a program
// clears only its regions. A blended pass (`blend`, which implies
// keep_contents) draws over what the target holds, source over: colour
// src.rgb x src.a + dst.rgb x (1 - src.a), alpha src.a + dst.a x (1 - src.a);
// over an opaque target that is the straight-alpha "over" of the two.
struct RenderPass {
  std::string label;
  GpuTexture target;
  std::array<float, 4> clear{0.0f, 0.0f, 0.0f, 0.0f};
  bool keep_contents = false;
  std::uint32_t program = 0;
  std::vector<PassInput> inputs;
  std::vector<std::byte> uniforms;
  std::vector<PixelRect> regions;
  bool blend = false;
};

class CommandEncoder {
 public:
  explicit CommandEncoder(std::string label = "command-encoder") : label_(std::move(label)) {}
  void record(RenderPass pass) { passes_.push_back(std::move(pass)); }
  [[nodiscard]] const std::vector<RenderPass>& passes() const { return passes_; }
  [[nodiscard]] const std::string& label() const { return label_; }

 private:
  friend class GpuContext;
  std::string label_;
  std::vector<RenderPass> passes_;
};

// Counters of GL objects created since the context was made.
struct GpuStats {
  std::uint64_t textures_created = 0;
  std::uint64_t programs_linked = 0;
  std::uint64_t passes_run = 0;
  std::uint64_t submits = 0;
};

class GpuContext {
 public:
  GpuContext(GpuContext&&) noexcept;
  GpuContext& operator=(GpuContext&&) noexcept;
  GpuContext(const GpuContext&) = delete;
  GpuContext& operator=(const GpuContext&) = delete;
  ~GpuContext();

  [[nodiscard]] TextureFormat format() const;
  // Renderer and version strings of the GL implementation.
  [[nodiscard]] std::string renderer() const;

  // Creates a width x height texture with the context's format, contents undefined.
  [[nodiscard]] GpuTexture create_texture(std::uint32_t width, std::uint32_t height, std::string label);
  // Creates a texture holding `rgba` (width*height*4 bytes, row 0 first = top).
  [[nodiscard]] std::expected<GpuTexture, std::string> create_texture_rgba8(std::uint32_t width, std::uint32_t height,
                                                                            std::span<const std::uint8_t> rgba,
                                                                            std::string label);
  // Replaces the whole content of `texture` with `rgba` (width*height*4 bytes,
  // row 0 first = top); creates no GL object. Fails on a wrong byte count.
  [[nodiscard]] std::expected<void, std::string> upload_rgba8(const GpuTexture& texture,
                                                              std::span<const std::uint8_t> rgba);
  // A width x height single-channel texture (R8Unorm), contents undefined.
  [[nodiscard]] GpuTexture create_plane_texture(std::uint32_t width, std::uint32_t height, std::string label);
  // Replaces the whole content of a single-channel texture with `bytes`
  // (width x height, row 0 first = top). Fails on a wrong byte count or format.
  [[nodiscard]] std::expected<void, std::string> upload_plane(const GpuTexture& texture,
                                                              std::span<const std::uint8_t> bytes);
  // Reads a single-channel texture into `out` (exactly width x height bytes),
  // row 0 first. Waits for the GPU. Fails as read_rgba8 does, and on a wrong
  // size or format.
  [[nodiscard]] std::expected<void, std::string> read_plane(const GpuTexture& texture, std::span<std::uint8_t> out);
  // Reads the texture back as RGBA8, row 0 (the top) first. Waits for the GPU.
  [[nodiscard]] std::vector<std::uint8_t> read_rgba8(const GpuTexture& texture);
  // The same into the caller's buffer, resized to exactly width x height x 4
  // bytes (capacity kept, so a reused buffer does not allocate). The pixels are
  // read straight into the buffer (one copy, no staging buffer, no GL object
  // created). Fails with "cannot read back an empty frame" for a texture of
  // zero width or height, "GPU poll failed during readback: " and the GL error
  // otherwise.
  [[nodiscard]] std::expected<void, std::string> read_rgba8(const GpuTexture& texture, std::vector<std::uint8_t>& out);
  // The largest texture side the implementation accepts (GL_MAX_TEXTURE_SIZE).
  [[nodiscard]] std::uint32_t max_texture_size() const;

  // Compiles and links (once per distinct source) the shared fullscreen vertex
  // stage with `fragment_source`; `samplers` name the sampler uniforms bound to
  // texture units 0, 1, 2..., and the block "Uniforms", when present, is bound
  // at binding 0. Failure text holds the compiler's or linker's log.
  [[nodiscard]] std::expected<std::uint32_t, std::string> program(std::string_view label,
                                                                  const std::string& fragment_source,
                                                                  std::span<const std::string_view> samplers);
  // The same with a vertex stage of its own (from vertex_source), for passes
  // that compute per-vertex values for their fragments.
  [[nodiscard]] std::expected<std::uint32_t, std::string> program(std::string_view label,
                                                                  std::string_view vertex_source,
                                                                  const std::string& fragment_source,
                                                                  std::span<const std::string_view> samplers);
  [[nodiscard]] std::size_t program_count() const;

  // Runs the encoder's passes in order and flushes; one submission.
  void submit(CommandEncoder&& encoder);
  // Blocks until every submitted pass has finished on the GPU.
  void wait_idle();

  [[nodiscard]] const GpuStats& stats() const;

  // Device error reporting: faults that have no result of their own (a
  // shader of a fixed table that fails to compile, for instance) are queued
  // here; take_device_errors() hands them over and empties the queue.
  void report_device_error(std::string message);
  [[nodiscard]] std::vector<std::string> take_device_errors();

  bool make_current();
  void release_current();

  // The fragment source of the blit pass and the text of the shared vertex stage.
  [[nodiscard]] static const std::string& fullscreen_vertex_source();
  // The shared vertex stage with `declarations` added before its main and
  // `statements` at the end of it (where tex_coord is set).
  [[nodiscard]] static std::string vertex_source(std::string_view declarations, std::string_view statements);
  [[nodiscard]] std::uint32_t blit_program() const;

 private:
  friend std::expected<GpuContext, std::string> create_gpu_context();
  explicit GpuContext(std::unique_ptr<detail::ContextImpl> impl);
  std::unique_ptr<detail::ContextImpl> impl_;
};

// Where a pipeline gets its output textures: a fresh texture per call when
// empty, else the owner's pool.
using AcquireTexture = std::function<GpuTexture(std::uint32_t, std::uint32_t, std::string_view)>;
[[nodiscard]] GpuTexture acquire_or_create(GpuContext& context, const AcquireTexture& acquire, std::uint32_t width,
                                           std::uint32_t height, std::string_view label);

// Opens the headless context and builds the shared objects. Tries the
// surfaceless platform first, then the default display with a 1x1 pbuffer.
// The new context becomes current on the calling thread (its owner),
// replacing whatever context was current there.
[[nodiscard]] std::expected<GpuContext, std::string> create_gpu_context();

// Records a pass that copies `source` into `target` through the linear
// sampler, stretching it to the target's size; the target is cleared first.
void blit_to_surface(GpuContext& context, CommandEncoder& encoder, const GpuTexture& source, const GpuTexture& target,
                     std::string label);

// Shared GLSL text every fullscreen fragment source starts with: the version,
// precision and the `tex_coord` input, plus the colour output `frag_color`.
[[nodiscard]] const std::string& fragment_prelude();

}  // namespace zelvane::gpu

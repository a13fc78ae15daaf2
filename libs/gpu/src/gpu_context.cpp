/*
 * Runs recorded render passes on an offscreen OpenGL ES 3 context opened through EGL, and creates,
 * fills and reads back the textures they use. create_gpu_context opens the display and context and
 * builds the shared GL objects; program then links and caches shader programs, and submit replays
 * an encoder's passes in order through one framebuffer. GL calls need the context current on the
 * calling thread, and make_current moves it between threads. Texture handles may be dropped on
 * other threads: their GL names wait in a shared graveyard until the next submit. GL faults seen
 * in submit collect in a queue that take_device_errors empties.
 */
#include "zelvane/gpu/gpu_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace zelvane::gpu {

namespace {

// Lower-case hexadecimal for error codes: 1282 becomes "0x502". to_chars writes no terminator, so
// the string ends at r.ptr; 32 bits need at most 8 digits, well inside the buffer.
std::string hex(unsigned v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  return "0x" + std::string(buf, r.ptr);
}

// Textures released on a thread that does not own the context wait here for
// the owner; `alive` turns false when the context is destroyed (its GL
// objects die with it).
struct Graveyard {
  std::mutex mutex;
  // GL names only. The TextureObject that held each one is already gone, so an entry here is the
  // last record of that texture until drain_graveyard deletes it.
  std::vector<GLuint> textures;
  bool alive = true;
  // Follows the context when make_current moves it to another thread. Once textures exist, read
  // and write it under the mutex, since a texture's destructor may compare it on another thread.
  std::thread::id owner;
  EGLContext context = EGL_NO_CONTEXT;
};

// One display connection per process, shared by every context and
// terminated with the last of them (eglTerminate would end all contexts).
struct DisplayRegistry {
  std::mutex mutex;
  EGLDisplay display = EGL_NO_DISPLAY;
  // Successful open_display calls not yet given back by ~ContextImpl. The display is terminated
  // when this reaches 0.
  int users = 0;
};
// A function-local static, so the registry is built on first use, and the language makes that
// first use thread-safe.
DisplayRegistry& displays() {
  static DisplayRegistry r;
  return r;
}

}  // namespace

namespace detail {

// The GL texture behind a GpuTexture, with the size and format it was created with. It shares
// ownership of the graveyard, so its destructor can still look at `alive` after the context is
// gone.
struct TextureObject {
  GLuint name = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::string label;
  std::shared_ptr<Graveyard> graveyard;

  ~TextureObject() {
    // An object that never got a GL name has nothing to release and may have no graveyard yet, so
    // this test must precede the lock.
    if (name == 0) return;
    std::lock_guard lock(graveyard->mutex);
    if (!graveyard->alive) return;
    // Both tests are needed: the owning thread may have released the context or made another one
    // current, and glDeleteTextures would then act on the wrong context or on none. In those cases
    // the name is queued.
    if (std::this_thread::get_id() == graveyard->owner && eglGetCurrentContext() == graveyard->context) {
      glDeleteTextures(1, &name);
    } else {
      graveyard->textures.push_back(name);
    }
  }
};

struct ProgramEntry {
  GLuint program = 0;
};

// The state behind a GpuContext. Its destructor also serves a context that was only partly
// created, which is why handles start at their "none" values and are tested before use.
struct ContextImpl {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;
  std::thread::id owner;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  GLuint quad_buffer = 0;
  GLuint quad_vao = 0;
  GLuint region_buffer = 0;  // the triangles of a pass's regions, refilled per pass
  GLuint region_vao = 0;
  // Scratch space for fill_region_vertices, kept as a member so that its capacity is reused from
  // pass to pass.
  std::vector<float> region_vertices;
  GLuint linear_sampler = 0;
  GLuint nearest_sampler = 0;
  GLuint framebuffer = 0;
  GLuint uniform_buffer = 0;
  // The shared fullscreen vertex stage. It stays alive as long as the context because program
  // links it again for each new fragment source.
  GLuint vertex_shader = 0;
  GLuint blit_program = 0;
  GLint max_texture_size = 0;
  // Linked programs by source text (see program for the key). The map owns them, the blit program
  // included, so blit_program must not be deleted separately.
  std::unordered_map<std::string, GLuint> programs;
  std::shared_ptr<Graveyard> graveyard = std::make_shared<Graveyard>();
  GpuStats stats;
  std::vector<std::string> device_errors;

  // Deletes the textures that were queued by other threads. The context must be current here;
  // submit calls it before it runs any pass.
  void drain_graveyard() {
    std::lock_guard lock(graveyard->mutex);
    if (!graveyard->textures.empty()) {
      glDeleteTextures(static_cast<GLsizei>(graveyard->textures.size()), graveyard->textures.data());
      graveyard->textures.clear();
    }
  }

  // Two triangles per region of `pass`, cut to its target, in the quad's
  // coordinates (x from -1 at the left edge, y from 1 at the top edge), into
  // the region buffer, which is left bound with its vertex array (when there
  // is one). Returns the vertex count; 0 draws nothing.
  GLsizei fill_region_vertices(const RenderPass& pass) {
    const std::uint32_t tw = pass.target.width(), th = pass.target.height();
    // Clip space spans 2 units, so one pixel is 2 / size. In a 200 x 100 target the region x 50, y
    // 25, 100 x 50 gives left -0.5, right 0.5, top 0.5 and bottom -0.5.
    const float sx = 2.0f / static_cast<float>(tw), sy = 2.0f / static_cast<float>(th);
    region_vertices.clear();
    for (const PixelRect& r : pass.regions) {
      if (r.x >= tw || r.y >= th) continue;
      // The extent is cut before the addition, so a huge width cannot wrap: x 150 with width 100
      // in a target 200 wide adds min(100, 50) and ends at 200. The subtraction cannot go below
      // zero because of the check above.
      const std::uint32_t x1 = r.x + std::min(r.width, tw - r.x), y1 = r.y + std::min(r.height, th - r.y);
      if (x1 == r.x || y1 == r.y) continue;
      const float left = static_cast<float>(r.x) * sx - 1.0f, right = static_cast<float>(x1) * sx - 1.0f;
      const float top = 1.0f - static_cast<float>(r.y) * sy, bottom = 1.0f - static_cast<float>(y1) * sy;
      // Six corners of two floats each, in the same order as the shared quad, so a region covering
      // the whole target draws the same triangles as a pass without regions.
      region_vertices.insert(region_vertices.end(),
                             {left, bottom, right, bottom, left, top, left, top, right, bottom, right, top});
    }
    if (region_vertices.empty()) return 0;
    // Created on first use, since many contexts may never draw regions. glVertexAttribPointer ties
    // the buffer bound at that moment to the vertex array, so the buffer must be bound before it;
    // the stride of 8 is two floats.
    if (region_vao == 0) {
      glGenVertexArrays(1, &region_vao);
      glGenBuffers(1, &region_buffer);
      glBindVertexArray(region_vao);
      glBindBuffer(GL_ARRAY_BUFFER, region_buffer);
      glEnableVertexAttribArray(0);
      glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    }
    glBindVertexArray(region_vao);
    glBindBuffer(GL_ARRAY_BUFFER, region_buffer);
    // New contents under the same buffer name, so the vertex array's link to it stays valid
    // whatever the number of regions.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(region_vertices.size() * sizeof(float)),
                 region_vertices.data(), GL_STREAM_DRAW);
    // Two floats make one vertex: one region gives 12 floats and so 6 vertices.
    return static_cast<GLsizei>(region_vertices.size() / 2);
  }

  // Clears the regions of `pass`, cut to its target, to the clear colour.
  static void clear_regions(const RenderPass& pass) {
    const std::uint32_t tw = pass.target.width(), th = pass.target.height();
    // glClear ignores the viewport but obeys the scissor box, so the scissor is what limits the
    // clear. The colour is the one submit has just set with glClearColor.
    glEnable(GL_SCISSOR_TEST);
    for (const PixelRect& r : pass.regions) {
      if (r.x >= tw || r.y >= th || r.width == 0 || r.height == 0) continue;
      // Window row 0 is the top of the picture (see fullscreen_vertex_source).
      glScissor(static_cast<GLint>(r.x), static_cast<GLint>(r.y), static_cast<GLsizei>(std::min(r.width, tw - r.x)),
                static_cast<GLsizei>(std::min(r.height, th - r.y)));
      glClear(GL_COLOR_BUFFER_BIT);
    }
    // Must be off again, or the last region would also clip the draws and full clears of later
    // passes.
    glDisable(GL_SCISSOR_TEST);
  }

  ~ContextImpl() {
    if (context != EGL_NO_CONTEXT) {
      // The GL deletions below act on whichever context is current, so this one is made current
      // first.
      eglMakeCurrent(display, surface, surface, context);
      {
        std::lock_guard lock(graveyard->mutex);
        // From here on a surviving texture handle does nothing when released. This must happen
        // under the lock and before the context is destroyed, so that a release on another thread
        // sees either a live context or `alive` false. Names still queued are dropped, as they go
        // with the context.
        graveyard->alive = false;
        graveyard->textures.clear();
      }
      for (auto& [src, prog] : programs) glDeleteProgram(prog);
      if (vertex_shader) glDeleteShader(vertex_shader);
      glDeleteBuffers(1, &quad_buffer);
      glDeleteBuffers(1, &uniform_buffer);
      glDeleteVertexArrays(1, &quad_vao);
      if (region_buffer) glDeleteBuffers(1, &region_buffer);
      if (region_vao) glDeleteVertexArrays(1, &region_vao);
      glDeleteSamplers(1, &linear_sampler);
      glDeleteSamplers(1, &nearest_sampler);
      glDeleteFramebuffers(1, &framebuffer);
      // EGL delays destroying a context or surface that is still current, so both are unbound
      // first.
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display, context);
      if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
    }
    // Outside the context test: a context whose creation failed after open_display still holds one
    // use of the display and gives it back here.
    if (display != EGL_NO_DISPLAY) {
      auto& reg = displays();
      std::lock_guard lock(reg.mutex);
      if (--reg.users == 0) {
        eglTerminate(reg.display);
        reg.display = EGL_NO_DISPLAY;
      }
    }
  }
};

}  // namespace detail

namespace {

// Copies the source unchanged. It carries no #version line, and tex_coord and frag_color are
// undeclared here, because fragment_prelude is put in front of it.
const char* const kBlitFragment = R"(
uniform highp sampler2D source_texture;
vec4 fragment_main() {
  return texture(source_texture, tex_coord);
}
void main() { frag_color = fragment_main(); }
)";

// The info log of a shader or program, or an empty string when there is none. The reported length
// counts the terminating null, so trailing nulls and newlines are trimmed: "error\n" arrives as 7
// characters and leaves as "error".
std::string shader_log(GLuint obj, bool is_program) {
  GLint len = 0;
  if (is_program) {
    glGetProgramiv(obj, GL_INFO_LOG_LENGTH, &len);
  } else {
    glGetShaderiv(obj, GL_INFO_LOG_LENGTH, &len);
  }
  std::string log(static_cast<std::size_t>(len > 0 ? len : 0), '\0');
  if (len > 0) {
    if (is_program) {
      glGetProgramInfoLog(obj, len, nullptr, log.data());
    } else {
      glGetShaderInfoLog(obj, len, nullptr, log.data());
    }
  }
  while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
  return log;
}

// On success the caller owns the shader and must delete it. On failure the log has to be read
// before the shader is deleted.
std::expected<GLuint, std::string> compile(GLenum type, const std::string& src) {
  GLuint s = glCreateShader(type);
  const char* text = src.c_str();
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    std::string log = shader_log(s, false);
    glDeleteShader(s);
    return std::unexpected(log);
  }
  return s;
}

// Joins the process's display or opens it, and adds one use either way; a failure adds none.
// `surfaceless` tells the caller whether a context may be made current without a surface. The lock
// is held throughout, so two threads cannot both initialise the display.
std::expected<EGLDisplay, std::string> open_display(bool& surfaceless) {
  auto& reg = displays();
  std::lock_guard lock(reg.mutex);
  if (reg.display != EGL_NO_DISPLAY) {
    ++reg.users;
    surfaceless = true;
    return reg.display;
  }
  EGLDisplay d = EGL_NO_DISPLAY;
  auto get_platform = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  // With no display this asks for the client extensions, and EGL answers null where it does not
  // support that query, hence the `ext` test below.
  const char* ext = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (get_platform && ext && std::string_view(ext).find("EGL_MESA_platform_surfaceless") != std::string_view::npos) {
    d = get_platform(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) {
      surfaceless = true;
      reg.display = d;
      reg.users = 1;
      return d;
    }
  }
  // Reached when the surfaceless platform is not offered or did not initialise: falls back to the
  // default display, where create_gpu_context gives the context a small pbuffer.
  d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  EGLint major = 0, minor = 0;
  if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) {
    return std::unexpected("no EGL display");
  }
  surfaceless = false;
  reg.display = d;
  reg.users = 1;
  return d;
}

}  // namespace

// create_gpu_context answers this when no display opens; failures after that point go through
// request_device_error with the step that failed.
std::string no_adapter_error() { return "No WebGPU adapter is available"; }
std::string request_device_error(std::string_view detail) {
  return "Failed to request a WebGPU device: " + std::string(detail);
}
std::string create_surface_error(std::string_view detail) {
  return "Failed to create a WebGPU surface: " + std::string(detail);
}
std::string unsupported_surface_format_error() {
  return "The output surface does not support the required texture format";
}

// An empty handle answers size 0, the default format, an empty label and GL name 0, so callers can
// ask without testing valid() first.
std::uint32_t GpuTexture::width() const { return obj_ ? obj_->width : 0; }
std::uint32_t GpuTexture::height() const { return obj_ ? obj_->height : 0; }
TextureFormat GpuTexture::format() const { return obj_ ? obj_->format : TextureFormat::Rgba8Unorm; }
const std::string& GpuTexture::label() const {
  // The label is returned by reference, so the empty answer must be an object that outlives the
  // call.
  static const std::string empty;
  return obj_ ? obj_->label : empty;
}
std::uint32_t GpuTexture::native_name() const { return obj_ ? obj_->name : 0; }

const std::string& fragment_prelude() {
  static const std::string text =
      "#version 300 es\n"
      "precision highp float;\n"
      "precision highp int;\n"
      "in vec2 tex_coord;\n"
      "layout(location = 0) out vec4 frag_color;\n";
  return text;
}

// `declarations` go in at file scope and `statements` at the end of main, after both outputs are
// set, so they can read or replace them. For the top left corner, position (-1, 1), tex_coord is
// (0, 0) and gl_Position.y is -1, the edge of row 0.
std::string GpuContext::vertex_source(std::string_view declarations, std::string_view statements) {
  // The clip-space y is negated so that the top of the picture (tex_coord.y
  // = 0) lands in GL row 0: row 0 is then the top of every target, matching
  // uploads and read-back, and gl_FragCoord.y counts rows from the top.
  std::string text =
      "#version 300 es\n"
      "layout(location = 0) in vec2 position;\n"
      "out vec2 tex_coord;\n";
  text += declarations;
  text +=
      "void main() {\n"
      "  tex_coord = vec2(position.x * 0.5 + 0.5, 0.5 - position.y * 0.5);\n"
      "  gl_Position = vec4(position.x, -position.y, 0.0, 1.0);\n";
  text += statements;
  text += "}\n";
  return text;
}

const std::string& GpuContext::fullscreen_vertex_source() {
  static const std::string text = vertex_source({}, {});
  return text;
}

namespace {

// The objects every pass shares: the quad, the two samplers, the
// framebuffer, the uniform buffer, and the fixed GL state.
void create_shared_objects(detail::ContextImpl& impl) {
  // Two triangles that cover clip space, 6 vertices of x and y; submit relies on that count when a
  // pass has no regions.
  const float quad[12] = {-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1};
  glGenBuffers(1, &impl.quad_buffer);
  glBindBuffer(GL_ARRAY_BUFFER, impl.quad_buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  glGenVertexArrays(1, &impl.quad_vao);
  glBindVertexArray(impl.quad_vao);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);

  glGenSamplers(1, &impl.linear_sampler);
  glGenSamplers(1, &impl.nearest_sampler);
  // A sampler object overrides the filter and wrap settings of the texture on its unit, so
  // textures need none of their own, and one texture can be read linearly in one pass and by
  // nearest texel in another.
  for (auto [s, filter] : {std::pair{impl.linear_sampler, GL_LINEAR}, std::pair{impl.nearest_sampler, GL_NEAREST}}) {
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, filter);
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, filter);
    glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, 0.0f);
    glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, 32.0f);
  }
  glGenFramebuffers(1, &impl.framebuffer);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &impl.max_texture_size);
  glGenBuffers(1, &impl.uniform_buffer);
  glBindBuffer(GL_UNIFORM_BUFFER, impl.uniform_buffer);
  // Only a starting size: submit replaces the store with one of exactly the pass's uniform size.
  glBufferData(GL_UNIFORM_BUFFER, 16384, nullptr, GL_STREAM_DRAW);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  // Rows are tightly packed in both directions. With GL's default alignment of 4, a single-channel
  // plane 5 pixels wide would take 8 bytes per row and no longer match the width x height sizes
  // checked below.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

}  // namespace

std::expected<GpuContext, std::string> create_gpu_context() {
  auto impl = std::make_unique<detail::ContextImpl>();
  bool surfaceless = true;
  auto display = open_display(surfaceless);
  if (!display) return std::unexpected(no_adapter_error());
  // Stored at once, so that a failure in a later step gives the display use back through the
  // destructor of `impl`.
  impl->display = *display;
  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    return std::unexpected(request_device_error("OpenGL ES is not offered by EGL"));
  }
  EGLConfig config = nullptr;
  EGLint config_count = 0;
  const EGLint pbuffer_attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                                    EGL_NONE};
  const EGLint any_attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
  // Only a display that needs a pbuffer demands a config that supports one. When nothing matches,
  // the context is requested with no config, and a refusal by EGL is reported just below.
  eglChooseConfig(impl->display, surfaceless ? any_attribs : pbuffer_attribs, &config, 1, &config_count);
  if (config_count == 0) config = nullptr;
  const EGLint ctx_attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
  impl->context = eglCreateContext(impl->display, config, EGL_NO_CONTEXT, ctx_attribs);
  if (impl->context == EGL_NO_CONTEXT) {
    // Read before any other EGL call, because each call replaces the stored error; returning runs
    // the destructor, which makes several.
    auto err = eglGetError();
    return std::unexpected(request_device_error("eglCreateContext failed with EGL error " + hex(err)));
  }
  // One pixel is enough, because passes draw into textures through the framebuffer object and
  // never into this surface.
  if (!surfaceless && config) {
    const EGLint pb[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    impl->surface = eglCreatePbufferSurface(impl->display, config, pb);
  }
  if (!eglMakeCurrent(impl->display, impl->surface, impl->surface, impl->context)) {
    auto err = eglGetError();
    return std::unexpected(request_device_error("eglMakeCurrent failed with EGL error " + hex(err)));
  }
  // Set before the first texture exists, since a texture's destructor compares against these
  // values to decide who deletes it.
  impl->owner = std::this_thread::get_id();
  impl->graveyard->owner = impl->owner;
  impl->graveyard->context = impl->context;
  // OpenGL back end: every render target is RGBA8.
  impl->format = TextureFormat::Rgba8Unorm;

  create_shared_objects(*impl);
  auto vs = compile(GL_VERTEX_SHADER, GpuContext::fullscreen_vertex_source());
  if (!vs) {
    return std::unexpected(request_device_error("vertex stage: " + vs.error()));
  }
  impl->vertex_shader = *vs;
  // The blit program is built through the public program call, which needs the finished GpuContext
  // and the vertex shader stored just above. From here `impl` is empty and `ctx` cleans up on
  // failure.
  GpuContext ctx(std::move(impl));
  const std::string_view blit_samplers[] = {"source_texture"};
  auto blit = ctx.program("gpu-blit-pipeline", fragment_prelude() + kBlitFragment, blit_samplers);
  if (!blit) {
    return std::unexpected(request_device_error("blit: " + blit.error()));
  }
  ctx.impl_->blit_program = *blit;
  return ctx;
}

// The overlap of two rectangles, or an empty one when they are apart or only touch. For x 10,
// width 20 and x 25, width 20 it gives x 25, width 5.
PixelRect intersection(const PixelRect& a, const PixelRect& b) noexcept {
  const std::uint64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  // Summed in 64 bits: x 4294967290 plus width 10 is 4294967300, which would wrap to 4 in 32 bits.
  // The results fit 32 bits again, as an overlap is no wider than either input.
  const std::uint64_t x1 = std::min(std::uint64_t{a.x} + a.width, std::uint64_t{b.x} + b.width);
  const std::uint64_t y1 = std::min(std::uint64_t{a.y} + a.height, std::uint64_t{b.y} + b.height);
  if (x1 <= x0 || y1 <= y0) return {};
  return {static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0), static_cast<std::uint32_t>(x1 - x0),
          static_cast<std::uint32_t>(y1 - y0)};
}

GpuContext::GpuContext(std::unique_ptr<detail::ContextImpl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where ContextImpl is a complete type, as unique_ptr needs that to delete it. A
// moved-from context has no impl_ and may only be assigned to or destroyed.
GpuContext::GpuContext(GpuContext&&) noexcept = default;
GpuContext& GpuContext::operator=(GpuContext&&) noexcept = default;
GpuContext::~GpuContext() = default;

TextureFormat GpuContext::format() const { return impl_->format; }

std::string GpuContext::renderer() const {
  auto s = [](GLenum e) {
    // glGetString answers null on an error, such as no current context; that part of the text is
    // then empty.
    const auto* p = glGetString(e);
    return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
  };
  return s(GL_RENDERER) + " | " + s(GL_VERSION);
}

namespace {

// A texture of one level with storage of `internal_format`, counted in the context's stats.
std::shared_ptr<detail::TextureObject> new_texture(detail::ContextImpl& impl, std::uint32_t width, std::uint32_t height,
                                                   GLenum internal_format, TextureFormat format, std::string label) {
  auto obj = std::make_shared<detail::TextureObject>();
  glGenTextures(1, &obj->name);
  glBindTexture(GL_TEXTURE_2D, obj->name);
  // Immutable storage: the size and format are fixed for the texture's life and its contents are
  // undefined until an upload or a pass writes them. A GL failure here is not returned to the
  // caller; it stays in the error flag.
  glTexStorage2D(GL_TEXTURE_2D, 1, internal_format, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  obj->width = width;
  obj->height = height;
  obj->format = format;
  obj->label = std::move(label);
  obj->graveyard = impl.graveyard;
  ++impl.stats.textures_created;
  return obj;
}

}  // namespace

GpuTexture GpuContext::create_texture(std::uint32_t width, std::uint32_t height, std::string label) {
  // GL_RGBA8 has to agree with the format recorded beside it, because later size and format checks
  // look only at the record.
  return GpuTexture(new_texture(*impl_, width, height, GL_RGBA8, impl_->format, std::move(label)));
}

std::expected<GpuTexture, std::string> GpuContext::create_texture_rgba8(std::uint32_t width, std::uint32_t height,
                                                                        std::span<const std::uint8_t> rgba,
                                                                        std::string label) {
  // Checked before the texture is created, so a mismatch leaves nothing behind. The product is
  // taken in size_t: 32768 x 32768 x 4 is 4294967296, which would be 0 in 32 bits.
  if (rgba.size() != std::size_t{width} * height * 4) {
    return std::unexpected("texture data holds " + std::to_string(rgba.size()) + " bytes, expected width x height x 4");
  }
  GpuTexture t = create_texture(width, height, std::move(label));
  glBindTexture(GL_TEXTURE_2D, t.native_name());
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                  GL_UNSIGNED_BYTE, rgba.data());
  return t;
}

std::vector<std::uint8_t> GpuContext::read_rgba8(const GpuTexture& texture) {
  std::vector<std::uint8_t> out(std::size_t{texture.width()} * texture.height() * 4);
  // An empty handle has size 0 and so answers an empty vector without touching GL.
  if (!texture.valid() || out.empty()) return out;
  glBindFramebuffer(GL_FRAMEBUFFER, impl_->framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.native_name(), 0);
  glReadPixels(0, 0, static_cast<GLsizei>(texture.width()), static_cast<GLsizei>(texture.height()), GL_RGBA,
               GL_UNSIGNED_BYTE, out.data());
  return out;
}

std::expected<void, std::string> GpuContext::upload_rgba8(const GpuTexture& texture,
                                                          std::span<const std::uint8_t> rgba) {
  // glTexSubImage2D reads width x height x 4 bytes from the pointer whatever the span holds, so
  // the exact size check is what keeps it inside the caller's memory.
  if (!texture.valid() || rgba.size() != std::size_t{texture.width()} * texture.height() * 4) {
    return std::unexpected("texture data holds " + std::to_string(rgba.size()) + " bytes, expected width x height x 4");
  }
  glBindTexture(GL_TEXTURE_2D, texture.native_name());
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(texture.width()), static_cast<GLsizei>(texture.height()),
                  GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return {};
}

std::expected<void, std::string> GpuContext::read_rgba8(const GpuTexture& texture, std::vector<std::uint8_t>& out) {
  const std::uint32_t w = texture.width(), h = texture.height();
  if (!texture.valid() || w == 0 || h == 0) return std::unexpected("cannot read back an empty frame");
  glGetError();  // start from a clear error flag: what follows is this readback's
  // Straight into the caller's memory: the software rasteriser finishes the
  // frame and copies its tiles once, where a pack buffer adds a second copy.
  out.resize(std::size_t{w} * h * 4);
  glBindFramebuffer(GL_FRAMEBUFFER, impl_->framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.native_name(), 0);
  glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  // Detached so that the framebuffer keeps no hold on the caller's texture between calls. It is
  // done before the error check, so it happens on the failure path too.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  if (const GLenum err = glGetError(); err != GL_NO_ERROR) {
    return std::unexpected("GPU poll failed during readback: GL error " + hex(err));
  }
  return {};
}

GpuTexture GpuContext::create_plane_texture(std::uint32_t width, std::uint32_t height, std::string label) {
  return GpuTexture(new_texture(*impl_, width, height, GL_R8, TextureFormat::R8Unorm, std::move(label)));
}

std::expected<void, std::string> GpuContext::upload_plane(const GpuTexture& texture,
                                                          std::span<const std::uint8_t> bytes) {
  if (!texture.valid() || texture.format() != TextureFormat::R8Unorm ||
      bytes.size() != std::size_t{texture.width()} * texture.height()) {
    return std::unexpected("plane data holds " + std::to_string(bytes.size()) + " bytes, expected width x height");
  }
  glBindTexture(GL_TEXTURE_2D, texture.native_name());
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(texture.width()), static_cast<GLsizei>(texture.height()),
                  GL_RED, GL_UNSIGNED_BYTE, bytes.data());
  return {};
}

std::expected<void, std::string> GpuContext::read_plane(const GpuTexture& texture, std::span<std::uint8_t> out) {
  const std::uint32_t w = texture.width(), h = texture.height();
  if (!texture.valid() || w == 0 || h == 0) return std::unexpected("cannot read back an empty frame");
  // `out` is a fixed span that cannot be resized here, so the caller must provide exactly one byte
  // per pixel.
  if (texture.format() != TextureFormat::R8Unorm || out.size() != std::size_t{w} * h) {
    return std::unexpected("plane readback needs a single-channel texture and width x height bytes");
  }
  // Clears an earlier error, so that the check at the end does not blame this readback for it.
  glGetError();
  glBindFramebuffer(GL_FRAMEBUFFER, impl_->framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.native_name(), 0);
  GLint format = 0, type = 0;
  // The answer depends on what is attached to the bound framebuffer, so it can only be asked after
  // the attachment above.
  glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &format);
  glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &type);
  if (format == GL_RED && type == GL_UNSIGNED_BYTE) {
    glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RED, GL_UNSIGNED_BYTE, out.data());
  } else {
    // RGBA, the one form every implementation reads, then its first channel.
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
    glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // Every fourth byte is a red value: pixel 2 comes from byte 8.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = rgba[i * 4];
  }
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  if (const GLenum err = glGetError(); err != GL_NO_ERROR) {
    return std::unexpected("GPU poll failed during readback: GL error " + hex(err));
  }
  return {};
}

std::uint32_t GpuContext::max_texture_size() const {
  return static_cast<std::uint32_t>(impl_->max_texture_size > 0 ? impl_->max_texture_size : 0);
}

// An empty vertex source selects the shared fullscreen stage.
std::expected<std::uint32_t, std::string> GpuContext::program(std::string_view label,
                                                              const std::string& fragment_source,
                                                              std::span<const std::string_view> samplers) {
  return program(label, {}, fragment_source, samplers);
}

// Answers the cached program for these sources, or compiles and links it. The context keeps
// ownership. Label and samplers are not part of the key, so the same sources must always come with
// the same sampler order. A failure is not cached, and the next call compiles again.
std::expected<std::uint32_t, std::string> GpuContext::program(std::string_view label, std::string_view vertex_source,
                                                              const std::string& fragment_source,
                                                              std::span<const std::string_view> samplers) {
  // Programs of the shared vertex stage are known by their fragment source.
  std::string joined;
  // The null between the two sources keeps pairs apart that would otherwise join to the same text,
  // such as "ab" + "c" and "a" + "bc".
  if (!vertex_source.empty()) joined = std::string(vertex_source) + '\0' + fragment_source;
  const std::string& key = vertex_source.empty() ? fragment_source : joined;
  if (auto it = impl_->programs.find(key); it != impl_->programs.end()) {
    return it->second;
  }
  GLuint vs = impl_->vertex_shader;
  if (!vertex_source.empty()) {
    auto own = compile(GL_VERTEX_SHADER, std::string(vertex_source));
    if (!own) return std::unexpected(std::string(label) + ": vertex stage: " + own.error());
    vs = *own;
  }
  auto fs = compile(GL_FRAGMENT_SHADER, fragment_source);
  if (!fs) {
    // A vertex shader compiled for this call is deleted, but the context's shared one must survive
    // for later programs.
    if (vs != impl_->vertex_shader) glDeleteShader(vs);
    return std::unexpected(std::string(label) + ": " + fs.error());
  }
  GLuint prog = glCreateProgram();
  glAttachShader(prog, vs);
  glAttachShader(prog, *fs);
  glLinkProgram(prog);
  // A linked program no longer needs its shaders, and GL frees a deleted shader only once it is
  // detached.
  glDetachShader(prog, vs);
  glDetachShader(prog, *fs);
  glDeleteShader(*fs);
  if (vs != impl_->vertex_shader) glDeleteShader(vs);
  GLint ok = 0;
  glGetProgramiv(prog, GL_LINK_STATUS, &ok);
  if (!ok) {
    std::string log = shader_log(prog, true);
    glDeleteProgram(prog);
    return std::unexpected(std::string(label) + ": " + log);
  }
  // glUniform1i writes to the program in use, so this one has to be selected before the sampler
  // units are set.
  glUseProgram(prog);
  GLint unit = 0;
  for (auto name : samplers) {
    std::string n(name);
    GLint loc = glGetUniformLocation(prog, n.c_str());
    if (loc >= 0) glUniform1i(loc, unit);
    // Counts up even when the name is not found, as for a sampler the compiler removed, so that a
    // unit always equals the position in `samplers`. With the second of three names unused, the
    // third still gets unit 2, where submit binds input 2.
    ++unit;
  }
  GLuint block = glGetUniformBlockIndex(prog, "Uniforms");
  // Binding point 0 is where submit attaches the pass's uniform buffer. A program without this
  // block simply skips the step.
  if (block != GL_INVALID_INDEX) glUniformBlockBinding(prog, block, 0);
  impl_->programs.emplace(key, prog);
  ++impl_->stats.programs_linked;
  return prog;
}

std::size_t GpuContext::program_count() const { return impl_->programs.size(); }

std::uint32_t GpuContext::blit_program() const { return impl_->blit_program; }

// Runs the passes in recording order, so a pass can sample what an earlier one drew. The encoder
// is left without passes. Nothing is returned: GL errors go to the device error queue.
void GpuContext::submit(CommandEncoder&& encoder) {
  impl_->drain_graveyard();
  glBindVertexArray(impl_->quad_vao);
  glBindFramebuffer(GL_FRAMEBUFFER, impl_->framebuffer);
  for (const RenderPass& pass : encoder.passes_) {
    // A pass without a target is skipped entirely and does not count in passes_run.
    if (!pass.target.valid()) continue;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, pass.target.native_name(), 0);
    glViewport(0, 0, static_cast<GLsizei>(pass.target.width()), static_cast<GLsizei>(pass.target.height()));
    if (!pass.keep_contents && !pass.blend) {
      glClearColor(pass.clear[0], pass.clear[1], pass.clear[2], pass.clear[3]);
      // Only a pass without a program limits its clear to its regions. One that draws clears the
      // whole target first and then draws inside the regions.
      if (pass.program == 0 && !pass.regions.empty()) {
        impl_->clear_regions(pass);
      } else {
        glClear(GL_COLOR_BUFFER_BIT);
      }
    }
    // Program 0, which row_program answers for a shader that failed to compile, draws nothing, so
    // such a pass ends after its clear. Without regions the 6 vertices are the shared quad, which
    // is the vertex array bound at this point.
    const GLsizei vertex_count = pass.program == 0 ? 0 : (pass.regions.empty() ? 6 : impl_->fill_region_vertices(pass));
    if (vertex_count > 0) {
      glUseProgram(pass.program);
      for (std::size_t i = 0; i < pass.inputs.size(); ++i) {
        const auto& in = pass.inputs[i];
        // Input i goes to unit i, matching the units program gave the samplers, so inputs must be
        // recorded in the order of the sampler names.
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        glBindTexture(GL_TEXTURE_2D, in.texture.native_name());
        glBindSampler(static_cast<GLuint>(i),
                      in.sampler == SamplerKind::Linear ? impl_->linear_sampler : impl_->nearest_sampler);
      }
      if (!pass.uniforms.empty()) {
        glBindBuffer(GL_UNIFORM_BUFFER, impl_->uniform_buffer);
        // Re-specifying the store lets the driver hand out fresh memory while
        // earlier draws still read the previous contents.
        glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(pass.uniforms.size()), pass.uniforms.data(),
                     GL_STREAM_DRAW);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, impl_->uniform_buffer);
      }
      if (pass.blend) {
        glEnable(GL_BLEND);
        // Blends colours that are not premultiplied. Colour 1.0 at alpha 0.5 over 0.2 gives 0.5 +
        // 0.1 = 0.6; alpha uses the factor ONE instead, so 0.5 over an opaque target stays 0.5 +
        // 0.5 = 1.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      }
      glDrawArrays(GL_TRIANGLES, 0, vertex_count);
      // Blending is off between passes, as create_shared_objects left it, so a pass that does not
      // ask for it overwrites its target.
      if (pass.blend) glDisable(GL_BLEND);
      // Unbind inputs so that a later pass may render into them.
      for (std::size_t i = 0; i < pass.inputs.size(); ++i) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        glBindTexture(GL_TEXTURE_2D, 0);
      }
    }
    // fill_region_vertices may have left the region vertex array bound, and a following pass
    // without regions expects the quad's.
    if (!pass.regions.empty()) glBindVertexArray(impl_->quad_vao);
    ++impl_->stats.passes_run;
  }
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  // Starts the queued work without waiting for it to finish; wait_idle is the call that waits.
  glFlush();
  // GL reports faults of the whole submission (and of the texture creations
  // and uploads before it) through its error flag; hand them to the device
  // error queue instead of dropping them.
  for (GLenum err = glGetError(); err != GL_NO_ERROR; err = glGetError()) {
    impl_->device_errors.push_back("GL error " + hex(err) + " in '" + encoder.label_ + "'");
  }
  ++impl_->stats.submits;
  // Drops the passes' texture handles. A texture whose last handle was here is released now, after
  // its draws were issued; GL keeps the storage until those draws are done.
  encoder.passes_.clear();
}

void GpuContext::wait_idle() { glFinish(); }

const GpuStats& GpuContext::stats() const { return impl_->stats; }

void GpuContext::report_device_error(std::string message) { impl_->device_errors.push_back(std::move(message)); }

// Hands over the queue and leaves it empty, so each error is reported once.
std::vector<std::string> GpuContext::take_device_errors() { return std::exchange(impl_->device_errors, {}); }

GpuTexture acquire_or_create(GpuContext& context, const AcquireTexture& acquire, std::uint32_t width,
                             std::uint32_t height, std::string_view label) {
  // `acquire` is optional: an empty function means a new texture for each call.
  if (acquire) return acquire(width, height, label);
  return context.create_texture(width, height, std::string(label));
}

// Moves the context to the calling thread. EGL refuses while it is still current on another
// thread, so that thread must call release_current first; on refusal the recorded owner stays as
// it was.
bool GpuContext::make_current() {
  if (!eglMakeCurrent(impl_->display, impl_->surface, impl_->surface, impl_->context)) {
    return false;
  }
  impl_->owner = std::this_thread::get_id();
  // The graveyard's copy of the owner is what texture destructors read, possibly on other threads
  // at this moment, hence the lock.
  std::lock_guard lock(impl_->graveyard->mutex);
  impl_->graveyard->owner = impl_->owner;
  return true;
}

// The recorded owner does not change, but textures released in the meantime are still queued,
// because their destructor also checks that the context is current.
void GpuContext::release_current() { eglMakeCurrent(impl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }

// Only records the pass; the copy happens when the encoder is submitted. The source is stretched
// over the target with linear filtering when their sizes differ.
void blit_to_surface(GpuContext& context, CommandEncoder& encoder, const GpuTexture& source, const GpuTexture& target,
                     std::string label) {
  RenderPass pass;
  pass.label = std::move(label);
  pass.target = target;
  pass.program = context.blit_program();
  pass.inputs.push_back({source, SamplerKind::Linear});
  encoder.record(std::move(pass));
}

}  // namespace zelvane::gpu

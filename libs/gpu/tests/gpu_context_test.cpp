/*
 * Exercises a GPU context headlessly through textures, command encoders, render passes, readback,
 * the uniform byte buffer and the program cache. The pixel tests share one path: a generated
 * picture is uploaded, passes are recorded into a CommandEncoder, submit hands the encoder over,
 * and read_rgba8 brings the bytes back for comparison with an expected picture computed on the
 * CPU. Recording alone changes no pixels, so submit has to come before the readback. A context
 * belongs to the thread that created it; the last tests cover a texture released elsewhere and a
 * second context on a worker thread.
 */
#include "zelvane/gpu/gpu_context.h"

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <thread>

#include "zelvane/gpu/test_support.h"
#include "zelvane/gpu/uniform_bytes.h"

namespace zelvane::gpu {
namespace {

using test::Rgba;

TEST(GpuContextError, MessagesAreTheFixedTexts) {
  EXPECT_EQ(no_adapter_error(), "No WebGPU adapter is available");
  EXPECT_EQ(request_device_error("limits"), "Failed to request a WebGPU device: limits");
  EXPECT_EQ(create_surface_error("x"), "Failed to create a WebGPU surface: x");
  EXPECT_EQ(unsupported_surface_format_error(), "The output surface does not support the required texture format");
}

TEST(GpuContext, OpensHeadlessWithRgba8Targets) {
  ZELVANE_REQUIRE_GPU(ctx);
  EXPECT_EQ(ctx->format(), TextureFormat::Rgba8Unorm);
  EXPECT_FALSE(ctx->renderer().empty());
  auto t = ctx->create_texture(4, 2, "x");
  EXPECT_EQ(t.width(), 4u);
  EXPECT_EQ(t.height(), 2u);
  EXPECT_EQ(t.usage(), 0x17u);
  EXPECT_EQ(t.label(), "x");
}

TEST(GpuContext, UploadRejectsWrongByteCount) {
  ZELVANE_REQUIRE_GPU(ctx);
  std::vector<std::uint8_t> px(10);
  // A 2x2 RGBA8 texture needs 2 * 2 * 4 = 16 bytes, so the 10 given here have to be refused with
  // an error instead of being read past their end.
  EXPECT_FALSE(ctx->create_texture_rgba8(2, 2, px, "bad").has_value());
}

// A picture whose colour encodes its coordinates, so that any flip shows.
std::vector<std::uint8_t> coordinate_picture(std::uint32_t w, std::uint32_t h) {
  // Each step right adds 16/255 to red and each step down adds 16/255 to green, so column 3 of row
  // 2 holds 48/255 red and 32/255 green. Swapped axes show as well as flips do.
  return test::make_pixels(w, h, [&](std::uint32_t x, std::uint32_t y) {
    return Rgba{float(x) / 255.0f * 16, float(y) / 255.0f * 16, 0.5f, 1.0f};
  });
}

TEST(Blit, SameSizeReproducesTheSourceExactlyAndKeepsRowZeroOnTop) {
  ZELVANE_REQUIRE_GPU(ctx);
  auto px = coordinate_picture(8, 6);
  auto src = *ctx->create_texture_rgba8(8, 6, px, "src");
  auto dst = ctx->create_texture(8, 6, "dst");
  CommandEncoder enc;
  blit_to_surface(*ctx, enc, src, dst, "compositor-blit-pass");
  ctx->submit(std::move(enc));
  auto out = ctx->read_rgba8(dst);
  // The tolerance is 0: with equal sizes each target texel falls on one source texel, so filtering
  // has nothing to mix.
  EXPECT_EQ(test::compare_pixels(out, px, 8, 6, 0, "blit-same").largest, 0);
}

// A pass over regions draws those rectangles only (one reaching past the
// target is cut, one beyond it draws nothing), each texel as the fullscreen
// quad draws it, over the kept contents; one without a program clears its
// regions only; the next pass without regions covers the whole target again.
TEST(RegionPass, DrawsItsRectanglesOverTheKeptContents) {
  ZELVANE_REQUIRE_GPU(ctx);
  const std::uint32_t w = 40, h = 24;
  auto px = coordinate_picture(w, h);
  auto src = *ctx->create_texture_rgba8(w, h, px, "src");
  auto dst = ctx->create_texture(w, h, "dst");
  auto full = ctx->create_texture(w, h, "full");
  // On the 40x24 target the first rectangle fits, the second is cut to the 8x8 texels from (32,
  // 16), and the third starts at x = 50, beyond the right edge.
  const std::vector<PixelRect> regions = {{3, 2, 10, 5}, {32, 16, 20, 20}, {50, 0, 4, 4}};
  CommandEncoder enc;
  RenderPass fill;
  fill.target = dst;
  fill.clear = {1, 0, 0, 1};
  enc.record(fill);
  RenderPass corner;  // no program: clears its regions only
  corner.target = dst;
  corner.clear = {0, 0, 1, 1};
  // The first rectangle asks for rows 20 to 28 but the target ends at row 23, so a 2x4 corner
  // turns blue. The second lies outside. The red around them must survive although keep_contents
  // is not set.
  corner.regions = {{0, 20, 2, 9}, {45, 0, 1, 1}};
  enc.record(corner);
  RenderPass drawn;
  drawn.target = dst;
  drawn.keep_contents = true;
  drawn.program = ctx->blit_program();
  drawn.inputs.push_back({src, SamplerKind::Nearest});
  drawn.regions = regions;
  enc.record(drawn);
  // Recorded in the same encoder straight after the region pass, so that a clip left over from the
  // regions would show as missing parts of this full copy.
  blit_to_surface(*ctx, enc, src, full, "after-regions");
  ctx->submit(std::move(enc));
  // The CPU model of the three passes: the source inside a drawn region, blue in the cleared
  // corner, red elsewhere. The corner does not overlap a drawn region, so the order of the two
  // checks does not matter.
  auto expected = test::make_pixels(w, h, [&](std::uint32_t x, std::uint32_t y) {
    for (const PixelRect& r : regions) {
      if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return test::pixel_at(px, w, x, y);
    }
    if (x < 2 && y >= 20) return Rgba{0, 0, 1, 1};
    return Rgba{1, 0, 0, 1};
  });
  EXPECT_EQ(test::compare_pixels(ctx->read_rgba8(dst), expected, w, h, 0, "region-pass").largest, 0);
  EXPECT_EQ(test::compare_pixels(ctx->read_rgba8(full), px, w, h, 0, "after-region-pass").largest, 0);
}

// Readback into a caller's buffer: odd widths stay tight, the buffer is cut or
// grown to the frame, and a smaller frame after a larger one reuses the staging.
TEST(ReadbackIntoBuffer, GivesTightRowsWhateverTheBufferHeldBefore) {
  ZELVANE_REQUIRE_GPU(ctx);
  struct Case {
    std::uint32_t w, h;
    std::size_t held;
  };
  std::vector<std::uint8_t> out;
  // The frames need 780, 192, 512 and 4 bytes, so the buffer starts empty, far too long, too short
  // and slightly too long. A 65-texel row is 260 bytes, which would reveal row padding left in the
  // result.
  for (const Case c : {Case{65, 3, 0}, Case{8, 6, 100'000}, Case{64, 2, 3}, Case{1, 1, 7}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " after " << c.held);
    out.assign(c.held, 0xAB);
    auto px = coordinate_picture(c.w, c.h);
    auto tex = *ctx->create_texture_rgba8(c.w, c.h, px, "src");
    // Taken after the upload, so that the later comparison counts only textures that the readback
    // itself would create.
    const auto created = ctx->stats().textures_created;
    ASSERT_TRUE(ctx->read_rgba8(tex, out).has_value());
    EXPECT_EQ(ctx->stats().textures_created, created);
    EXPECT_EQ(out.size(), std::size_t{c.w} * c.h * 4);
    EXPECT_EQ(test::compare_pixels(out, px, c.w, c.h, 0, "readback-buffer").largest, 0);
  }
}

TEST(ReadbackIntoBuffer, RefusesAnEmptyFrame) {
  ZELVANE_REQUIRE_GPU(ctx);
  std::vector<std::uint8_t> out;
  // A default-constructed texture stands for the empty frame; it must give an error value and not
  // a crash or an empty success.
  auto r = ctx->read_rgba8(GpuTexture(), out);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "cannot read back an empty frame");
  EXPECT_GE(ctx->max_texture_size(), 2048u);
}

TEST(Blit, StretchesIntoAnotherSizeAndClearsFirst) {
  ZELVANE_REQUIRE_GPU(ctx);
  // Left half red, right half transparent; 16x8 into 8x4.
  auto px = test::make_pixels(16, 8, [](std::uint32_t x, std::uint32_t) {
    return x < 8 ? Rgba{1, 0, 0, 1} : Rgba{0, 0, 0, 0};
  });
  auto src = *ctx->create_texture_rgba8(16, 8, px, "src");
  // The target starts green, so a right half blended over the old contents, not cleared or
  // replaced, would keep green where transparent is expected.
  auto dst = test::solid_texture(*ctx, 8, 4, {0, 1, 0, 1});
  CommandEncoder enc;
  blit_to_surface(*ctx, enc, src, dst, "blit");
  ctx->submit(std::move(enc));
  auto out = ctx->read_rgba8(dst);
  // Halving the width moves the colour edge from column 8 to column 4, exactly between two target
  // texels, so no mixed column is expected.
  auto expected = test::make_pixels(8, 4, [](std::uint32_t x, std::uint32_t) {
    return x < 4 ? Rgba{1, 0, 0, 1} : Rgba{0, 0, 0, 0};
  });
  EXPECT_LE(test::compare_pixels(out, expected, 8, 4, 1, "blit-stretch").largest, 1);
}

TEST(CommandEncoder, DroppedEncoderRunsNothing) {
  ZELVANE_REQUIRE_GPU(ctx);
  auto src = test::solid_texture(*ctx, 2, 2, {1, 1, 1, 1});
  auto dst = test::solid_texture(*ctx, 2, 2, {0, 0, 1, 1});
  {
    // The inner scope destroys the encoder without a submit. Had its blit run, the white source
    // would make the red byte out[0] 255.
    CommandEncoder enc;
    blit_to_surface(*ctx, enc, src, dst, "blit");
  }
  auto out = ctx->read_rgba8(dst);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[2], 255);
}

TEST(GpuTexture, ReleasedOnAnotherThreadIsDeletedByTheOwnerLater) {
  ZELVANE_REQUIRE_GPU(ctx);
  auto t = ctx->create_texture(2, 2, "moved");
  const GLuint name = t.native_name();
  ASSERT_EQ(glIsTexture(name), GL_TRUE);
  // The texture is moved into the thread and overwritten there, which releases it away from the
  // owner. Joining first makes sure that the release has happened before the name is checked.
  std::thread([t = std::move(t)]() mutable { t = GpuTexture(); }).join();
  EXPECT_EQ(glIsTexture(name), GL_TRUE);  // the other thread only queued it
  CommandEncoder enc;
  ctx->submit(std::move(enc));  // the owner drains the queue
  EXPECT_EQ(glIsTexture(name), GL_FALSE);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_TRUE(ctx->take_device_errors().empty());
}

TEST(UniformBytes, RefusesAnAccessPastTheEnd) {
  // Offset 12 is the last that fits a 4-byte value in 16 bytes; 13 would end one byte too far.
  UniformBytes b(16);
  b.f32(12, 1.0f);
  EXPECT_EQ(b.read_f32(12), 1.0f);
  EXPECT_DEATH(b.f32(13, 1.0f), "check failed");
  EXPECT_DEATH(b.u32(16, 1), "check failed");
  // The offset is close to the largest size_t, so adding 4 wraps round to 2. A bounds check
  // written as offset + 4 <= size would let it through.
  EXPECT_DEATH((void)b.read_f32(std::size_t(-2)), "check failed");
}

TEST(ProgramCache, CompilesEachSourceOnceAndReportsCompilerLog) {
  ZELVANE_REQUIRE_GPU(ctx);
  std::string src = fragment_prelude() + "void main() { frag_color = vec4(1.0); }\n";
  auto before = ctx->program_count();
  auto a = ctx->program("a", src, {});
  // The same source under another label must return the program already made: the source decides,
  // not the label.
  auto b = ctx->program("b", src, {});
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(*a, *b);
  // Compared with a count taken beforehand, since the context may already hold programs of its
  // own.
  EXPECT_EQ(ctx->program_count(), before + 1);
  auto bad = ctx->program("broken", fragment_prelude() + "void main() { nope; }\n", {});
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().find("broken"), std::string::npos);
}

}  // namespace
}  // namespace zelvane::gpu

namespace zelvane::gpu {
namespace {

// Two contexts, each used only on the thread that made it: a worker's
// context renders while the test thread's stays current and usable.
TEST(GpuContext, ContextsOnSeparateThreadsWorkSideBySide) {
  ZELVANE_REQUIRE_GPU(ctx);
  std::vector<std::uint8_t> worker_pixels;
  std::string worker_error;
  // The worker reports through the two captured strings of results instead of asserting, because a
  // fatal assertion there would only leave the lambda. The test thread reads them only after join,
  // so they need no lock.
  std::thread worker([&] {
    auto own = create_gpu_context();
    if (!own) {
      worker_error = own.error();
      return;
    }
    auto src = test::solid_texture(*own, 2, 2, {0, 1, 0, 1});
    auto dst = own->create_texture(2, 2, "dst");
    CommandEncoder enc;
    blit_to_surface(*own, enc, src, dst, "blit");
    own->submit(std::move(enc));
    worker_pixels = own->read_rgba8(dst);
  });
  auto mine = test::solid_texture(*ctx, 2, 2, {1, 0, 0, 1});
  worker.join();
  ASSERT_TRUE(worker_error.empty()) << worker_error;
  ASSERT_EQ(worker_pixels.size(), 16u);
  EXPECT_EQ(worker_pixels[1], 255);
  // Read after the worker has finished and its context has gone out of scope, which shows that
  // this thread's context still works.
  auto px = ctx->read_rgba8(mine);
  EXPECT_EQ(px[0], 255);
}

}  // namespace
}  // namespace zelvane::gpu

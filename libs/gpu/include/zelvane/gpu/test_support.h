#pragma once
// Helpers for the GPU libraries' tests: one shared headless context per test
// process, tiny pictures and a tolerant comparison that writes the actual
// image out when it fails. No GoogleTest dependency here; the tests call
// GTEST_SKIP() themselves when shared_test_context() answers null.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "zelvane/gpu/gpu_context.h"

namespace zelvane::gpu::test {

struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
};

// The context, or null with the reason in `why` when no EGL display works.
inline GpuContext* shared_test_context(std::string* why = nullptr) {
  static std::string reason;
  static std::unique_ptr<GpuContext> ctx = [] {
    auto c = create_gpu_context();
    if (!c) {
      reason = "no headless GL context: " + c.error();
      return std::unique_ptr<GpuContext>();
    }
    return std::make_unique<GpuContext>(std::move(*c));
  }();
  if (why) *why = reason;
  return ctx.get();
}

inline std::uint8_t to_byte(float v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// A w x h picture from a function of the pixel (x, y), row 0 at the top.
template <class F>
std::vector<std::uint8_t> make_pixels(std::uint32_t w, std::uint32_t h, F f) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      Rgba c = f(x, y);
      auto* p = &px[(std::size_t{y} * w + x) * 4];
      p[0] = to_byte(c.r);
      p[1] = to_byte(c.g);
      p[2] = to_byte(c.b);
      p[3] = to_byte(c.a);
    }
  }
  return px;
}

inline GpuTexture solid_texture(GpuContext& ctx, std::uint32_t w, std::uint32_t h, Rgba c,
                                const std::string& label = "test-texture") {
  auto px = make_pixels(w, h, [&](std::uint32_t, std::uint32_t) { return c; });
  return *ctx.create_texture_rgba8(w, h, px, label);
}

inline Rgba pixel_at(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
  const auto* p = &px[(std::size_t{y} * w + x) * 4];
  return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

struct Difference {
  int largest = 0;  // in 1/255 steps
  double mean = 0;
  std::uint32_t worst_x = 0, worst_y = 0;
};

// Compares actual against expected bytes; when the largest difference exceeds
// `tolerance`, writes the actual picture to <tmp>/zelvane-<name>.pam.
inline Difference compare_pixels(const std::vector<std::uint8_t>& actual, const std::vector<std::uint8_t>& expected,
                                 std::uint32_t w, std::uint32_t h, int tolerance, const std::string& name) {
  Difference d;
  double sum = 0;
  for (std::size_t i = 0; i < actual.size() && i < expected.size(); ++i) {
    int diff = std::abs(int(actual[i]) - int(expected[i]));
    sum += diff;
    if (diff > d.largest) {
      d.largest = diff;
      d.worst_x = static_cast<std::uint32_t>((i / 4) % w);
      d.worst_y = static_cast<std::uint32_t>((i / 4) / w);
    }
  }
  d.mean = actual.empty() ? 0 : sum / double(actual.size());
  if (actual.size() != expected.size()) d.largest = 255;
  if (d.largest > tolerance) {
    std::string safe = name;
    for (char& c : safe) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
    }
    auto path = std::filesystem::temp_directory_path() / ("zelvane-" + safe + ".pam");
    std::ofstream out(path, std::ios::binary);
    out << "P7\nWIDTH " << w << "\nHEIGHT " << h << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    out.write(reinterpret_cast<const char*>(actual.data()), static_cast<std::streamsize>(actual.size()));
    std::fprintf(stderr, "pixel mismatch %s: largest %d at (%u, %u), mean %.3f; wrote %s\n", name.c_str(), d.largest,
                 d.worst_x, d.worst_y, d.mean, path.c_str());
  }
  return d;
}

}  // namespace zelvane::gpu::test

#define ZELVANE_REQUIRE_GPU(ctx_var)                                           \
  std::string zelvane_gpu_why;                                                 \
  auto* ctx_var = ::zelvane::gpu::test::shared_test_context(&zelvane_gpu_why); \
  if (ctx_var == nullptr) GTEST_SKIP() << zelvane_gpu_why

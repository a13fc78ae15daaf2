#pragma once
// Lazy programs of a shader table (effects, transitions): a row's program is
// compiled on first use and kept in the caller's cache by row name; and the
// one loop that records a chain of such rows' passes.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "zelvane/gpu/gpu_context.h"

namespace zelvane::gpu {

// Answers the program of `shader`, or "Unknown {kind} shader '{shader}'" when no
// row has that name. A row that fails to compile answers program 0 and the
// failure goes to the context's device errors, so the pass still runs (and
// draws nothing) as a device with a broken pipeline would.
template <typename FindRow, typename CompileRow>
[[nodiscard]] std::expected<std::uint32_t, std::string> row_program(
    std::unordered_map<std::string, std::uint32_t>& cache, GpuContext& context, const std::string& shader,
    std::string_view kind, FindRow find_row, CompileRow compile_row) {
  if (auto it = cache.find(shader); it != cache.end()) return it->second;
  const auto* row = find_row(shader);
  if (row == nullptr) return std::unexpected(fmt::format("Unknown {} shader '{}'", kind, shader));
  auto compiled = compile_row(context, *row);
  if (!compiled) {
    context.report_device_error(compiled.error());
    return 0u;
  }
  cache.emplace(row->name, *compiled);
  return *compiled;
}

// The names a chain of row passes gives: the table's kind in "Unknown {kind}
// shader" messages, its outputs' label and its passes' label.
struct RowPassNames {
  std::string_view kind;
  std::string_view output_label;
  std::string_view pass_label;
  std::string_view none_given;  // the message for an empty chain
};

// Records one pass per entry of `passes`, each into an output of width x
// height (from `acquire` when given, else created), and answers the last
// output. The first pass samples `inputs` (one texture per sampler, linear);
// each later pass samples the previous output in every slot. For each pass in
// turn: its uniform bytes (`uniform_bytes(pass)`, whose failure ends the
// chain), its program (row_program), its output. An empty chain fails with
// `names.none_given` and records nothing.
template <typename Pass, typename UniformBytes, typename FindRow, typename CompileRow>
[[nodiscard]] std::expected<GpuTexture, std::string> run_row_passes(
    std::unordered_map<std::string, std::uint32_t>& cache, GpuContext& context, CommandEncoder& encoder,
    std::span<const Pass> passes, std::vector<GpuTexture> inputs, std::uint32_t width, std::uint32_t height,
    const AcquireTexture& acquire, const RowPassNames& names, UniformBytes uniform_bytes, FindRow find_row,
    CompileRow compile_row) {
  if (passes.empty()) return std::unexpected(std::string(names.none_given));
  GpuTexture output;
  for (const Pass& pass : passes) {
    std::expected<std::vector<std::byte>, std::string> bytes = uniform_bytes(pass);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    auto program = row_program(cache, context, pass.shader, names.kind, find_row, compile_row);
    if (!program) return std::unexpected(std::move(program).error());
    output = acquire_or_create(context, acquire, width, height, names.output_label);
    RenderPass rp;
    rp.label = std::string(names.pass_label);
    rp.target = output;
    rp.program = *program;
    for (const GpuTexture& input : inputs) rp.inputs.push_back({input, SamplerKind::Linear});
    rp.uniforms = std::move(*bytes);
    encoder.record(std::move(rp));
    for (GpuTexture& input : inputs) input = output;
  }
  return output;
}

}  // namespace zelvane::gpu

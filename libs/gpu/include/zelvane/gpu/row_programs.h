#pragma once
// Lazy programs of a shader table (effects, transitions): a row's program is
// compiled on first use and kept in the caller's cache by row name.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>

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

}  // namespace zelvane::gpu

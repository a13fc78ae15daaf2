/*
 * Reads and sets the flush bits in the calling thread's floating-point control register. On other
 * processors the mask is zero, which makes the query false and the scope idle without special
 * cases.
 */
#include "zelvane/base/subnormal_mode.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace zelvane::base {
namespace {

#if defined(__SSE__) || defined(__x86_64__)
constexpr std::uint64_t kFlushBits = 0x8000 | 0x0040;  // MXCSR FTZ | DAZ
std::uint64_t read_mode() noexcept { return _mm_getcsr(); }
void write_mode(std::uint64_t mode) noexcept { _mm_setcsr(static_cast<unsigned>(mode)); }
#elif defined(__aarch64__)
constexpr std::uint64_t kFlushBits = std::uint64_t{1} << 24;  // FPCR FZ
std::uint64_t read_mode() noexcept {
  std::uint64_t mode;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(mode));
  return mode;
}
void write_mode(std::uint64_t mode) noexcept { __asm__ __volatile__("msr fpcr, %0" : : "r"(mode)); }
#else
constexpr std::uint64_t kFlushBits = 0;
std::uint64_t read_mode() noexcept { return 0; }
void write_mode(std::uint64_t) noexcept {}
#endif

}  // namespace

bool subnormals_flushed() noexcept { return (read_mode() & kFlushBits) != 0; }

SubnormalModeScope::SubnormalModeScope(bool flush) noexcept : saved_(read_mode()) {
  // Only the flush bits change; rounding and exception settings stay as they were.
  const std::uint64_t wanted = flush ? (saved_ | kFlushBits) : (saved_ & ~kFlushBits);
  if (wanted != saved_) write_mode(wanted);
}

SubnormalModeScope::~SubnormalModeScope() {
  // The whole register is put back, including other settings changed meanwhile, so nested scopes
  // must end in reverse order.
  if (read_mode() != saved_) write_mode(saved_);
}

}  // namespace zelvane::base

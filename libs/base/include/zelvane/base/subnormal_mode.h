#pragma once
// The processor's subnormal modes (flush-to-zero and denormals-are-zero), under
// which arithmetic, comparisons and the standard library's float-to-text take
// a subnormal number (5e-324 up to 2.2250738585072009e-308) for zero: 5e-324
// == 0.0 holds and std::to_chars writes "0". Copying a double keeps its bits
// in either mode, and the text-to-float conversions build the bits exactly.
//
// The modes belong to a thread and a new thread starts with its creator's.
// A shared library built with fast-math turns both on when it is loaded, in
// the loading thread: the desktop program and its tests run with them on from
// the start (an audio library it links is such a one). Code that must give a
// subnormal its exact value without knowing the mode it runs under sets the
// mode it needs for a scope.
//
// Known on x86 (SSE) and AArch64; elsewhere the modes read as off and a scope
// changes nothing.
//
// The compilers assume the modes off: they may turn an integer test of a
// double's bits back into a float comparison ((bits << 1) == 0 into v == 0.0),
// which the modes then answer wrongly. float_bits gives bits they cannot see
// through, so that such tests stay integer tests.

#include <bit>
#include <cstdint>

namespace zelvane::base {

[[nodiscard]] inline std::uint64_t float_bits(double value) noexcept {
  auto bits = std::bit_cast<std::uint64_t>(value);
  __asm__("" : "+r"(bits));
  return bits;
}

// Whether the current thread takes subnormals for zero.
[[nodiscard]] bool subnormals_flushed() noexcept;

// Turns both modes on (flush) or off for the current thread while it lives,
// then restores the thread's previous modes. Cheap (a register read and write
// each way); not to be moved to another thread.
class SubnormalModeScope {
 public:
  explicit SubnormalModeScope(bool flush) noexcept;
  ~SubnormalModeScope();
  SubnormalModeScope(const SubnormalModeScope&) = delete;
  SubnormalModeScope& operator=(const SubnormalModeScope&) = delete;

 private:
  std::uint64_t saved_;
};

}  // namespace zelvane::base

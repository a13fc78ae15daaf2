#pragma once
// Identifier and clock sources. New ids of elements, tracks, scenes, effects,
// keys and groups are random version-4 UUIDs; timestamps come from a clock.
// Both sit behind interfaces so that tests can make them deterministic.
// An IdSource or Clock is used by one command at a time; the OS-backed ones
// keep no state and may be shared between threads.

#include <array>
#include <cstdint>
#include <string>

namespace zelvane::timeline_engine {

class IdSource {
 public:
  virtual ~IdSource() = default;
  // One new identifier; never empty.
  [[nodiscard]] virtual std::string new_id() = 0;
};

// 16 bytes from the operating system's random source, formatted as a version-4
// UUID. The source is retried on interruption; a platform that cannot deliver
// random bytes at all is a broken invariant and aborts (no element may be
// created without an identifier).
class OsRandomIdSource final : public IdSource {
 public:
  [[nodiscard]] std::string new_id() override;
};

// Sets the version nibble (4) and the RFC 4122 variant bits of `bytes` and
// writes them as 36 lower-case hex characters in groups 8-4-4-4-12.
[[nodiscard]] std::string format_uuid_v4(std::array<std::uint8_t, 16> bytes);

// Process-wide OS id source.
[[nodiscard]] IdSource& os_id_source();

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since 1970-01-01T00:00:00Z (may be negative on a badly set clock).
  [[nodiscard]] virtual std::int64_t now_unix_millis() = 0;
};

class SystemClock final : public Clock {
 public:
  [[nodiscard]] std::int64_t now_unix_millis() override;
};

[[nodiscard]] Clock& system_clock();

// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC on the Gregorian calendar; a time before
// 1970 counts as 1970-01-01T00:00:00.000Z.
[[nodiscard]] std::string format_utc_timestamp(std::int64_t unix_millis);

}  // namespace zelvane::timeline_engine

/*
 * Produces random version-4 UUIDs and UTC timestamps from operating system sources. new_id fills
 * 16 bytes with getrandom, falls back to /dev/urandom, and aborts the process if both fail, so no
 * id is ever built from unfilled bytes. os_id_source and system_clock each hand out one shared
 * instance, created on first use.
 */
#include "zelvane/timeline_engine/ids.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <fmt/format.h>

namespace zelvane::timeline_engine {

namespace {

bool fill_from_getrandom(std::uint8_t* out, std::size_t n) {
  std::size_t got = 0;
  // A call may deliver fewer bytes than asked or be interrupted by a signal, so the loop requests
  // the remainder until n have arrived.
  while (got < n) {
    const ssize_t r = getrandom(out + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(r);
  }
  return true;
}

bool fill_from_urandom(std::uint8_t* out, std::size_t n) {
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t got = 0;
  bool ok = true;
  while (got < n) {
    const ssize_t r = ::read(fd, out + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    // End of file (0) counts as failure too; otherwise the loop would never finish.
    if (r <= 0) {
      ok = false;
      break;
    }
    got += static_cast<std::size_t>(r);
  }
  ::close(fd);
  return ok;
}

}  // namespace

std::string format_uuid_v4(std::array<std::uint8_t, 16> b) {
  // The high four bits of byte 6 hold the version and the top two bits of byte 8 the variant: 0xFF
  // becomes 0x4F and 0xBF. The other 122 bits stay random.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0F]);
  }
  return out;
}

std::string OsRandomIdSource::new_id() {
  std::array<std::uint8_t, 16> bytes{};
  if (!fill_from_getrandom(bytes.data(), bytes.size()) && !fill_from_urandom(bytes.data(), bytes.size())) {
    std::fprintf(stderr, "%s:%d: the operating system's random source delivered no bytes\n", __FILE__, __LINE__);
    std::abort();
  }
  return format_uuid_v4(bytes);
}

IdSource& os_id_source() {
  static OsRandomIdSource source;
  return source;
}

std::int64_t SystemClock::now_unix_millis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

std::string format_utc_timestamp(std::int64_t unix_millis) {
  // Times before 1970 are pinned to the epoch, since division and remainder would otherwise give
  // negative fields.
  if (unix_millis < 0) unix_millis = 0;
  const std::int64_t days = unix_millis / 86'400'000;
  const std::int64_t ms_of_day = unix_millis % 86'400'000;
  // Civil date from days since the epoch (proleptic Gregorian calendar).
  const std::int64_t z = days + 719468;
  // Years are counted from 1 March, which puts the leap day last, in eras of 400 years or 146,097
  // days. Day 0 gives era 4, yoe 369, doy 306 and mp 10, hence 1 January.
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t year = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the year that began the previous March, so 1969 becomes 1970
  // for day 0.
  if (month <= 2) ++year;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", year, month, day, ms_of_day / 3'600'000,
                     (ms_of_day / 60'000) % 60, (ms_of_day / 1000) % 60, ms_of_day % 1000);
}

}  // namespace zelvane::timeline_engine

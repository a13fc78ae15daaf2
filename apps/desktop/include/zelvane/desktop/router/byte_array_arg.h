#pragma once
// A byte-array argument ("bytes": [137, 80, 78, 71, ...]) or a sample array
// ("samples": [0.25, -1, ...]) read from its JSON text straight into octets or
// floats by a SAX pass, without building a JSON tree of thousands of numbers. CommandContext::bytes_arg uses it over the argument's
// raw text; a key the request repeats has already counted once, the last.
//
// Messages as the reading engine words them: "invalid type: map, expected a
// sequence", "invalid value: integer `256`, expected u8", "invalid type:
// floating point `1.5`, expected u8". Pure; any thread.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::desktop {

// `text` is one JSON value (an argument's text); a text that does not parse
// gives the parser's message.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> read_byte_array_text(std::string_view text);

// The same road for arrays of samples: any JSON number (integer or float),
// each taken as a 32-bit float ("invalid type: string \"x\", expected f32").
[[nodiscard]] std::expected<std::vector<float>, std::string> read_float_array_text(std::string_view text);

}  // namespace zelvane::desktop

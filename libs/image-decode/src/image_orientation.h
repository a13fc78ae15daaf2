#pragma once
// The orientation a photo's metadata asks for (the EXIF / TIFF Orientation
// tag, 1 to 8), and decoded pixels turned to it: a phone stores its pictures
// as the sensor saw them and says how to show them.

#include <cstdint>
#include <optional>
#include <span>

#include "zelvane/image_decode/image_source.h"

namespace zelvane::image_decode::decoding {

// The Orientation tag (0x0112) of the first IFD of a TIFF structure (an EXIF
// payload after its "Exif\0\0" header, or a TIFF file); none when absent,
// malformed or outside 1..8.
[[nodiscard]] std::optional<int> tiff_orientation(std::span<const std::uint8_t> tiff);

// The orientation of a JPEG's APP1 "Exif" segment before its first scan.
[[nodiscard]] std::optional<int> jpeg_orientation(std::span<const std::uint8_t> jpeg);

// The pixels as shown under `orientation`: 2 mirrored, 3 turned half round,
// 4 flipped, 5 transposed, 6 turned a quarter clockwise, 7 transversed, 8
// turned a quarter counterclockwise (5 to 8 swap width and height); 1 and
// anything else as they are.
[[nodiscard]] DecodedImage oriented(DecodedImage image, int orientation);

}  // namespace zelvane::image_decode::decoding

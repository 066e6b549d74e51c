/*
 * Finds the pixel width and height of a PNG, JPEG, BMP or GIF picture from its first bytes,
 * without decoding the picture. ReadPictureSize reads at most the first 256 KiB of a regular file
 * and passes them to PictureSizeOf. PictureSizeOf picks the format by its signature and reads the
 * size from the header with the big- or little-endian helpers. For JPEG it walks the marker
 * segments up to a start-of-frame. Every size passes through Sized, so a zero or oversized
 * dimension gives no result.
 */
#include "tailoring/picture_size.h"

#include <unistd.h>

#include <cerrno>

#include "files/files.h"

#include <cstdint>

namespace brevant {

namespace {

// These helpers do not check the string's size; each caller first makes sure the bytes at and
// after `at` exist.
std::uint32_t Be16(const std::string& b, std::size_t at) {
  return (std::uint32_t(std::uint8_t(b[at])) << 8) | std::uint8_t(b[at + 1]);
}
std::uint32_t Be32(const std::string& b, std::size_t at) {
  return (Be16(b, at) << 16) | Be16(b, at + 2);
}
std::uint32_t Le16(const std::string& b, std::size_t at) {
  return std::uint8_t(b[at]) | (std::uint32_t(std::uint8_t(b[at + 1])) << 8);
}
std::uint32_t Le32(const std::string& b, std::size_t at) {
  return Le16(b, at) | (Le16(b, at + 2) << 16);
}

// A side of 0 or above 1u << 24 (16777216) counts as no size, which also keeps both values in
// range for the int casts.
std::optional<PictureSize> Sized(std::uint32_t width, std::uint32_t height, const char* format) {
  if (width == 0 || height == 0 || width > 1u << 24 || height > 1u << 24)
    return std::nullopt;
  return PictureSize{static_cast<int>(width), static_cast<int>(height), format};
}

std::optional<PictureSize> Jpeg(const std::string& b) {
  // The walk starts at offset 2, past the FF D8 start-of-image marker that PictureSizeOf already
  // matched.
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (std::uint8_t(b[at]) != 0xFF)
      return std::nullopt;
    const std::uint8_t marker = std::uint8_t(b[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    // The length counts its own two bytes, so the next marker starts at at + 2 + length; e.g. a
    // length of 16 read at offset 2 moves the walk to offset 20.
    const std::uint32_t length = Be16(b, at + 2);
    if (length < 2)
      return std::nullopt;
    // Start-of-frame markers carry the size; C4, C8 and CC are other tables.
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > b.size())
        return std::nullopt;
      // After the length comes a precision byte, then the height at at + 5 and the width at at +
      // 7, so the width is read from the later offset.
      return Sized(Be16(b, at + 7), Be16(b, at + 5), "JPEG");
    }
    if (marker == 0xD9 || marker == 0xDA)
      return std::nullopt;  // no frame before the data
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PictureSize> PictureSizeOf(const std::string& b) {
  // The eight-byte signature is followed by the IHDR chunk, whose width and height are big-endian
  // words at offsets 16 and 20.
  if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 &&
      b.compare(12, 4, "IHDR") == 0) {
    return Sized(Be32(b, 16), Be32(b, 20), "PNG");
  }
  if (b.size() >= 4 && std::uint8_t(b[0]) == 0xFF && std::uint8_t(b[1]) == 0xD8)
    return Jpeg(b);
  if (b.size() >= 26 && b.compare(0, 2, "BM") == 0) {
    // The header size at offset 14 separates the 12-byte core header, with 16-bit sides at 18 and
    // 20, from headers of 40 bytes or more, with 32-bit sides.
    const std::uint32_t header = Le32(b, 14);
    if (header == 12)
      return Sized(Le16(b, 18), Le16(b, 20), "BMP");
    if (header < 40)
      return std::nullopt;
    // A negative height is a picture stored top-down.
    const auto height = static_cast<std::int32_t>(Le32(b, 22));
    // E.g. a stored height of -300 gives 300; negating in 64 bits keeps the smallest int32 value
    // from overflowing.
    return Sized(Le32(b, 18),
                 static_cast<std::uint32_t>(height < 0 ? -std::int64_t(height) : height), "BMP");
  }
  // The logical screen width and height are little-endian 16-bit values at offsets 6 and 8.
  if (b.size() >= 10 && (b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0)) {
    return Sized(Le16(b, 6), Le16(b, 8), "GIF");
  }
  return std::nullopt;
}

std::optional<PictureSize> ReadPictureSize(const std::filesystem::path& file) {
  // A regular file only, never through a link and never waiting on a FIFO.
  const OwnedFd fd = OpenRegularFile(file, nullptr);
  if (!fd)
    return std::nullopt;
  // JPEG headers may carry large metadata before the frame.
  std::string bytes(256 * 1024, '\0');
  std::size_t total = 0;
  while (total < bytes.size()) {
    // The loop ends at end of file, when the buffer is full, or on an error other than an
    // interrupt; the bytes read so far are still examined.
    const ssize_t n = ::read(fd.get(), bytes.data() + total, bytes.size() - total);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    total += static_cast<std::size_t>(n);
  }
  bytes.resize(total);
  return PictureSizeOf(bytes);
}

}  // namespace brevant

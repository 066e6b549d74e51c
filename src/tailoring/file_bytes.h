#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace brevant {

// The most a configuration file may hold: what one transfer carries.
inline constexpr std::uint64_t kMaxConfigurationBytes = 65535ull * 1024ull;

// A whole file's bytes, without line-end translation. False, with the reason
// in *error, when it is not a regular file (a link, a FIFO, a folder), cannot
// be read or holds more than maxBytes.
bool ReadFileBytes(const std::filesystem::path& path, std::string& bytes,
                   std::string* error = nullptr, std::uint64_t maxBytes = kMaxConfigurationBytes);
// Writes the file whole or not at all, for its owner alone (mode 0600: a
// per-device file holds the device's secrets); never through a link. False,
// with the reason in *error, unless all of it reached the disk.
bool WriteFileBytes(const std::filesystem::path& path, std::string_view bytes,
                    std::string* error = nullptr);

}  // namespace brevant

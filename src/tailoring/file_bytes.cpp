/*
 * Thin wrappers over the files library: a size-bounded read of a regular file, and a
 * whole-or-nothing mode 0600 write. bytes is assigned only on success.
 */
#include "tailoring/file_bytes.h"

#include "files/files.h"

namespace brevant {

bool ReadFileBytes(const std::filesystem::path& path, std::string& bytes, std::string* error,
                   std::uint64_t maxBytes) {
  auto read = ReadRegularFile(path, maxBytes, error);
  if (!read)
    return false;
  bytes = std::move(*read);
  return true;
}

bool WriteFileBytes(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
  return WriteFileAtomically(path, bytes, 0600, error);
}

}  // namespace brevant

#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Every file the tool writes or reads in its folders goes through here. On a
// station that operators share, a folder may hold entries another user put
// there: a symbolic link to a file of yours, a FIFO that blocks whoever opens
// it. So nothing here follows a link at the last step of a path or waits on a
// FIFO, a file is written whole beside its target and renamed into place, and
// an entry that is not what is expected is a clear message (untranslated,
// naming the path), never a hang.
namespace brevant {

// A descriptor that closes when it goes.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept;
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();

 private:
  int fd_ = -1;
};

// What an entry is, for messages: "a symbolic link", "a FIFO", "a folder", ...
std::string EntryKind(mode_t mode);

// An open folder: the entries in it are made and opened by name, so a link
// swapped in for the folder afterwards changes nothing.
class Folder {
 public:
  // The folder at the path. A link as its last step is refused unless
  // followLink says the caller's path may end in one (a place the operator
  // chose); links on the way are the path's own.
  static std::optional<Folder> Open(const std::filesystem::path& path, std::string* error,
                                    bool followLink = false);

  // The folder `name` in this one, never through a link. When it is missing
  // and makeMode is given, it is made with exactly that mode (the sticky and
  // set-group-ID bits too; neither the umask nor a default ACL narrows it).
  std::optional<Folder> Child(std::string_view name, std::optional<mode_t> makeMode,
                              std::string* error) const;

  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }
  // The folder's own mode bits (permissions, sticky and set-group-ID).
  mode_t mode() const;
  // Whether the folder was made by this Open or Child.
  bool made() const { return made_; }

 private:
  Folder(OwnedFd fd, std::filesystem::path path, bool made)
      : fd_(std::move(fd)), path_(std::move(path)), made_(made) {}
  OwnedFd fd_;
  std::filesystem::path path_;
  bool made_ = false;
};

// How MakePrivateFolder treats what it finds.
struct PrivateFolderOptions {
  bool makeParents = false;    // missing parents are made too (0700)
  bool closeToOthers = false;  // one of the user's own that others may enter is closed (0700)
  std::optional<uid_t> owner = std::nullopt;  // whose it must be: this process's user unless given
};

// The folder at the path, made with mode 0700 when missing. Refused unless it
// is a folder, not a link, that the user owns and nobody else may enter.
std::optional<Folder> MakePrivateFolder(const std::filesystem::path& path, std::string* error,
                                        const PrivateFolderOptions& options = {});

// The mode for a file in a folder that others may share: the folder's read
// and write bits (0600 in a private folder, 0660 in a group's).
mode_t SharedFileMode(const Folder& folder);

// Writes a file's bytes to a descriptor; false with the reason.
using FileWriter = std::function<bool(int fd, std::string* error)>;

// Writes the file `name` of the folder whole or not at all: a temporary file
// in the same folder (made with O_CREAT|O_EXCL|O_NOFOLLOW, given exactly
// `mode`), written, flushed to the disk, then renamed over the target. A
// target that is there and is not a regular file (a link, a FIFO, a folder)
// is refused and left as it is. On any failure the target keeps what it had.
bool WriteFileAtomically(const Folder& folder, std::string_view name, const FileWriter& writer,
                         mode_t mode, std::string* error);
bool WriteFileAtomically(const Folder& folder, std::string_view name, std::string_view bytes,
                         mode_t mode, std::string* error);
// The same at a path: its folder is the path's own (links on the way to it
// followed, as the caller gave them); the file itself never.
bool WriteFileAtomically(const std::filesystem::path& file, const FileWriter& writer, mode_t mode,
                         std::string* error);
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode,
                         std::string* error);

// For a library that writes only to a path it opens itself (a spreadsheet or
// picture writer): a temporary file beside the target, made as above, for it
// to write; Commit then checks that the name still is that file and renames
// it over the target the same way. Removed when it goes uncommitted.
class TemporaryFile {
 public:
  static std::optional<TemporaryFile> Create(const std::filesystem::path& target, mode_t mode,
                                             std::string* error);
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  const std::filesystem::path& Path() const { return path_; }
  bool Commit(std::string* error);

 private:
  TemporaryFile(Folder folder, OwnedFd fd, std::string name, std::string target);
  Folder folder_;
  OwnedFd fd_;
  std::string name_;
  std::string target_;
  std::filesystem::path path_;
  bool done_ = false;
};

// Opens a regular file for reading: a link at its last step, a FIFO, a device
// or a folder is refused without blocking. *info gets its status. With
// followLink, a link is followed (to a regular file only): for the program's
// own read-only files, which an installation reaches through links no user
// can change.
OwnedFd OpenRegularFile(const std::filesystem::path& file, std::string* error,
                        struct stat* info = nullptr, bool followLink = false);
OwnedFd OpenRegularFile(const Folder& folder, std::string_view name, std::string* error,
                        struct stat* info = nullptr);

// A regular file's bytes, opened as above; one larger than maxBytes is refused.
std::optional<std::string> ReadRegularFile(const std::filesystem::path& file,
                                           std::uint64_t maxBytes, std::string* error,
                                           bool followLink = false);
std::optional<std::string> ReadRegularFile(const Folder& folder, std::string_view name,
                                           std::uint64_t maxBytes, std::string* error);
// The bytes of an open file from its start, at most maxBytes; more is refused.
std::optional<std::string> ReadWholeFile(int fd, const std::string& what, std::uint64_t maxBytes,
                                         std::string* error);

// Appends bytes to the file `name` of the folder in one write (records of
// several writers never interleave). An existing entry is opened without
// following a link and without blocking and must be a regular file; a missing
// one is made (O_CREAT|O_EXCL, exactly `mode`), and then `header` goes before
// the bytes. Opening an existing file never asks to create it, so a folder
// with the sticky bit lets every member append to a file another member made.
bool AppendToFile(const Folder& folder, std::string_view name, std::string_view bytes,
                  std::string_view header, mode_t mode, std::string* error);

}  // namespace brevant

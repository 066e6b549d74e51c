/*
 * Reads, writes and appends files through folder descriptors, so each step names one entry inside
 * a folder already opened, and the last step follows no symbolic link unless a caller asks for
 * that. A write goes to a hidden temporary file beside the target. That file is made with O_EXCL
 * and given an exact mode. It is then flushed, the target is checked again to be a regular file or
 * absent, the temporary is renamed over it and the folder is flushed. TemporaryFile splits that
 * into Create and Commit, for a writer that works through the temporary's path. Reads stat the
 * entry before opening it, check the opened descriptor again and read up to a byte bound. Failures
 * come back as text through an optional error pointer, and the call returns false, empty or
 * nullopt.
 */
#include "files/files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace brevant {

namespace {

// Stores the reason only when the caller gave a place for it, and returns false, so a bool
// function can end with return Fail(...). Functions that return a handle call it and then return
// empty themselves.
bool Fail(std::string* error, std::string why) {
  if (error != nullptr)
    *error = std::move(why);
  return false;
}

std::string Quoted(const std::filesystem::path& path) {
  return path.string();
}

std::string SystemError(const std::filesystem::path& path, int code) {
  return Quoted(path) + ": " + std::strerror(code);
}

// A name of one step: no folder in it, and not the folder itself or its parent.
bool IsEntryName(std::string_view name) {
  // Refuses "", ".", "..", any slash and any NUL, because a NUL would cut the name short when it
  // is passed as a C string to openat.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Why the entry at fd/name is no regular file; empty when it is one or is missing.
std::string NotRegular(int folder, const std::string& name, const std::filesystem::path& path) {
  // AT_SYMLINK_NOFOLLOW makes a link at the name report as a link, so a write never replaces one.
  // A missing entry counts as fine, because the caller is about to create it. Any other stat error
  // becomes the reason.
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? std::string() : SystemError(path, errno);
  if (S_ISREG(info.st_mode))
    return {};
  return Quoted(path) + " is " + EntryKind(info.st_mode) +
         ", not a file; Brevant leaves it as it is and does not write there";
}

bool WriteAll(int fd, std::string_view bytes, std::string* error) {
  while (!bytes.empty()) {
    // write may take fewer bytes than asked. The loop sends the rest, retries on EINTR, and treats
    // a zero return as failure so that it cannot spin forever.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return Fail(error, n < 0 ? std::strerror(errno) : "nothing written");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// ".<name>.<random>": hidden, beside the target, never a name another writer
// guesses.
std::string TemporaryName(std::string_view target) {
  // Each of the ten random bytes picks one of the 62 letters and digits by remainder, which gives
  // a ten-character suffix. getrandom is called until all ten bytes are filled and is retried on
  // EINTR.
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[10] = {};
  std::size_t got = 0;
  while (got < sizeof random) {
    const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    got += static_cast<std::size_t>(n);
  }
  // The length works out as 1 for the dot, at most 230 of the target, 5 for ".tmp-" and 10 for the
  // suffix, so at most 246 bytes in all.
  std::string name = ".";
  // Room for the suffix within the 255 bytes of a name.
  name += target.substr(0, 230);
  name += ".tmp-";
  for (const unsigned char byte : random)
    name += kLetters[byte % (sizeof kLetters - 1)];
  return name;
}

// Makes a temporary file beside the target in the folder; its name in *name.
OwnedFd MakeTemporary(const Folder& folder, std::string_view target, mode_t mode, std::string* name,
                      std::string* error) {
  // Up to 100 names are tried. O_CREAT|O_EXCL with O_NOFOLLOW fails with EEXIST on any existing
  // entry, link or not, so the descriptor returned is always a file newly made here. It is created
  // at 0600, which keeps it closed to others until fchmod sets the requested mode.
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = TemporaryName(target);
    OwnedFd fd(::openat(folder.fd(), name->c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (!fd) {
      // Something is there already, even a link: another name.
      if (errno == EEXIST)
        continue;
      // Any error other than EEXIST ends the attempts. The message names the target, not the
      // temporary name.
      Fail(error, SystemError(folder.path() / std::string(target), errno));
      return {};
    }
    // Exactly this mode, whatever the umask or a default ACL would make of it.
    if (::fchmod(fd.get(), mode) != 0) {
      // errno is saved before unlinkat, which could overwrite it.
      const int why = errno;
      ::unlinkat(folder.fd(), name->c_str(), 0);
      Fail(error, SystemError(folder.path() / std::string(target), why));
      return {};
    }
    return fd;
  }
  Fail(error, Quoted(folder.path()) + ": no temporary file could be made there");
  return {};
}

// Flushes the temporary file and puts it in the target's place; removes it on failure.
bool Install(const Folder& folder, int fd, const std::string& temporary, const std::string& target,
             std::string* error) {
  // The order matters. fsync comes first, so write errors appear while the old target is still
  // intact. The target is checked again just before rename, since anything may have been put at
  // its name after the caller's first check. rename replaces the target in one step, so a reader
  // sees the old file or the new one, never a partial one.
  const std::filesystem::path path = folder.path() / target;
  auto undo = [&](std::string why) {
    ::unlinkat(folder.fd(), temporary.c_str(), 0);
    return Fail(error, std::move(why));
  };
  // A full disk shows here at the latest, before the old file is touched.
  if (::fsync(fd) != 0)
    return undo(SystemError(path, errno));
  if (std::string why = NotRegular(folder.fd(), target, path); !why.empty())
    return undo(why);
  if (::renameat(folder.fd(), temporary.c_str(), folder.fd(), target.c_str()) != 0)
    return undo(SystemError(path, errno));
  // The new name survives a crash too.
  ::fsync(folder.fd());
  return true;
}

OwnedFd OpenForReading(int folder, const std::string& name, const std::filesystem::path& path,
                       std::string* error, struct stat* info, bool followLink = false) {
  // There are two checks. fstatat before the open keeps a device or FIFO from being opened at all,
  // while fstat after the open checks the object actually obtained. O_NONBLOCK keeps the open from
  // waiting if a FIFO appears in between.
  struct stat seen {};
  // The kind is known before opening: a device is never opened at all.
  if (::fstatat(folder, name.c_str(), &seen, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    Fail(error, errno == ENOENT ? Quoted(path) + " does not exist" : SystemError(path, errno));
    return {};
  }
  if (!S_ISREG(seen.st_mode)) {
    Fail(error, Quoted(path) + " is " + EntryKind(seen.st_mode) + ", not a file");
    return {};
  }
  OwnedFd fd(
      ::openat(folder, name.c_str(),
               O_RDONLY | (followLink ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    // With O_NOFOLLOW, ELOOP means that the last step is a symbolic link.
    Fail(error, errno == ELOOP ? Quoted(path) + " is a symbolic link, not a file"
                               : SystemError(path, errno));
    return {};
  }
  // What was opened, which may have been swapped in after the look.
  if (::fstat(fd.get(), &seen) != 0) {
    Fail(error, SystemError(path, errno));
    return {};
  }
  if (!S_ISREG(seen.st_mode)) {
    Fail(error, Quoted(path) + " is " + EntryKind(seen.st_mode) + ", not a file");
    return {};
  }
  if (info != nullptr)
    *info = seen;
  return fd;
}

// The folder of a path and the last step's name ("." for a bare name).
std::pair<std::filesystem::path, std::string> Split(const std::filesystem::path& file) {
  // For "notes.txt" the folder is "." and the name is "notes.txt"; for "/a/b/c" they are "/a/b"
  // and "c". A path ending in a slash has an empty filename, which IsEntryName then refuses.
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  return {folder, file.filename().string()};
}

}  // namespace

// Leaves the source at -1, so only one owner ever closes the descriptor.
OwnedFd::OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// Closes its own descriptor before taking the other's. The self-check keeps it from closing the
// descriptor it is about to keep.
OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OwnedFd::~OwnedFd() {
  if (fd_ >= 0)
    ::close(fd_);
}

// Gives up ownership without closing. AppendToFile uses this to close the descriptor itself and
// check the result of close.
int OwnedFd::release() {
  return std::exchange(fd_, -1);
}

// Wording for messages. Character and block devices share one phrase, and any other type falls to
// the default.
std::string EntryKind(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG:
      return "a file";
    case S_IFDIR:
      return "a folder";
    case S_IFLNK:
      return "a symbolic link";
    case S_IFIFO:
      return "a FIFO";
    case S_IFSOCK:
      return "a socket";
    case S_IFCHR:
    case S_IFBLK:
      return "a device";
    default:
      return "no plain file";
  }
}

// O_NOFOLLOW covers only the last step, so links in earlier folders are still followed. On ELOOP
// or ENOTDIR, lstat finds out what is there so the message can name it.
std::optional<Folder> Folder::Open(const std::filesystem::path& path, std::string* error,
                                   bool followLink) {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
  OwnedFd fd(::open(path.c_str(), flags));
  if (!fd) {
    if (errno == ELOOP || errno == ENOTDIR) {
      struct stat info {};
      const bool seen = ::lstat(path.c_str(), &info) == 0;
      Fail(error, Quoted(path) + " is " + (seen ? EntryKind(info.st_mode) : "no folder") +
                      ", not a folder");
    } else {
      Fail(error, errno == ENOENT ? Quoted(path) + ": the folder does not exist"
                                  : SystemError(path, errno));
    }
    return std::nullopt;
  }
  return Folder(std::move(fd), path, false);
}

std::optional<Folder> Folder::Child(std::string_view name, std::optional<mode_t> makeMode,
                                    std::string* error) const {
  const std::filesystem::path path = path_ / std::string(name);
  if (!IsEntryName(name)) {
    Fail(error, Quoted(path) + ": not the name of a folder");
    return std::nullopt;
  }
  const std::string entry(name);
  bool made = false;
  // The folder is made at 0700, and the requested mode is applied only after the open succeeds and
  // only if this call made it. An existing folder therefore keeps its own mode, and a new one is
  // never wider than 0700 before it is proven to be a folder.
  if (makeMode) {
    // mkdir never follows a link at the name: one there fails with EEXIST.
    if (::mkdirat(fd(), entry.c_str(), 0700) == 0)
      made = true;
    else if (errno != EEXIST) {
      Fail(error, SystemError(path, errno));
      return std::nullopt;
    }
  }
  // The open is what decides: an entry that already existed, or one swapped in after mkdirat, is
  // used only if it is a real folder and not a link.
  OwnedFd child(::openat(fd(), entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!child) {
    struct stat info {};
    if ((errno == ELOOP || errno == ENOTDIR) &&
        ::fstatat(fd(), entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      Fail(error, Quoted(path) + " is " + EntryKind(info.st_mode) +
                      ", not a folder; Brevant does not go through it");
    } else {
      Fail(error, errno == ENOENT ? Quoted(path) + ": the folder does not exist"
                                  : SystemError(path, errno));
    }
    return std::nullopt;
  }
  if (made && ::fchmod(child.get(), *makeMode) != 0) {
    Fail(error, SystemError(path, errno));
    return std::nullopt;
  }
  return Folder(std::move(child), path, made);
}

// Returns permission and special bits only (07777), or 0 if fstat fails; a caller cannot tell that
// 0 from a folder of mode 0000.
mode_t Folder::mode() const {
  struct stat info {};
  if (::fstat(fd(), &info) != 0)
    return 0;
  return info.st_mode & 07777;
}

std::optional<Folder> MakePrivateFolder(const std::filesystem::path& path, std::string* error,
                                        const PrivateFolderOptions& options) {
  // A relative path is refused, so the result never depends on the working folder.
  if (path.empty() || !path.is_absolute()) {
    Fail(error, "\"" + Quoted(path) + "\" is no absolute folder path");
    return std::nullopt;
  }
  // A trailing slash gives an empty filename, so the call repeats without it; for example "/a/b/"
  // becomes "/a/b".
  if (!path.has_filename())
    return MakePrivateFolder(path.parent_path(), error, options);
  // Missing parents first (as the user's own, closed to others).
  std::filesystem::path parent;
  // Each prefix is made in turn, for example "/", "/a" and "/a/b" for "/a/b/c", stopping before
  // the last step. EEXIST is accepted, so parents that already exist keep their owner and mode.
  for (auto step = path.begin(); options.makeParents && step != path.end(); ++step) {
    parent /= *step;
    if (parent == path)
      break;
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
      Fail(error, SystemError(parent, errno));
      return std::nullopt;
    }
  }
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    Fail(error, SystemError(path, errno));
    return std::nullopt;
  }
  // The folder is opened without following a link and then checked through its descriptor, so the
  // owner and mode checked belong to the folder actually opened.
  auto folder = Folder::Open(path, error);
  if (!folder)
    return std::nullopt;
  struct stat info {};
  if (::fstat(folder->fd(), &info) != 0) {
    Fail(error, SystemError(path, errno));
    return std::nullopt;
  }
  // The owner must be options.owner, or the effective user when no owner is given.
  if (info.st_uid != options.owner.value_or(::geteuid())) {
    Fail(error, Quoted(path) + " belongs to another user (uid " + std::to_string(info.st_uid) +
                    "); Brevant uses only a folder of your own there");
    return std::nullopt;
  }
  // With closeToOthers, the group and other bits are cleared while the owner and special bits
  // (07700) are kept; for example 0755 becomes 0700. If fchmod fails, or closing was not asked
  // for, the check below refuses the folder.
  if ((info.st_mode & 077) != 0 && options.closeToOthers &&
      ::fchmod(folder->fd(), info.st_mode & 07700) == 0)
    return folder;
  if ((info.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    Fail(error, Quoted(path) + " is open to other users (mode " + mode +
                    "); Brevant keeps its private files only in a folder of mode 0700");
    return std::nullopt;
  }
  return folder;
}

// Takes the folder's read and write bits without its execute bits, then adds the owner's read and
// write. A folder of 0755 gives 0644, and one of 0700 gives 0600.
mode_t SharedFileMode(const Folder& folder) {
  return (folder.mode() & 0666) | 0600;
}

// The target is checked before any temporary is made, so a refusal leaves nothing behind; Install
// checks it again before rename. If the writer fails, the temporary is removed and its reason, or
// "not written", follows the path.
bool WriteFileAtomically(const Folder& folder, std::string_view name, const FileWriter& writer,
                         mode_t mode, std::string* error) {
  const std::filesystem::path path = folder.path() / std::string(name);
  if (!IsEntryName(name))
    return Fail(error, Quoted(path) + ": not the name of a file");
  const std::string target(name);
  if (std::string why = NotRegular(folder.fd(), target, path); !why.empty())
    return Fail(error, why);
  std::string temporary;
  OwnedFd fd = MakeTemporary(folder, name, mode, &temporary, error);
  if (!fd)
    return false;
  std::string why;
  if (!writer(fd.get(), &why)) {
    ::unlinkat(folder.fd(), temporary.c_str(), 0);
    return Fail(error, Quoted(path) + ": " + (why.empty() ? "not written" : why));
  }
  return Install(folder, fd.get(), temporary, target, error);
}

bool WriteFileAtomically(const Folder& folder, std::string_view name, std::string_view bytes,
                         mode_t mode, std::string* error) {
  // The lambda holds only a view of the bytes, which works because the whole write finishes inside
  // this call.
  return WriteFileAtomically(
      folder, name, [bytes](int fd, std::string* why) { return WriteAll(fd, bytes, why); }, mode,
      error);
}

bool WriteFileAtomically(const std::filesystem::path& file, const FileWriter& writer, mode_t mode,
                         std::string* error) {
  const auto [folderPath, name] = Split(file);
  // The folder part may be reached through a link (followLink true); only the last step is held to
  // the no-link rule.
  const auto folder = Folder::Open(folderPath, error, true);
  if (!folder)
    return false;
  return WriteFileAtomically(*folder, name, writer, mode, error);
}

bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode,
                         std::string* error) {
  return WriteFileAtomically(
      file, [bytes](int fd, std::string* why) { return WriteAll(fd, bytes, why); }, mode, error);
}

TemporaryFile::TemporaryFile(Folder folder, OwnedFd fd, std::string name, std::string target)
    : folder_(std::move(folder)),
      fd_(std::move(fd)),
      name_(std::move(name)),
      target_(std::move(target)),
      path_(folder_.path() / name_) {}

// Sets the source's done_ to true, so only the moved-to object removes the temporary.
TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      fd_(std::move(other.fd_)),
      name_(std::move(other.name_)),
      target_(std::move(other.target_)),
      path_(std::move(other.path_)),
      done_(std::exchange(other.done_, true)) {}

// Removes the temporary if Commit was never called. After Commit, done_ is set and the file has
// been either renamed or removed already.
TemporaryFile::~TemporaryFile() {
  if (!done_)
    ::unlinkat(folder_.fd(), name_.c_str(), 0);
}

// Runs the same checks as WriteFileAtomically, but returns the open temporary for the caller to
// fill before Commit.
std::optional<TemporaryFile> TemporaryFile::Create(const std::filesystem::path& target, mode_t mode,
                                                   std::string* error) {
  const auto [folderPath, name] = Split(target);
  if (!IsEntryName(name)) {
    Fail(error, Quoted(target) + ": not the name of a file");
    return std::nullopt;
  }
  auto folder = Folder::Open(folderPath, error, true);
  if (!folder)
    return std::nullopt;
  if (std::string why = NotRegular(folder->fd(), name, target); !why.empty()) {
    Fail(error, why);
    return std::nullopt;
  }
  std::string temporary;
  OwnedFd fd = MakeTemporary(*folder, name, mode, &temporary, error);
  if (!fd)
    return std::nullopt;
  return TemporaryFile(std::move(*folder), std::move(fd), temporary, name);
}

// done_ is set first, so a second Commit is refused and the destructor does nothing, whatever the
// outcome. The device and inode of the held descriptor are compared with the entry now at the
// name. If they differ, the entry there is removed instead of installed.
bool TemporaryFile::Commit(std::string* error) {
  if (done_)
    return Fail(error, Quoted(folder_.path() / target_) + ": written already");
  done_ = true;
  const std::filesystem::path path = folder_.path() / target_;
  // The library wrote through the name: it must still be the file made here.
  struct stat made {};
  struct stat named {};
  if (::fstat(fd_.get(), &made) != 0 ||
      ::fstatat(folder_.fd(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      made.st_dev != named.st_dev || made.st_ino != named.st_ino) {
    ::unlinkat(folder_.fd(), name_.c_str(), 0);
    return Fail(error, Quoted(path) + ": the temporary file was replaced while it was written");
  }
  return Install(folder_, fd_.get(), name_, target_, error);
}

OwnedFd OpenRegularFile(const std::filesystem::path& file, std::string* error, struct stat* info,
                        bool followLink) {
  const auto [folderPath, name] = Split(file);
  if (!IsEntryName(name)) {
    Fail(error, Quoted(file) + " is no file name");
    return {};
  }
  // The path's own folders are followed as given; the file itself never.
  OwnedFd folder(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    Fail(error, errno == ENOENT ? Quoted(file) + " does not exist" : SystemError(file, errno));
    return {};
  }
  return OpenForReading(folder.get(), name, file, error, info, followLink);
}

OwnedFd OpenRegularFile(const Folder& folder, std::string_view name, std::string* error,
                        struct stat* info) {
  const std::filesystem::path path = folder.path() / std::string(name);
  if (!IsEntryName(name)) {
    Fail(error, Quoted(path) + " is no file name");
    return {};
  }
  return OpenForReading(folder.fd(), std::string(name), path, error, info);
}

// The buffer starts at the size stat reports, then grows by up to 64 KiB at a time, capped at
// maxBytes + 1, until pread returns 0. For example, with maxBytes 100 and a file that stat reports
// at 100 bytes but that has since grown, the buffer grows to 101, one more byte is read, and a
// total of 101 fails. pread leaves the descriptor's own offset untouched.
std::optional<std::string> ReadWholeFile(int fd, const std::string& what, std::uint64_t maxBytes,
                                         std::string* error) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    Fail(error, what + ": " + std::strerror(errno));
    return std::nullopt;
  }
  const auto tooLarge = [&](std::uint64_t size) {
    Fail(error, what + " is too large (" + std::to_string(size) + " bytes; at most " +
                    std::to_string(maxBytes) + " are read)");
    return std::nullopt;
  };
  // A size from stat above the bound fails before any buffer is allocated.
  if (static_cast<std::uint64_t>(info.st_size) > maxBytes)
    return tooLarge(static_cast<std::uint64_t>(info.st_size));
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::uint64_t total = 0;
  for (;;) {
    // One byte past the bound tells a file that grew meanwhile.
    if (total == bytes.size()) {
      if (total > maxBytes)
        return tooLarge(total);
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(maxBytes + 1, total + 65536)));
    }
    const ssize_t n =
        ::pread(fd, bytes.data() + total, bytes.size() - total, static_cast<off_t>(total));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      Fail(error, what + ": " + std::strerror(errno));
      return std::nullopt;
    }
    if (n == 0)
      break;
    total += static_cast<std::uint64_t>(n);
  }
  if (total > maxBytes)
    return tooLarge(total);
  bytes.resize(static_cast<std::size_t>(total));
  return bytes;
}

std::optional<std::string> ReadRegularFile(const std::filesystem::path& file,
                                           std::uint64_t maxBytes, std::string* error,
                                           bool followLink) {
  const OwnedFd fd = OpenRegularFile(file, error, nullptr, followLink);
  if (!fd)
    return std::nullopt;
  return ReadWholeFile(fd.get(), Quoted(file), maxBytes, error);
}

std::optional<std::string> ReadRegularFile(const Folder& folder, std::string_view name,
                                           std::uint64_t maxBytes, std::string* error) {
  const OwnedFd fd = OpenRegularFile(folder, name, error);
  if (!fd)
    return std::nullopt;
  return ReadWholeFile(fd.get(), Quoted(folder.path() / std::string(name)), maxBytes, error);
}

// An existing file is opened first without O_CREAT. Only on ENOENT is the file created with
// O_EXCL, so the call knows whether it made the file, and the header is written only then. EEXIST
// at creation means another writer made the file between the two opens, so the loop tries again,
// at most 4 times in all.
bool AppendToFile(const Folder& folder, std::string_view name, std::string_view bytes,
                  std::string_view header, mode_t mode, std::string* error) {
  const std::filesystem::path path = folder.path() / std::string(name);
  if (!IsEntryName(name))
    return Fail(error, Quoted(path) + ": not the name of a file");
  const std::string entry(name);
  // Another writer may make the file between the two opens: then it is there.
  for (int attempt = 0; attempt < 4; ++attempt) {
    OwnedFd fd(::openat(folder.fd(), entry.c_str(),
                        O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    bool made = false;
    if (!fd && errno == ENOENT) {
      fd = OwnedFd(::openat(folder.fd(), entry.c_str(),
                            O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!fd && errno == EEXIST)
        continue;
      made = static_cast<bool>(fd);
    }
    if (!fd) {
      if (errno == ELOOP)
        return Fail(error, Quoted(path) + " is a symbolic link, not a file; nothing was written");
      // A FIFO nobody reads answers a non-blocking open so.
      if (errno == ENXIO)
        return Fail(error, Quoted(path) + " is a FIFO, not a file; nothing was written");
      return Fail(error, SystemError(path, errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
      return Fail(error, SystemError(path, errno));
    if (!S_ISREG(info.st_mode)) {
      return Fail(error, Quoted(path) + " is " + EntryKind(info.st_mode) +
                             ", not a file; nothing was written");
    }
    // Only a file made by this call gets the mode; an existing file keeps its own.
    if (made && ::fchmod(fd.get(), mode) != 0)
      return Fail(error, SystemError(path, errno));
    std::string record;
    if (made)
      record = header;
    record += bytes;
    // One write with O_APPEND keeps a record in one piece.
    const ssize_t written = ::write(fd.get(), record.data(), record.size());
    // A short write is reported as a failure, even though part of the record may already be in the
    // file.
    if (written != static_cast<ssize_t>(record.size())) {
      return Fail(error, written < 0 ? SystemError(path, errno) : Quoted(path) + ": short write");
    }
    // release hands the descriptor over, so the result of close is checked and the OwnedFd
    // destructor does not close it a second time.
    if (::close(fd.release()) != 0)
      return Fail(error, SystemError(path, errno));
    return true;
  }
  return Fail(error, Quoted(path) + ": the file could not be opened");
}

}  // namespace brevant

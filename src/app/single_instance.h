#pragma once

#include <optional>
#include <string>

namespace brevant {

// A one-copy guard: an exclusive lock on a file of the given name in the
// user's private runtime folder ($XDG_RUNTIME_DIR/brevant, else
// /tmp/brevant-UID, each only once it is shown to be the user's own 0700
// folder), so no other user can hold it. The kernel releases it when the
// process ends, however it ends.
class SingleInstanceGuard {
 public:
  // Nothing when another process holds the lock; nothing, with *problem
  // saying why, when there is no private folder for it.
  static std::optional<SingleInstanceGuard> Acquire(const std::string& name,
                                                    std::string* problem = nullptr);
  // The same on a lock file at a path of the caller's (never through a link,
  // never a FIFO); *problem says why when it is no lock file.
  static std::optional<SingleInstanceGuard> AcquireFile(const std::string& path,
                                                        std::string* problem = nullptr);
  // Where the named lock lives; nothing, with *why, without a private folder.
  static std::optional<std::string> LockPath(const std::string& name, std::string* why = nullptr);

  SingleInstanceGuard(SingleInstanceGuard&& other) noexcept;
  SingleInstanceGuard& operator=(SingleInstanceGuard&& other) noexcept;
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;
  ~SingleInstanceGuard();

 private:
  explicit SingleInstanceGuard(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The guard's name for the desktop application.
inline constexpr const char* kSingleInstanceName = "Ostrel_Brevant";

// Raises the open-file soft limit to the hard limit: every delivery job and
// capture handle costs descriptors.
void RaiseOpenFileLimit();

}  // namespace brevant

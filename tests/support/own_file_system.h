#pragma once

// A small tmpfs of the test's own, mounted in a mount namespace of the
// test's process: nothing outside sees it, it goes with the process, and a
// test fills it to see what a full disk does.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace brevant::testing {

class TinyFileSystem {
 public:
  // Empty when the file system is mounted at Path(), else why not (the test
  // then skips with it).
  std::string Mount(const char* size = "size=64k") {
    if (::geteuid() != 0)
      return "needs root: the test mounts a file system of its own";
    if (::unshare(CLONE_NEWNS) != 0)
      return std::string("unshare: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("mount --make-rprivate /: ") + std::strerror(errno);
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, size) != 0)
      return std::string("mount tmpfs: ") + std::strerror(errno);
    mounted_ = true;
    return {};
  }
  ~TinyFileSystem() {
    if (mounted_ && ::umount2(dir_.path().c_str(), 0) != 0)
      ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  const std::filesystem::path& Path() const { return dir_.path(); }

  // Fills what is left of it with one file; false when nothing could be written.
  bool Fill(const std::string& name = "filler") const {
    FILE* file = std::fopen((dir_.path() / name).c_str(), "wb");
    if (file == nullptr)
      return false;
    static const std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), file) == block.size()) {
    }
    std::fclose(file);
    return true;
  }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

}  // namespace brevant::testing

#pragma once

// The brevant program as the operator starts it, from a copy of the bundle
// of the test's own (the program, its pictures, texts and settings), so
// what it writes beside itself (data.db) is the test's. Copies it started
// and that still run are killed when the copy goes.
//
// With Programs::WithEngine the link engine brevant-link is there too, and
// both programs are copies of their own, never links to the bundle's files:
// a capability the test gives them (or the bundle's carry) stays where it was
// given.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QTest>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace brevant::testing {

class BundleCopy {
 public:
  enum class Programs { Window, WithEngine };

  explicit BundleCopy(Programs programs = Programs::Window) {
    const std::filesystem::path source = BundleDir();
    bundle_ = dir_ / "bundle";
    runtime_ = dir_ / "runtime";
    std::filesystem::create_directories(bundle_);
    std::filesystem::create_directories(runtime_);
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    if (programs == Programs::WithEngine) {
      // A plain copy carries no extended attribute, so no capability.
      for (const char* program : {"brevant", "brevant-link"})
        std::filesystem::copy_file(source / program, bundle_ / program);
    } else {
      std::error_code error;
      // A link where the file system allows it: the program is large.
      std::filesystem::create_hard_link(source / "brevant", bundle_ / "brevant", error);
      if (error)
        std::filesystem::copy_file(source / "brevant", bundle_ / "brevant");
    }
    for (const char* item : {"Setting.ini", "Languages", "Skin", "Icons", "Log"}) {
      if (std::filesystem::exists(source / item))
        std::filesystem::copy(source / item, bundle_ / item,
                              std::filesystem::copy_options::recursive);
    }
  }

  ~BundleCopy() {
    for (pid_t pid : started_) {
      if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  }
  BundleCopy(const BundleCopy&) = delete;
  BundleCopy& operator=(const BundleCopy&) = delete;

  // Starts the program in a clean environment plus these entries (the
  // platform: "QT_QPA_PLATFORM=offscreen", or xcb with DISPLAY); its pid.
  // A launcher (a program and its arguments, the first by its full path)
  // runs it in its place and must exec it, so the pid stays the program's.
  pid_t Start(const std::vector<std::string>& platform,
              const std::vector<std::string>& launcher = {}) {
    std::vector<std::string> env = {
        "XDG_RUNTIME_DIR=" + runtime_.string(),
        "HOME=" + dir_.path().string(),
        "LANG=C.UTF-8",
        "PATH=/usr/bin:/bin",
    };
    env.insert(env.end(), platform.begin(), platform.end());
    std::vector<char*> envp;
    for (auto& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = launcher;
    args.push_back((bundle_ / "brevant").string());
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data());
    EXPECT_EQ(failed, 0) << argv[0];
    started_.push_back(failed == 0 ? pid : -1);
    return failed == 0 ? pid : -1;
  }

  // Waits for the process to end; its exit status, -1 if it did not end by
  // itself (or was ended by a signal).
  static int WaitEnd(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    const bool ended = QTest::qWaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                                       static_cast<int>(limit.count()));
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static bool Running(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

  // The program is up once its store exists (its signal handling is in place by then).
  bool WaitUp(pid_t pid) const {
    return QTest::qWaitFor([&] { return std::filesystem::exists(Database()) || !Running(pid); },
                           30000) &&
           std::filesystem::exists(Database());
  }

  const std::filesystem::path& Folder() const { return bundle_; }
  // The copy's own folder: the bundle, the runtime folder, and HOME.
  const std::filesystem::path& Root() const { return dir_.path(); }
  const std::filesystem::path& Runtime() const { return runtime_; }
  std::filesystem::path Database() const { return bundle_ / "data.db"; }

  // The store file's inode, 0 when it is gone.
  std::uint64_t StoreIdentity() const {
    struct stat info {};
    return ::stat(Database().c_str(), &info) == 0 ? info.st_ino : 0;
  }

 private:
  TempDir dir_;
  std::filesystem::path bundle_;
  std::filesystem::path runtime_;
  std::vector<pid_t> started_;
};

}  // namespace brevant::testing

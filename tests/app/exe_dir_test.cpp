/*
 * Tests ScratchDirectoryFor, which picks the folder for scratch data: the executable's own folder
 * when the second argument is true; otherwise a "brevant" subfolder of the runtime folder; and,
 * when that folder is unset, empty, relative or missing, a "brevant-UID" folder in the temp
 * folder. The folder it makes is owner-only (0700), and a second call finds it already made. In
 * the temp folder, a name that is a link, a file, a folder open to others or another user's folder
 * is refused with nullopt and a reason.
 */
#include "app/exe_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <vector>

#include "support/temp_dir.h"

namespace brevant {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

fs::perms Mode(const fs::path& p) {
  // symlink_status reads a link's own bits rather than its target's, and the mask drops the
  // file-type bits so the result compares directly with owner_all.
  return fs::symlink_status(p).permissions() & fs::perms::mask;
}

// An installed copy's folder is root's: data.db goes to a folder of the user's own.
TEST(ScratchDirectory, BesideTheProgramOnlyWhenItsFolderIsWritable) {
  TempDir exe, runtime, temp;
  const unsigned me = ::geteuid();
  // True says the executable's folder is writable: it is returned as is, and nothing may be
  // created in the runtime folder.
  EXPECT_EQ(ScratchDirectoryFor(exe.path(), true, runtime.path().c_str(), me, temp.path()),
            exe.path());
  EXPECT_FALSE(fs::exists(runtime / "brevant"));

  const auto chosen =
      ScratchDirectoryFor(exe.path(), false, runtime.path().c_str(), me, temp.path());
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, runtime / "brevant");
  EXPECT_EQ(Mode(*chosen), fs::perms::owner_all);
  // A second start finds it made.
  EXPECT_EQ(ScratchDirectoryFor(exe.path(), false, runtime.path().c_str(), me, temp.path()),
            chosen);
}

TEST(ScratchDirectory, WithoutAUsableRuntimeFolderTheSharedTempIsUsed) {
  TempDir exe, temp;
  const unsigned me = ::geteuid();
  const fs::path mine = temp / ("brevant-" + std::to_string(me));
  // Unset, empty, relative and nonexistent runtime values must each lead to the same per-user name
  // in the temp folder.
  for (const char* runtime :
       {static_cast<const char*>(nullptr), "", "relative/run", "/nonexistent/run"}) {
    SCOPED_TRACE(runtime == nullptr ? "(unset)" : runtime);
    EXPECT_EQ(ScratchDirectoryFor(exe.path(), false, runtime, me, temp.path()), mine);
    EXPECT_EQ(Mode(mine), fs::perms::owner_all);
  }
}

// In the shared temp folder anyone may have taken the name first.
TEST(ScratchDirectory, AFolderThatIsNotTheUsersAloneIsRefused) {
  TempDir exe, temp, elsewhere;
  const unsigned me = ::geteuid();
  struct Case {
    const char* what;
    // With me + 1 the test still creates the folder as itself, so the folder's owner differs from
    // the user who asks.
    unsigned user;  // who asks; the test process makes the name
    std::function<void(const fs::path&)> make;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"a symbolic link to a folder", me,
       [&](const fs::path& p) { fs::create_directory_symlink(elsewhere.path(), p); },
       "is a symbolic link, not a folder"},
      {"a file", me, [](const fs::path& p) { std::ofstream(p) << "x"; }, "is a file, not a folder"},
      {"a folder open to others", me,
       [](const fs::path& p) {
         fs::create_directory(p);
         fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
       },
       "open to other users"},
      {"another user's folder", me + 1,
       [](const fs::path& p) {
         fs::create_directory(p);
         fs::permissions(p, fs::perms::owner_all);
       },
       "belongs to another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The name carries the asking user's id, and each case removes it at the end, so one case's
    // leftover never meets the next.
    const fs::path name = temp / ("brevant-" + std::to_string(c.user));
    c.make(name);
    std::string why;
    EXPECT_EQ(ScratchDirectoryFor(exe.path(), false, nullptr, c.user, temp.path(), &why),
              std::nullopt);
    // The reason must name both the refused path and the cause.
    EXPECT_NE(why.find(name.string()), std::string::npos) << why;
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
    fs::remove_all(name);
  }
}

}  // namespace
}  // namespace brevant

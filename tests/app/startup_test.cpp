#include "app/startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "app/exe_dir.h"
#include "i18n/language.h"
#include "support/temp_dir.h"

namespace brevant {
namespace {

using testing::TempDir;

// Points the runtime folder at a private one so parallel tests never meet.
class RuntimeDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old != nullptr)
      saved_ = old;
    hadOld_ = old != nullptr;
    ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    if (hadOld_) {
      ::setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }
  TempDir dir_;
  std::string saved_;
  bool hadOld_ = false;
};

// A lock file is taken only as a plain file: a link or a FIFO in its place
// (the shared .brevant.lock of brevant-cli runs) is refused at once, saying why.
TEST(LockFile, ALinkOrAFifoIsNoLockFile) {
  TempDir dir;
  const auto victim = dir.Write("victim", "the victim's own");
  std::filesystem::create_symlink(victim, dir / "link.lock");
  ASSERT_EQ(::mkfifo((dir / "fifo.lock").c_str(), 0666), 0);
  const std::pair<const char*, const char*> cases[] = {{"link.lock", "is a symbolic link"},
                                                       {"fifo.lock", "is a FIFO"}};
  for (const auto& [name, says] : cases) {
    std::string problem;
    EXPECT_FALSE(SingleInstanceGuard::AcquireFile((dir / name).string(), &problem)) << name;
    EXPECT_NE(problem.find(says), std::string::npos) << problem;
  }
  EXPECT_EQ(testing::ReadBytes(victim), "the victim's own");
}

TEST_F(RuntimeDirTest, SecondCopyIsRefusedUntilTheFirstEnds) {
  EXPECT_EQ(SingleInstanceGuard::LockPath("Ostrel_Brevant"),
            (dir_.path() / "brevant" / "Ostrel_Brevant").string());
  auto first = SingleInstanceGuard::Acquire("Ostrel_Brevant");
  ASSERT_TRUE(first.has_value());

  // Another process asks for the same guard: refused while the first holds it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Drop the inherited descriptor's lock view: a new open competes for it.
    const bool got = SingleInstanceGuard::Acquire("Ostrel_Brevant").has_value();
    ::_exit(got ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  first.reset();
  EXPECT_TRUE(SingleInstanceGuard::Acquire("Ostrel_Brevant").has_value());
}

TEST_F(RuntimeDirTest, StartAppCoreEndsSilentlyWhenAnotherCopyRuns) {
  TempDir exe;
  auto running = StartAppCore(exe.path(), true);
  ASSERT_TRUE(running.has_value());
  EXPECT_FALSE(StartAppCore(exe.path(), true).has_value());
  // Front ends that may run side by side do not ask for the guard.
  EXPECT_TRUE(StartAppCore(exe.path(), false).has_value());
}

// Without XDG_RUNTIME_DIR the lock goes to /tmp/brevant-UID, never to /tmp
// itself: another user holding /tmp/Ostrel_Brevant keeps no operator's window
// from starting, and a /tmp/brevant-UID someone else made first is refused
// with a message saying so. /tmp is a tmpfs of the test's own here.
TEST(OneCopyLock, LivesOnlyInAFolderOfTheUsersOwn) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root: the test mounts a /tmp of its own";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/tmp", "tmpfs", 0, "size=1m") != 0)
      ::_exit(10);
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", "/tmp", 1);
    const std::string exe = "/tmp/exe";
    ::mkdir(exe.c_str(), 0700);
    // Another user's lock in /tmp itself changes nothing.
    const int theirs = ::open("/tmp/Ostrel_Brevant", O_RDWR | O_CREAT, 0644);
    if (theirs < 0 || ::flock(theirs, LOCK_EX) != 0)
      ::_exit(11);
    std::string refusal;
    {
      auto core = StartAppCore(exe, true, &refusal);
      if (!core || !refusal.empty())
        ::_exit(12);
    }
    // A /tmp/brevant-UID of another user's: refused, saying why.
    const std::string mine = "/tmp/brevant-" + std::to_string(::geteuid());
    std::filesystem::remove_all(mine);
    ::mkdir(mine.c_str(), 0700);
    if (::chown(mine.c_str(), 65534, 65534) != 0)
      ::_exit(13);
    if (StartAppCore(exe, true, &refusal))
      ::_exit(14);
    if (refusal.find(mine) == std::string::npos ||
        refusal.find("belongs to another user") == std::string::npos)
      ::_exit(15);
    // A link in its place is refused too.
    std::filesystem::remove_all(mine);
    std::filesystem::create_directory_symlink(exe, mine);
    refusal.clear();
    if (StartAppCore(exe, true, &refusal) || refusal.find("symbolic link") == std::string::npos)
      ::_exit(16);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's check that failed (see the test's code)";
}

TEST_F(RuntimeDirTest, StartAppCoreReadsSettingsSkinAndRaisesTheFileLimit) {
  TempDir exe;
  exe.Write("Setting.ini", "[Color]\nChildBkColor=1,2,3\n");
  // A soft limit below the hard one, as a login session gives, so raising it shows.
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  ASSERT_GT(before.rlim_max, 64u) << "no room below the hard limit";
  struct rlimit lowered = before;
  lowered.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

  auto core = StartAppCore(exe.path(), false);
  struct rlimit after {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  ::setrlimit(RLIMIT_NOFILE, &before);
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  EXPECT_EQ(after.rlim_max, before.rlim_max);
  ASSERT_TRUE(core.has_value());
  EXPECT_EQ(core->settings.childBkColor, PackColor(1, 2, 3));
  EXPECT_EQ(core->skin.Path("main_bk.png"), exe.path() / "Skin" / "main_bk.png");
  EXPECT_EQ(CurrentLanguageName(), "English");
}

TEST(SkinPaths, ListsEveryImageOnceBesideTheExecutable) {
  const auto names = SkinPaths::FileNames();
  EXPECT_EQ(names.size(), 44u);
  std::set<std::string_view> unique(names.begin(), names.end());
  EXPECT_EQ(unique.size(), names.size());
  EXPECT_TRUE(unique.count("help_normal.bmp"));
  EXPECT_EQ(SkinPaths("/opt/b").Path("select.bmp"),
            std::filesystem::path("/opt/b/Skin/select.bmp"));
}

TEST(ExecutableDirectory, IsTheFolderOfThisTestProgramWithATrailingSlash) {
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string expected = std::filesystem::path(self).parent_path().string() + "/";
  EXPECT_EQ(ExecutableDirectoryText(), expected);
  EXPECT_EQ(DirectoryOfExecutable("/opt/brevant/brevant"), "/opt/brevant/");
  EXPECT_EQ(DirectoryOfExecutable("brevant"), "./");
}

}  // namespace
}  // namespace brevant

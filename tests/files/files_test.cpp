// The one way the tool writes and reads its files: entries another user
// planted (a link to a file of yours, a FIFO, a folder) are refused and left
// as they are, nothing blocks, and a file is replaced whole or not at all.
#include "files/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "support/own_file_system.h"
#include "support/temp_dir.h"

namespace brevant {
namespace {

using testing::ReadBytes;
using testing::TempDir;

// A test that blocks on a FIFO ends with this message instead of hanging the run.
class NoHang {
 public:
  // Arms a 20-second alarm that lasts as long as the object does. The handler calls only write and
  // _exit, which are allowed inside a signal handler, and ends the process with status 3, so an
  // open or read stuck on a FIFO fails the run with a message.
  NoHang() {
    ::signal(SIGALRM, [](int) {
      static const char kText[] = "a file operation blocked\n";
      // sizeof counts the terminating NUL, so subtracting one writes just the visible text and its
      // newline.
      [[maybe_unused]] const auto n = ::write(2, kText, sizeof kText - 1);
      ::_exit(3);
    });
    ::alarm(20);
  }
  // alarm(0) cancels the pending alarm, so a test that finishes in time never reaches the handler.
  ~NoHang() { ::alarm(0); }
};

// lstat reports a symbolic link's own mode, not its target's. The 07777 mask keeps the permission,
// setuid, setgid and sticky bits and drops the file-type bits, so the result compares directly
// with literals such as 0600 or 03770.
mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Returns bare names, sorted, so a test can compare a folder's whole content with one vector
// literal; a leftover temporary file would show up as an extra name.
std::vector<std::string> Entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What another user may have put where the tool writes or reads a file.
struct Planted {
  // Shown through SCOPED_TRACE, so a failing round names the kind of entry planted.
  const char* what;
  // Creates the entry at `at`. The link kinds point it at `victim`, a file outside the tool's
  // folder that must come through untouched.
  std::function<void(const std::filesystem::path& at, const std::filesystem::path& victim)> plant;
};

// Built once as a function-local static and shared by the write, read and append tests. The FIFO
// kind uses ASSERT_EQ inside a void lambda, which gtest permits.
const std::vector<Planted>& PlantedEntries() {
  static const std::vector<Planted> entries = {
      {"a symbolic link to another file",
       [](const auto& at, const auto& victim) { std::filesystem::create_symlink(victim, at); }},
      {"a dangling symbolic link",
       [](const auto& at, const auto& victim) {
         // Appending ".absent" to the victim's name gives a link whose target does not exist.
         std::filesystem::create_symlink(victim.string() + ".absent", at);
       }},
      {"a FIFO", [](const auto& at, const auto&) { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); }},
      {"a folder", [](const auto& at, const auto&) { std::filesystem::create_directory(at); }},
  };
  return entries;
}

// dir_ is the folder the tool writes into and outside_ holds the victim. SetUp opens dir_ as a
// Folder that the by-name overloads use.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Because the victim sits in a separate temporary folder, a write that followed a planted link
    // would change a file outside dir_; the tests detect that by reading it again.
    victim_ = outside_.Write("victim.txt", "the victim's own text\n");
    folder_ = Folder::Open(dir_.path(), &error_);
    // ASSERT inside SetUp ends the test here, because every test dereferences folder_.
    ASSERT_TRUE(folder_) << error_;
  }
  TempDir dir_;
  TempDir outside_;
  std::filesystem::path victim_;
  // Stays empty unless Folder::Open succeeds; error_ then carries the reason.
  std::optional<Folder> folder_;
  std::string error_;
  // Declared last, so the alarm is armed after the temporary folders exist and is cancelled before
  // they are removed.
  NoHang noHang_;
};

TEST_F(FilesTest, AWriteReplacesTheFileWholeWithExactlyTheModeAsked) {
  // With umask 077 the group bits of 0660 would be cleared if the writer relied on the umask; the
  // next check shows they survive.
  const mode_t mask = ::umask(077);
  ASSERT_TRUE(WriteFileAtomically(*folder_, "Config.ini", "first", 0660, &error_)) << error_;
  EXPECT_EQ(ModeOf(dir_ / "Config.ini"), 0660u) << "the umask does not narrow the mode";
  ::umask(022);
  // Uses the path overload, not the Folder one. It replaces the existing file with longer content
  // and the narrower mode 0600.
  ASSERT_TRUE(WriteFileAtomically(dir_ / "Config.ini", "second, longer", 0600, &error_)) << error_;
  ::umask(mask);
  EXPECT_EQ(ReadBytes(dir_ / "Config.ini"), "second, longer");
  // The mode comes from the second call, so replacing an existing file does not keep the old
  // file's 0660.
  EXPECT_EQ(ModeOf(dir_ / "Config.ini"), 0600u);
  // Nothing is left beside it.
  EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"Config.ini"});
}

// This overload hands the writer callback a descriptor and a reason pointer. Here the callback
// writes four bytes and then reports failure.
TEST_F(FilesTest, AWriterThatFailsLeavesTheOldFileAndNoTemporary) {
  ASSERT_TRUE(WriteFileAtomically(*folder_, "a.xml", "old", 0600, &error_));
  const bool written = WriteFileAtomically(
      *folder_, "a.xml",
      [](int fd, std::string* why) {
        [[maybe_unused]] const auto n = ::write(fd, "half", 4);
        *why = "the picture could not be encoded";
        return false;
      },
      0600, &error_);
  EXPECT_FALSE(written);
  // The message joins the writer's own reason with the target's path.
  EXPECT_NE(error_.find("the picture could not be encoded"), std::string::npos) << error_;
  EXPECT_NE(error_.find((dir_ / "a.xml").string()), std::string::npos) << error_;
  // The four bytes went only to a temporary: the old content is intact and the temporary has been
  // removed.
  EXPECT_EQ(ReadBytes(dir_ / "a.xml"), "old");
  EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"a.xml"});
}

// The path overload is tried against each planted kind in turn, under the same name.
TEST_F(FilesTest, APlantedEntryAtTheTargetIsRefusedAndLeftAsItIs) {
  for (const Planted& planted : PlantedEntries()) {
    SCOPED_TRACE(planted.what);
    const auto at = dir_ / "C83A35A1B2C3.xml";
    planted.plant(at, victim_);
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(at, "<secret/>", 0600, &error));
    EXPECT_NE(error.find(at.string()), std::string::npos) << error;
    // Each of the four kinds, links and folder alike, is reported as "not a file".
    EXPECT_NE(error.find("not a file"), std::string::npos) << error;
    EXPECT_EQ(ReadBytes(victim_), "the victim's own text\n");
    EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"C83A35A1B2C3.xml"});
    // remove_all deletes the link or folder itself, not a link's target, so the next kind can be
    // planted under the same name.
    std::filesystem::remove_all(at);
  }
}

TEST_F(FilesTest, ATemporaryFileForALibraryIsCommittedOrRemoved) {
  {
    auto temporary = TemporaryFile::Create(dir_ / "sheet.xlsx", 0600, &error_);
    ASSERT_TRUE(temporary) << error_;
    // The temporary name lies in the target's own folder.
    EXPECT_EQ(temporary->Path().parent_path(), dir_.path());
    // The library opens the name itself, as fopen(name, "wb") does.
    FILE* file = std::fopen(temporary->Path().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("workbook", file);
    std::fclose(file);
    // Commit puts the library's bytes under sheet.xlsx.
    ASSERT_TRUE(temporary->Commit(&error_)) << error_;
  }
  EXPECT_EQ(ReadBytes(dir_ / "sheet.xlsx"), "workbook");
  // The 0600 given to Create holds, even though the library opened the name itself with fopen.
  EXPECT_EQ(ModeOf(dir_ / "sheet.xlsx"), 0600u);
  {
    // Leaving scope without Commit must remove the temporary; the entry list at the end shows no
    // trace of other.xlsx.
    auto abandoned = TemporaryFile::Create(dir_ / "other.xlsx", 0600, &error_);
    ASSERT_TRUE(abandoned) << error_;
  }
  {
    // A link put in the temporary file's place while the library wrote.
    auto swapped = TemporaryFile::Create(dir_ / "sheet.xlsx", 0600, &error_);
    ASSERT_TRUE(swapped) << error_;
    std::filesystem::remove(swapped->Path());
    std::filesystem::create_symlink(victim_, swapped->Path());
    // Commit notices the entry under the temporary name is no longer the one Create made, and
    // refuses with "replaced".
    EXPECT_FALSE(swapped->Commit(&error_));
    EXPECT_NE(error_.find("replaced"), std::string::npos) << error_;
  }
  // After the refused commit, both the earlier sheet.xlsx and the victim are unchanged.
  EXPECT_EQ(ReadBytes(dir_ / "sheet.xlsx"), "workbook");
  EXPECT_EQ(ReadBytes(victim_), "the victim's own text\n");
  EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"sheet.xlsx"});
}

TEST_F(FilesTest, AFullDiskLeavesTheOldFileAsItWas) {
  // Mount returns a non-empty reason when no small file system can be set up here, and the test is
  // then skipped rather than failed.
  testing::TinyFileSystem disk;
  if (const std::string why = disk.Mount(); !why.empty())
    GTEST_SKIP() << why;
  const std::string old(5000, 'o');
  ASSERT_TRUE(WriteFileAtomically(disk.Path() / "Config.ini", old, 0600, &error_)) << error_;
  ASSERT_TRUE(disk.Fill());
  // Fill has used the remaining space, so 20000 new bytes cannot be written; the error carries the
  // system's "No space left on device" text.
  EXPECT_FALSE(
      WriteFileAtomically(disk.Path() / "Config.ini", std::string(20000, 'n'), 0600, &error_));
  EXPECT_NE(error_.find("No space left on device"), std::string::npos) << error_;
  EXPECT_EQ(ReadBytes(disk.Path() / "Config.ini"), old);
  // Only the old file and the fill file remain: the partial temporary was removed.
  EXPECT_EQ(Entries(disk.Path()), (std::vector<std::string>{"Config.ini", "filler"}));
}

TEST_F(FilesTest, ReadingTakesRegularFilesOnlyAndNeverBlocks) {
  dir_.Write("plain.ini", "[a]\nb=c\n");
  std::string error;
  // The file holds 8 bytes, within the limit of 100.
  EXPECT_EQ(ReadRegularFile(dir_ / "plain.ini", 100, &error), "[a]\nb=c\n") << error;
  // A limit of 4 is below the 8-byte size, so the read is refused as "too large".
  EXPECT_FALSE(ReadRegularFile(dir_ / "plain.ini", 4, &error));
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
  EXPECT_FALSE(ReadRegularFile(dir_ / "absent.ini", 100, &error));
  EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
  for (const Planted& planted : PlantedEntries()) {
    SCOPED_TRACE(planted.what);
    const auto at = dir_ / "Config.ini";
    planted.plant(at, victim_);
    // The 1 MiB limit makes sure size is never the reason for the refusal.
    EXPECT_FALSE(ReadRegularFile(at, 1 << 20, &error));
    EXPECT_NE(error.find(at.string()), std::string::npos) << error;
    // The by-name open through the Folder refuses the same entries.
    EXPECT_FALSE(OpenRegularFile(*folder_, "Config.ini", &error));
    std::filesystem::remove_all(at);
  }
  // A device is not a file either (and is never opened).
  EXPECT_FALSE(ReadRegularFile("/dev/zero", 100, &error));
  // The device is refused by its type, and the error names it as "a device".
  EXPECT_NE(error.find("a device"), std::string::npos) << error;
}

// AppendToFile writes the header only when it creates the file. The second call adds its record
// after the first.
TEST_F(FilesTest, AppendingMakesTheFileOnceWithItsHeaderAndRefusesPlantedEntries) {
  const mode_t mask = ::umask(077);
  ASSERT_TRUE(AppendToFile(*folder_, "Success.txt", "one\r\n", "HEADER\n", 0660, &error_))
      << error_;
  ASSERT_TRUE(AppendToFile(*folder_, "Success.txt", "two\r\n", "HEADER\n", 0660, &error_))
      << error_;
  ::umask(mask);
  // Trace: the header from creation, then "one\r\n", then "two\r\n"; the second header is not
  // written.
  EXPECT_EQ(ReadBytes(dir_ / "Success.txt"), "HEADER\none\r\ntwo\r\n");
  // 0660 holds although the umask was 077 when the file was created.
  EXPECT_EQ(ModeOf(dir_ / "Success.txt"), 0660u);

  for (const Planted& planted : PlantedEntries()) {
    SCOPED_TRACE(planted.what);
    const auto at = dir_ / "Fail.txt";
    planted.plant(at, victim_);
    // No planted kind takes the record, and a link's target gains nothing.
    EXPECT_FALSE(AppendToFile(*folder_, "Fail.txt", "rec\r\n", "HEADER\n", 0660, &error_));
    EXPECT_NE(error_.find(at.string()), std::string::npos) << error_;
    EXPECT_EQ(ReadBytes(victim_), "the victim's own text\n");
    std::filesystem::remove_all(at);
  }
  // A FIFO someone holds open for reading takes no record either.
  const auto fifo = dir_ / "Fail.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  // Holding the read end open means opening the FIFO for writing would not have to wait, so the
  // refusal must come from the entry being a FIFO.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(AppendToFile(*folder_, "Fail.txt", "rec\r\n", "HEADER\n", 0660, &error_));
  EXPECT_NE(error_.find("a FIFO"), std::string::npos) << error_;
  char byte;
  // With no writer and nothing buffered, a non-blocking read returns 0 (end of file); any leaked
  // bytes would be read here instead.
  EXPECT_EQ(::read(reader, &byte, 1), 0) << "nothing went into the FIFO";
  ::close(reader);
}

TEST_F(FilesTest, FoldersAreMadeWithTheirExactModeAndNeverEnteredThroughALink) {
  const mode_t mask = ::umask(022);
  // 03770 includes the setgid and sticky bits. Umask 022 would clear group write if the mode were
  // left to the umask.
  auto day = folder_->Child("2025-03-05", 03770, &error_);
  ::umask(mask);
  ASSERT_TRUE(day) << error_;
  // made() tells whether this call created the folder; the second Child for the same name reports
  // false.
  EXPECT_TRUE(day->made());
  EXPECT_EQ(ModeOf(dir_ / "2025-03-05"), 03770u);
  auto again = folder_->Child("2025-03-05", 03770, &error_);
  ASSERT_TRUE(again) << error_;
  EXPECT_FALSE(again->made());

  // A directory link with a day's name, pointing outside dir_.
  std::filesystem::create_directory_symlink(outside_.path(), dir_ / "2025-03-06");
  EXPECT_FALSE(folder_->Child("2025-03-06", 03770, &error_));
  EXPECT_NE(error_.find("a symbolic link"), std::string::npos) << error_;
  EXPECT_FALSE(Folder::Open(dir_ / "2025-03-06", &error_));
  // The third argument lets a path the operator typed be a link; without it, Open refuses links
  // just as Child does.
  EXPECT_TRUE(Folder::Open(dir_ / "2025-03-06", &error_, true)) << "a path the operator gave";
  // ".." and a name with a slash are both refused, so Child reaches only direct entries of the
  // folder.
  EXPECT_FALSE(folder_->Child("..", 0700, &error_));
  EXPECT_FALSE(folder_->Child("a/b", 0700, &error_));
}

TEST_F(FilesTest, APrivateFolderIsTheUsersOwnAndClosedToOthers) {
  const auto state = dir_ / "home/.local/state/brevant";
  // makeParents also creates the missing home, .local and state folders above the target.
  auto made = MakePrivateFolder(state, &error_, {.makeParents = true});
  ASSERT_TRUE(made) << error_;
  EXPECT_EQ(ModeOf(state), 0700u);
  EXPECT_EQ(ModeOf(state.parent_path()), 0700u) << "a missing parent is made private too";
  // Calling again on a private folder that already exists succeeds.
  EXPECT_TRUE(MakePrivateFolder(state, &error_)) << error_;
  EXPECT_FALSE(MakePrivateFolder(dir_ / "absent/brevant", &error_)) << "no parent unless asked";

  // Each builder makes one kind of unfit entry and returns its path.
  const std::pair<const char*, std::function<std::filesystem::path()>> refused[] = {
      {"a symbolic link",
       [&] {
         std::filesystem::create_directory_symlink(outside_.path(), dir_ / "link");
         return dir_ / "link";
       }},
      {"open to other users",
       [&] {
         std::filesystem::create_directory(dir_ / "open");
         ::chmod((dir_ / "open").c_str(), 0755);
         return dir_ / "open";
       }},
      {"not a folder", [&] { return dir_.Write("file", "x"); }},
  };
  for (const auto& [what, make] : refused) {
    const auto path = make();
    EXPECT_FALSE(MakePrivateFolder(path, &error_)) << what;
    // Each refusal names the path it refused.
    EXPECT_NE(error_.find(path.string()), std::string::npos) << error_;
  }
  // The user's own folder, when asked, is closed instead.
  EXPECT_TRUE(MakePrivateFolder(dir_ / "open", &error_, {.closeToOthers = true})) << error_;
  EXPECT_EQ(ModeOf(dir_ / "open"), 0700u);
  EXPECT_FALSE(MakePrivateFolder(dir_ / "link", &error_, {.closeToOthers = true}));
  // Only root can hand a folder to another uid, so this case runs only under effective uid 0.
  if (::geteuid() == 0) {
    std::filesystem::create_directory(dir_ / "theirs");
    ::chmod((dir_ / "theirs").c_str(), 0700);
    ASSERT_EQ(::chown((dir_ / "theirs").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(MakePrivateFolder(dir_ / "theirs", &error_));
    EXPECT_NE(error_.find("belongs to another user"), std::string::npos) << error_;
  }
}

}  // namespace
}  // namespace brevant

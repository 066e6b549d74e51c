/*
 * Checks the result log, which appends one line per delivery result into a folder for each day
 * under Log/, with separate Success.txt and Fail.txt files that each begin with a header line.
 * Time comes from a clock function passed to the constructor, so tests can step it across minutes
 * and across midnight. Other tests cover the permissions given to new folders and files, refusing
 * to follow planted links or wait on FIFOs, recreating a deleted file with its header, reporting
 * lost lines to the diagnostic sink, and the AppendRecord helper.
 */
#include "link/result_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "records/diag_log.h"
#include "support/temp_dir.h"

namespace brevant {
namespace {

using testing::ReadBytes;
using testing::TempDir;

// Local midnight of a day, whatever the machine's zone.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // -1 lets mktime decide whether daylight saving applies, so the given hour is read as local
  // wall-clock time.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

TEST(ResultLog, FirstResultOfADayCreatesTheFoldersAndTheHeader) {
  TempDir dir;
  std::time_t now = LocalTime(2025, 3, 5, 9, 8, 7);
  // The lambda captures now by reference, so the log sees every later change to now.
  ResultLog log(dir.path(), [&] { return now; });
  log.WriteResult("PARA_DATA", "C8:3A:35:A1:B2:C3", true);
  const auto day = dir.path() / "Log" / "2025-03-05";
  // Each record is the text with its own newline followed by CR LF, so every line ends in \n\r\n.
  EXPECT_EQ(ReadBytes(day / "Success.txt"),
            "MAC\t\t\tType\t\tDate\n\r\n"
            "C8:3A:35:A1:B2:C3\tPARA_DATA\t2025-03-05 09:08:07\n\r\n");
  // Fail.txt is not created until a failure is written.
  EXPECT_FALSE(std::filesystem::exists(day / "Fail.txt"));

  // A second success appends without a second header; a failure has its own file.
  now += 60;
  log.WriteResult("LOG_DATA", "C8:3A:35:A1:B2:C3", true);
  log.WriteResult("JSON_CMD_DATA", "C8:3A:35:A1:B2:C3", false);
  EXPECT_EQ(ReadBytes(day / "Success.txt"),
            "MAC\t\t\tType\t\tDate\n\r\n"
            "C8:3A:35:A1:B2:C3\tPARA_DATA\t2025-03-05 09:08:07\n\r\n"
            "C8:3A:35:A1:B2:C3\tLOG_DATA\t2025-03-05 09:09:07\n\r\n");
  EXPECT_EQ(ReadBytes(day / "Fail.txt"),
            "MAC\t\t\tType\t\tDate\n\r\n"
            "C8:3A:35:A1:B2:C3\tJSON_CMD_DATA\t2025-03-05 09:09:07\n\r\n");
}

TEST(ResultLog, AResultJustAfterMidnightGoesToTheNewDay) {
  TempDir dir;
  std::time_t now = LocalTime(2025, 12, 31, 23, 59, 59);
  ResultLog log(dir.path(), [&] { return now; });
  log.WriteResult("PARA_DATA", "AA:AA:AA:AA:AA:AA", false);
  // 23:59:59 plus 2 seconds is 00:00:01 of the next day, so the second result starts a new folder
  // and a new file with its header.
  now += 2;
  log.WriteResult("PARA_DATA", "BB:BB:BB:BB:BB:BB", false);
  EXPECT_NE(ReadBytes(dir.path() / "Log" / "2025-12-31" / "Fail.txt").find("AA:AA"),
            std::string::npos);
  EXPECT_EQ(ReadBytes(dir.path() / "Log" / "2026-01-01" / "Fail.txt"),
            "MAC\t\t\tType\t\tDate\n\r\n"
            "BB:BB:BB:BB:BB:BB\tPARA_DATA\t2026-01-01 00:00:01\n\r\n");
}

// A day's folder takes the mode of Log/ and its files Log/'s read and write
// bits, whatever the umask: the installed copy's shared Log/ (3770: the
// operators' group, sticky so nobody replaces another's file) lets every
// operator append; a bundle's private one keeps them to its user.
TEST(ResultLog, TheFoldersModeDecidesWhoElseMayAppend) {
  // The file mode is the folder's read and write bits: 0770 masked by 0666 gives 0660, and 0700
  // gives 0600. Umask 077 is set during the write, so a mode that came only from the umask would
  // fail these checks.
  const std::pair<mode_t, mode_t> cases[] = {{03770, 0660}, {0700, 0600}};
  for (const auto& [folderMode, fileMode] : cases) {
    TempDir dir;
    std::filesystem::create_directory(dir / "Log");
    ASSERT_EQ(::chmod((dir / "Log").c_str(), folderMode), 0);
    const mode_t old = ::umask(077);
    ResultLog log(dir.path(), [] { return LocalTime(2025, 3, 5, 9, 8, 7); });
    log.WriteResult("PARA_DATA", "C8:3A:35:A1:B2:C3", true);
    ::umask(old);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "Log/2025-03-05").c_str(), &info), 0);
    // The setgid and sticky bits of 03770 carry over to the day's folder as well.
    EXPECT_EQ(info.st_mode & 07777, folderMode);
    ASSERT_EQ(::stat((dir / "Log/2025-03-05/Success.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, fileMode);
  }
}

// What another operator may plant in the shared Log/ before a result comes:
// the record is lost (and said so in the diagnostic log), nothing is written
// through a link, and nothing blocks.
TEST(ResultLog, PlantedLinksAndFifosAreNeitherFollowedNorWaitedOn) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path& day, const std::filesystem::path& victim)>
        plant;
  };
  const Case cases[] = {
      {"a link to the victim's file at Success.txt",
       [](const auto& day, const auto& victim) {
         std::filesystem::create_directories(day);
         std::filesystem::create_symlink(victim, day / "Success.txt");
       }},
      {"a link at the day's folder",
       [](const auto& day, const auto& victim) {
         std::filesystem::create_directories(day.parent_path());
         std::filesystem::create_directory_symlink(victim.parent_path(), day);
       }},
      {"a FIFO at Success.txt",
       [](const auto& day, const auto&) {
         std::filesystem::create_directories(day);
         // Opening a FIFO for writing without O_NONBLOCK waits for a reader, so a log that opened
         // it that way would hang this test.
         ASSERT_EQ(::mkfifo((day / "Success.txt").c_str(), 0666), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir, victimHome;
    const auto victim = victimHome.Write("Success.txt", "the victim's own\n");
    c.plant(dir / "Log/2025-03-05", victim);
    std::vector<std::string> lines;
    // The sink collects diagnostic lines, and it is reset before lines goes out of scope.
    SetDiagnosticSink([&](const std::string& text) { lines.push_back(text); });
    ResultLog log(dir.path(), [] { return LocalTime(2025, 3, 5, 9, 8, 7); });
    log.WriteResult("PARA_DATA", "C8:3A:35:A1:B2:C3", true);
    SetDiagnosticSink({});
    // The victim's file is unchanged and its folder gains no entry, so nothing was written through
    // either link.
    EXPECT_EQ(ReadBytes(victim), "the victim's own\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(victimHome.path()),
                            std::filesystem::directory_iterator()),
              1);
    // Each case loses exactly one line and reports it once.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("result log line lost"), std::string::npos) << lines[0];
  }
}

TEST(ResultLog, ADeletedFileStartsAgainWithItsHeader) {
  TempDir dir;
  const std::time_t now = LocalTime(2025, 3, 5, 10, 0, 0);
  ResultLog log(dir.path(), [&] { return now; });
  log.WriteResult("PARA_DATA", "AA:AA:AA:AA:AA:AA", true);
  // With the file removed between writes, the next write creates it again, header first.
  std::filesystem::remove(dir.path() / "Log" / "2025-03-05" / "Success.txt");
  log.WriteResult("PARA_DATA", "BB:BB:BB:BB:BB:BB", true);
  EXPECT_EQ(ReadBytes(dir.path() / "Log" / "2025-03-05" / "Success.txt"),
            "MAC\t\t\tType\t\tDate\n\r\nBB:BB:BB:BB:BB:BB\tPARA_DATA\t2025-03-05 10:00:00\n\r\n");
}

TEST(ResultLog, ALineThatCannotBeWrittenIsReportedToTheDiagnosticLog) {
  TempDir dir;
  std::vector<std::string> lines;
  SetDiagnosticSink([&](const std::string& text) { lines.push_back(text); });
  // A file where the Log folder should be: nothing can be created below it.
  dir.Write("Log", "not a folder");
  // Built without a clock argument, the log uses its own time source; the date does not matter
  // because the write fails.
  ResultLog log(dir.path());
  log.WriteResult("LOG_DATA", "C8:3A:35:A1:B2:C3", false);
  SetDiagnosticSink({});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[ERROR]"), std::string::npos);
  EXPECT_NE(lines[0].find("result log line lost"), std::string::npos);
  // The report names the MAC, the type and fail for a failed result.
  EXPECT_NE(lines[0].find("C8:3A:35:A1:B2:C3 LOG_DATA fail"), std::string::npos) << lines[0];
}

TEST(ResultLog, AppendRecordWritesTextAndCrLfAndNothingForEmptyText) {
  TempDir dir;
  const auto file = dir / "f.txt";
  // Empty text succeeds without creating the file.
  EXPECT_TRUE(ResultLog::AppendRecord(file, ""));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(ResultLog::AppendRecord(file, "a\n"));
  EXPECT_EQ(ReadBytes(file), "a\n\r\n");
  std::string error;
  // A missing parent folder is not created, so the call fails and fills the optional error string.
  EXPECT_FALSE(ResultLog::AppendRecord(dir / "missing" / "f.txt", "x", &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace brevant

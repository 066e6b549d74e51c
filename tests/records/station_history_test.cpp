// The station's history: what it keeps of a delivery, how it is asked, and
// that several programs write it at once.

#include "records/station_history.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>

#include "records/status_store.h"
#include "support/temp_dir.h"

namespace brevant {
namespace {

using testing::TempDir;

// The delivery categories (configuration, logo), as the link numbers them.
constexpr int kConfiguration = 1;
constexpr int kLogo = 2;

const std::string kA = "C8:3A:35:00:00:0A";
const std::string kB = "C8:3A:35:00:00:0B";

HistoryEntry Entry(const std::string& mac, const std::string& kind, const std::string& hash) {
  HistoryEntry entry;
  entry.station = "bench-1";
  entry.operatorName = "alice";
  entry.program = "brevant";
  entry.version = "0.1.0";
  entry.adapter = "eth1";
  entry.mac = mac;
  entry.kind = kind;
  entry.file = "gateway.xml";
  entry.sha256 = hash;
  entry.status = OPERATING;
  return entry;
}

TEST(Sha256Hex, KnownDigests) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 parts;
  parts.Add("a", 1);
  parts.Add("bc", 2);
  EXPECT_EQ(parts.Hex(), Sha256Hex("abc"));
}

// The last word on a delivery is the device's: a transfer status that comes
// after it (a device that answered fast) leaves it as it is.
TEST(StationHistory, EachDeliveryEndsWithItsLastWordAndIsFoundByItsFilters) {
  TempDir dir;
  StationHistory history(dir / "history.db");
  ASSERT_TRUE(history.IsOpen()) << history.Problem();
  ASSERT_GT(history.Begin(Entry(kA, "configuration", "h1"), kConfiguration, 7), 0);
  ASSERT_GT(history.Begin(Entry(kB, "configuration", "h1"), kConfiguration, 8), 0);
  ASSERT_GT(history.Begin(Entry(kB, "logo", "h2"), kLogo, 8), 0);
  history.Record(kConfiguration, kA, 0, OPERATE_SUCCESS);
  history.Record(kConfiguration, kA, 7, TRANSMIT_FINISH);  // late: kept as the success
  history.Record(kConfiguration, "c8:3a:35:00:00:0b", 8, TRANSMIT_FINISH);
  history.Record(kConfiguration, kB, 0, OPERATE_FAIL);
  history.Record(kLogo, kB, 8, TRANSMIT_FAIL);
  history.Record(kLogo, kB, 99, OPERATE_SUCCESS);  // another delivery's: no row

  const auto all = history.Query({});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].status, OPERATE_SUCCESS);
  EXPECT_FALSE(all[0].ended.empty());
  EXPECT_EQ(all[1].status, OPERATE_FAIL);
  EXPECT_EQ(all[2].status, TRANSMIT_FAIL);
  EXPECT_EQ(all[0].station, "bench-1");
  EXPECT_EQ(all[0].operatorName, "alice");

  HistoryFilter failed;
  failed.failedOnly = true;
  EXPECT_EQ(history.Query(failed).size(), 2u);
  HistoryFilter one;
  one.mac = "c8:3a:35:00:00:0a";
  ASSERT_EQ(history.Query(one).size(), 1u);
  HistoryFilter later;
  later.since = "2999-01-01";
  EXPECT_TRUE(history.Query(later).empty());

  EXPECT_TRUE(history.HasSucceeded(kA, "configuration", "h1"));
  EXPECT_FALSE(history.HasSucceeded(kA, "configuration", "other bytes"));
  EXPECT_FALSE(history.HasSucceeded(kB, "configuration", "h1"));
}

TEST(StationHistory, ARowIsBoundToOneDeviceForGood) {
  TempDir dir;
  {
    StationHistory history(dir / "history.db");
    EXPECT_TRUE(history.Bind("sheet-hash", "sheet.xlsx", 3, kA));
    EXPECT_TRUE(history.Bind("sheet-hash", "sheet.xlsx", 3, kA));  // again: its own
    EXPECT_FALSE(history.Bind("sheet-hash", "sheet.xlsx", 3, kB));
    EXPECT_TRUE(history.Bind("other-sheet", "sheet.xlsx", 3, kB));
  }
  StationHistory reopened(dir / "history.db");
  const auto bound = reopened.Bindings("sheet-hash");
  ASSERT_EQ(bound.size(), 1u);
  EXPECT_EQ(bound.at(3), kA);
}

// Two programs of the station writing at once each keep every row.
TEST(StationHistory, SeveralWritersAtOnceLoseNothing) {
  TempDir dir;
  const auto file = dir / "history.db";
  { StationHistory made(file); }
  constexpr int kWriters = 3;
  constexpr int kRows = 100;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      StationHistory history(file);
      int written = 0;
      for (int i = 0; i < kRows; ++i) {
        const std::string mac =
            "C8:3A:35:00:0" + std::to_string(w) + ":" + (i < 16 ? "0" : "") + std::to_string(i);
        written += history.Begin(Entry(mac, "logo", "h"), kLogo, 1) > 0 ? 1 : 0;
      }
      ::_exit(written == kRows ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  StationHistory history(file);
  EXPECT_EQ(history.Query({}).size(), static_cast<std::size_t>(kWriters * kRows));
}

// A batch's writes, this thread's and another's, reach the file together
// when the outermost batch ends, and not before.
TEST(StationHistory, ABatchCommitsEveryWriteMadeMeanwhileAtItsEnd) {
  TempDir dir;
  StationHistory history(dir / "history.db");
  StationHistory reader(dir / "history.db");  // another program
  ASSERT_TRUE(history.IsOpen()) << history.Problem();
  {
    StationHistory::Batch batch(&history);
    ASSERT_GT(history.Begin(Entry(kA, "configuration", "h1"), kConfiguration, 1), 0);
    {
      StationHistory::Batch inner(&history);
      std::thread other([&] {
        history.Begin(Entry(kB, "configuration", "h1"), kConfiguration, 1);
        history.Record(kConfiguration, kB, 1, TRANSMIT_FINISH);
      });
      other.join();
      EXPECT_TRUE(history.Bind("sheet-hash", "sheet.xlsx", 2, kA));
    }
    EXPECT_TRUE(reader.Query({}).empty());
    EXPECT_TRUE(reader.Bindings("sheet-hash").empty());
    // Read back inside the batch, as its writer sees it.
    EXPECT_EQ(history.Query({}).size(), 2u);
  }
  const auto rows = reader.Query({});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].status, TRANSMIT_FINISH);
  EXPECT_EQ(reader.Bindings("sheet-hash").size(), 1u);
  // Without a history, a batch is nothing.
  StationHistory::Batch none(nullptr);
}

TEST(StationHistory, ALinkAtItsPlaceIsNotFollowed) {
  TempDir dir;
  const auto target = dir / "elsewhere.db";
  std::filesystem::create_symlink(target, dir / "history.db");
  StationHistory history(dir / "history.db");
  EXPECT_FALSE(history.IsOpen());
  EXPECT_FALSE(history.Problem().empty());
  EXPECT_FALSE(std::filesystem::exists(target));
  // It does nothing, and says nothing more.
  EXPECT_EQ(history.Begin(Entry(kA, "logo", "h"), kLogo, 1), 0);
  EXPECT_TRUE(history.Query({}).empty());
}

}  // namespace
}  // namespace brevant

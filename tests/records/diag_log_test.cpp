/*
 * Tests the diagnostic log: the fixed shape of ComposeLogLine, WriteLog's printf-style formatting
 * with the calling thread's kernel id, finding a MAC address in text, and where the private log
 * file goes. RouteDiagnostics is checked both ways: lines go to the journal socket when one is
 * there, otherwise to a size-bounded private file, and lines the file cannot take go to an
 * elsewhere callback. Each test that sets a sink or a route clears it with SetDiagnosticSink({})
 * afterwards, so no later test writes through a lambda whose captured locals are gone. The journal
 * test binds its own socket at the fixed journal path inside a private mount namespace.
 */
#include "records/diag_log.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <regex>
#include <thread>

#include "support/temp_dir.h"

namespace brevant {
namespace {

TEST(DiagnosticLine, ComposesTimeLevelThreadLocationAndMessage) {
  // The last field prints as four digits (7 becomes 0007); level 1 gives ERROR, while 0, 2 and -1
  // all give INFO, and every line ends in CRLF.
  const LogTime t{2024, 2, 1, 9, 5, 3, 7};
  EXPECT_EQ(
      ComposeLogLine(t, 1, 4242, "bool __thiscall AcTransmitManage::Init(void)", 115,
                     "create event_manage_discover fail"),
      "[2024-02-01 09:05:03:0007][ERROR][ThreadID: 4242]"
      "[bool __thiscall AcTransmitManage::Init(void):115]create event_manage_discover fail\r\n");
  for (const int level : {0, 2, -1}) {
    EXPECT_NE(ComposeLogLine(t, level, 1, "f", 1, "m").find("[INFO][ThreadID: 1]"),
              std::string::npos);
  }
}

TEST(DiagnosticLine, LongMessagesAndLocationsAreComposedWhole) {
  const std::string message(2000, 'm');
  const std::string function(700, 'f');
  // A 2000-character message and a 700-character function name come out whole, so nothing is cut
  // at a fixed buffer size.
  const std::string line = ComposeLogLine(LogTime{}, 1, 1, function, 9, message);
  EXPECT_NE(line.find("[" + function + ":9]" + message + "\r\n"), std::string::npos);
}

TEST(WriteLog, FormatsTheMessageForTheCallingThread) {
  std::vector<std::string> lines;
  SetDiagnosticSink([&](const std::string& text) { lines.push_back(text); });
  // The 600-character argument checks that formatting is not truncated; the thread id must equal
  // gettid, the kernel's id for this thread.
  WriteLog("fn", 1, 123, "value %d and %s", 42, std::string(600, 'x').c_str());
  SetDiagnosticSink({});
  ASSERT_EQ(lines.size(), 1u);
  const std::regex shape(
      R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{4}\]\[ERROR\]\[ThreadID: (\d+)\]\[fn:123\]value 42 and x{600}\r\n)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[0], match, shape)) << lines[0];
  EXPECT_EQ(std::stoul(match[1].str()), static_cast<unsigned long>(::syscall(SYS_gettid)));
}

TEST(MacInText, FindsTheFirstAddressAloneUpperCased) {
  // Lower case is upper-cased, only the first of two addresses counts, timestamps with colons
  // don't match, and five groups, seven groups or a non-hex digit give "".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"configuration success of C8:3A:35:A1:B2:C3 lost", "C8:3A:35:A1:B2:C3"},
      {"from c8:3a:35:a1:b2:c3", "C8:3A:35:A1:B2:C3"},
      {"02:62:00:00:00:01 then 02:62:00:00:00:02", "02:62:00:00:00:01"},
      {"[2024-02-01 09:05:03:0007][ERROR]", ""},
      {"C8:3A:35:A1:B2", ""},
      {"C8:3A:35:A1:B2:C3:D4", ""},  // longer than an address
      {"C8:3A:35:A1:B2:G3", ""},
  };
  for (const auto& [text, mac] : cases)
    EXPECT_EQ(MacInText(text), mac) << text;
}

TEST(DiagnosticFileFor, TheStateFolderOfTheOperator) {
  // An absolute state folder is used as given; null or relative falls back to home/.local/state,
  // and with neither usable the path is empty.
  EXPECT_EQ(DiagnosticFileFor("/home/al/.state", "/home/al"),
            std::filesystem::path("/home/al/.state/brevant/diagnostics.log"));
  EXPECT_EQ(DiagnosticFileFor(nullptr, "/home/al"),
            std::filesystem::path("/home/al/.local/state/brevant/diagnostics.log"));
  // The XDG rule: a relative XDG_STATE_HOME counts as none.
  EXPECT_EQ(DiagnosticFileFor("state", "/home/al"),
            std::filesystem::path("/home/al/.local/state/brevant/diagnostics.log"));
  EXPECT_EQ(DiagnosticFileFor("", ""), std::filesystem::path());
  EXPECT_EQ(DiagnosticFileFor(nullptr, nullptr), std::filesystem::path());
}

class DiagnosticRouteTest : public ::testing::Test {
 protected:
  void TearDown() override { SetDiagnosticSink({}); }

  // The journal socket points at a path that does not exist, so routing falls back to the file
  // under dir_/state; "/nonexistent" goes unused because the state folder is absolute.
  DiagnosticRoute ToFile() const {
    DiagnosticRoute route;
    route.program = "brevant-test";
    route.journalSocket = dir_ / "no-journal";
    route.file = DiagnosticFileFor((dir_ / "state").c_str(), "/nonexistent");
    route.elsewhere = [this](const DiagnosticLine& line) { elsewhere_.push_back(line.text); };
    return route;
  }

  testing::TempDir dir_;
  // Mutable because the lambda from the const ToFile captures a const this and still has to
  // append.
  mutable std::vector<std::string> elsewhere_;
};

TEST_F(DiagnosticRouteTest, WithoutAJournalLinesGoToThePrivateFile) {
  const DiagnosticRoute route = ToFile();
  RouteDiagnostics(route);
  EXPECT_FALSE(DiagnosticsGoToJournal());
  WriteLog("first", 1, 10, "device %s lost", "C8:3A:35:A1:B2:C3");
  WriteLog("second", 0, 20, "told");
  // The file holds exactly both lines in order, and it is created 0600 inside a 0700 folder.
  const std::string text = testing::ReadBytes(route.file);
  const std::regex shape(
      R"(\[[^\]]+\]\[ERROR\]\[ThreadID: \d+\]\[first:10\]device C8:3A:35:A1:B2:C3 lost\r\n)"
      R"(\[[^\]]+\]\[INFO\]\[ThreadID: \d+\]\[second:20\]told\r\n)");
  EXPECT_TRUE(std::regex_match(text, shape)) << text;
  struct stat info {};
  ASSERT_EQ(::stat(route.file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(route.file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_TRUE(elsewhere_.empty());
}

TEST_F(DiagnosticRouteTest, TheFileIsBoundedToItselfAndOneOlderHalf) {
  DiagnosticRoute route = ToFile();
  route.fileLimit = 1000;
  RouteDiagnostics(route);
  for (int n = 0; n < 40; ++n)
    WriteLog("fn", 0, n, "line %02d %s", n, std::string(60, 'x').c_str());
  std::filesystem::path older = route.file;
  older += ".1";
  const std::string newest = testing::ReadBytes(route.file);
  const std::string previous = testing::ReadBytes(older);
  EXPECT_LE(newest.size(), 1000u);
  EXPECT_LE(previous.size(), 1000u);
  EXPECT_NE(newest.find("line 39 "), std::string::npos);
  EXPECT_NE(previous.find("]line "), std::string::npos);
  EXPECT_EQ(newest.find("line 00 "), std::string::npos);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(route.file.parent_path()),
                          std::filesystem::directory_iterator()),
            2);
}

TEST_F(DiagnosticRouteTest, ASymlinkOrFifoAtTheFileIsNeverWrittenThrough) {
  const DiagnosticRoute route = ToFile();
  std::filesystem::create_directories(route.file.parent_path());
  const auto target = dir_.Write("elsewhere.txt", "kept\n");
  // The log path is a symlink: the target stays "kept\n" and the line goes to elsewhere instead.
  std::filesystem::create_symlink(target, route.file);
  RouteDiagnostics(route);
  WriteLog("fn", 1, 1, "through a link");
  EXPECT_EQ(testing::ReadBytes(target), "kept\n");
  ASSERT_EQ(elsewhere_.size(), 1u);
  EXPECT_NE(elsewhere_[0].find("through a link"), std::string::npos);

  std::filesystem::remove(route.file);
  ASSERT_EQ(::mkfifo(route.file.c_str(), 0600), 0);
  // A FIFO with no reader would block an ordinary open; the line goes to elsewhere instead.
  WriteLog("fn", 1, 2, "into a fifo");  // must not hang
  ASSERT_EQ(elsewhere_.size(), 2u);
}

// A datagram of the journal's native protocol: KEY=VALUE lines, or a key, a
// line break, a 64-bit little-endian length and the value.
std::multimap<std::string, std::string> JournalFields(const std::string& datagram) {
  std::multimap<std::string, std::string> fields;
  std::size_t at = 0;
  while (at < datagram.size()) {
    const std::size_t end = datagram.find('\n', at);
    // A trailing piece without a line break is ignored.
    if (end == std::string::npos)
      break;
    const std::string head = datagram.substr(at, end - at);
    const std::size_t equals = head.find('=');
    if (equals != std::string::npos) {
      fields.emplace(head.substr(0, equals), head.substr(equals + 1));
      at = end + 1;
      continue;
    }
    // A line without '=' is a binary field: the 8-byte length follows, then the value, and the
    // final +1 skips the line break that ends the value.
    std::uint64_t size = 0;
    std::memcpy(&size, datagram.data() + end + 1, sizeof size);
    fields.emplace(head, datagram.substr(end + 1 + sizeof size, size));
    at = end + 1 + sizeof size + size + 1;
  }
  return fields;
}

// The journal's path is fixed; a mount namespace of one thread gets a /run of
// its own with a socket of this test where the journal's would be.
TEST(DiagnosticJournal, LinesCarryIdentifierPriorityProgramAndDeviceMac) {
  // Mounting needs root, so the test is skipped otherwise.
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root (a mount namespace with a journal socket of its own)";
  std::vector<std::string> datagrams;
  std::string problem;
  bool journal = false;
  // The namespace is unshared only by this thread, so the tmpfs on /run never shows in the rest of
  // the test process.
  std::thread inNamespace([&] {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/run", "tmpfs", 0, "size=1m,mode=0755") != 0) {
      problem = std::string("a mount namespace: ") + std::strerror(errno);
      return;
    }
    ::mkdir("/run/systemd", 0755);
    ::mkdir("/run/systemd/journal", 0755);
    const int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, kJournalSocket);
    if (sock < 0 || ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      problem = std::string("the socket: ") + std::strerror(errno);
      return;
    }
    // A 5-second receive timeout makes a missing datagram end the loop below instead of hanging
    // the test.
    timeval wait{5, 0};
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    DiagnosticRoute route;
    route.program = "brevant-test";
    // A file under a folder that does not exist fails any fallback, so the lines must come through
    // the journal.
    route.file = "/nonexistent/never.log";
    RouteDiagnostics(route);
    journal = DiagnosticsGoToJournal();
    WriteLog("HandleFrame", 1, 321, "configuration success of %s lost", "c8:3a:35:a1:b2:c3");
    WriteLog("Init", 0, 7, "listening");
    SetDiagnosticSink({});
    for (int n = 0; n < 2; ++n) {
      char buffer[4096];
      const ssize_t got = ::recv(sock, buffer, sizeof buffer, 0);
      if (got <= 0)
        break;
      datagrams.emplace_back(buffer, static_cast<std::size_t>(got));
    }
    ::close(sock);
  });
  inNamespace.join();
  ASSERT_TRUE(problem.empty()) << problem;
  EXPECT_TRUE(journal);
  ASSERT_EQ(datagrams.size(), 2u);
  const auto error = JournalFields(datagrams[0]);
  const auto info = JournalFields(datagrams[1]);
  // Expects exactly one field under the key and returns its value, or "" when it is absent.
  auto one = [](const std::multimap<std::string, std::string>& fields, const std::string& key) {
    EXPECT_EQ(fields.count(key), 1u) << key;
    const auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
  };
  // Level 1 maps to priority 3 and level 0 to 6, the syslog err and info levels. DEVICE_MAC is
  // upper-cased while MESSAGE keeps the text as written and, since regex_match must end at "lost",
  // carries no CRLF.
  EXPECT_EQ(one(error, "SYSLOG_IDENTIFIER"), "brevant");
  EXPECT_EQ(one(error, "PRIORITY"), "3");
  EXPECT_EQ(one(error, "BREVANT_PROGRAM"), "brevant-test");
  EXPECT_EQ(one(error, "DEVICE_MAC"), "C8:3A:35:A1:B2:C3");
  EXPECT_EQ(one(error, "CODE_FUNC"), "HandleFrame");
  EXPECT_EQ(one(error, "CODE_LINE"), "321");
  EXPECT_TRUE(std::regex_match(
      one(error, "MESSAGE"), std::regex(R"(\[[^\]]+\]\[ERROR\]\[ThreadID: \d+\]\[HandleFrame:321\])"
                                        R"(configuration success of c8:3a:35:a1:b2:c3 lost)")))
      << one(error, "MESSAGE");
  EXPECT_EQ(one(info, "PRIORITY"), "6");
  // A line with no MAC in it gets no DEVICE_MAC field at all.
  EXPECT_EQ(info.count("DEVICE_MAC"), 0u);
}

}  // namespace
}  // namespace brevant

// brevant itself on the namespace test bed and a real X server, run as an
// operator runs it: an unprivileged user without any capability, in the
// tool's network namespace, its link engine holding cap_net_raw from its
// own file. The test drives the window from outside with synthetic pointer
// and key input at the pages' fixed places, and reads the outcome from the
// simulated devices: what each of them received.

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QTest>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "screens/skin_colors.h"
#include "support/bundle_copy.h"
#include "support/temp_dir.h"
#include "tailoring/device_fields.h"
#include "testbed.h"
#include "workflow/antitheft.h"
#include "x11_test.h"

namespace brevant {
namespace {

using testing::BundleCopy;
using testing::Describe;
using testing::Near;
using testing::ReadBytes;
using testing::ScreenGrab;
using testing::TestBed;
using namespace std::chrono_literals;

const std::vector<std::string> kThree = {"02:62:00:00:00:01", "02:62:00:00:00:02",
                                         "02:62:00:00:00:03"};
constexpr int kNetRawBit = 13;

// Places in the main window (817 x 540), from the pages' layouts: the adapter
// page at (247,126), the device list at (0,48) with its grid at (24,84), the
// anti-theft page centred (198,57) at its full height.
const QPoint kStartScan(247 + 53 + 109, 126 + 182 + 12);
const QPoint kTickAll(24 + 15, 48 + 84 + 19);           // the grid header's check box
const QPoint kAntiTheftButton(180 + 71, 48 + 24 + 12);  // "Anti-Theft Protection"
const QPoint kLockCode(198 + 163 + 90, 57 + 88 + 12);
const QPoint kConfirmLockCode(198 + 163 + 90, 57 + 124 + 12);
const QPoint kAcName(198 + 163 + 90, 57 + 258 + 12);
const QRect kApplyRect(198 + 332, 57 + 386, 67, 27);
const QPoint kApply = kApplyRect.center();
// In the grid (columns 63, 232, 341 and 127 wide): a point of the header row
// clear of its texts, and a cell (row 0 the header, 38 pixels high; data rows
// 48) of the check box column or the status column.
const QPoint kGridHeader(24 + 63 + 232 + 8, 48 + 84 + 8);
enum class Column { Check, Status };
QRect Cell(int row, Column column) {
  const int left = column == Column::Check ? 24 : 24 + 63 + 232 + 341;
  const int width = column == Column::Check ? 63 : 127;
  return row == 0 ? QRect(left, 48 + 84, width, 38)
                  : QRect(left, 48 + 84 + 38 + 48 * (row - 1), width, 48);
}
// The note (415 x 162): its "Ok".
const QPoint kNoteOk(332 + 33, 128 + 13);

// A line of /proc/<pid>/status ("CapEff", "Uid", "PPid"), without its name.
std::string StatusLine(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(name + ":", 0) == 0) {
      const auto value = line.find_first_not_of(" \t", name.size() + 1);
      return value == std::string::npos ? std::string() : line.substr(value);
    }
  }
  return {};
}

// A capability set of the process ("CapEff", "CapPrm"); every bit set when
// the process is gone.
std::uint64_t Capabilities(pid_t pid, const std::string& set) {
  const std::string mask = StatusLine(pid, set);
  return mask.empty() ? ~std::uint64_t{0} : std::stoull(mask, nullptr, 16);
}

// The real user id of the process.
std::string RealUser(pid_t pid) {
  const std::string ids = StatusLine(pid, "Uid");
  return ids.substr(0, ids.find('\t'));
}

// The process's start time (field 22 of /proc/<pid>/stat): with the pid it
// names one process, whatever later reuses the number.
std::string StartTime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto end = stat.rfind(')');  // the name may hold blanks
  if (end == std::string::npos)
    return {};
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  return field;
}

// A child of the process with that name; 0 when it has none.
pid_t ChildNamed(pid_t parent, const std::string& name) {
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
       it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (entry.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const pid_t pid = std::stoi(entry);
    if (StatusLine(pid, "PPid") == std::to_string(parent) && StatusLine(pid, "Name") == name)
      return pid;
  }
  return 0;
}

std::filesystem::path Found(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& path : candidates) {
    if (::access(path.c_str(), X_OK) == 0)
      return path;
  }
  return {};
}

class ProgramOnTestBedTest : public testing::X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (IsSkipped())
      return;
    if (!TestBed::IsRoot())
      GTEST_SKIP() << "needs root: the test creates network namespaces, gives the engine a file "
                      "capability and runs the program as another user";
    display_ = std::getenv("DISPLAY");
    // The program runs in another network namespace, where only the server's
    // socket file reaches it.
    if (display_.rfind(':', 0) != 0 && display_.rfind("unix:", 0) != 0)
      GTEST_SKIP() << "DISPLAY=" << display_ << " is not a local display";
    ASSERT_TRUE(x_.Connected());
    ASSERT_TRUE(x_.HasTestExtension()) << "the X server has no XTEST extension";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr) << "no user nobody to run the program as";
    uid_ = nobody->pw_uid;
    gid_ = nobody->pw_gid;
    ASSERT_NE(uid_, 0u);
    std::string error;
    ASSERT_TRUE(bed_.Up(&error)) << error;
  }

  void TearDown() override {
    if (HasFailure() && bed_.DevsimRunning())
      std::cerr << "brevant-devsim said:\n" << bed_.DevsimOutput() << std::endl;
  }

  // The copy becomes the operator's, who writes data.db and the logs in it;
  // then, and only then (a change of owner clears a capability), its engine
  // gets cap_net_raw. The window program keeps none. The X server admits the
  // operator by this display's cookie, copied from ours into a file only
  // they may read.
  void PrepareCopy() {
    const char* authority = std::getenv("XAUTHORITY");
    const char* home = std::getenv("HOME");
    const std::filesystem::path cookies =
        authority != nullptr && authority[0] != '\0' ? std::filesystem::path(authority)
        : home != nullptr                            ? std::filesystem::path(home) / ".Xauthority"
                                                     : std::filesystem::path();
    std::string said;
    if (!cookies.empty() && std::filesystem::exists(cookies)) {
      const auto cookie = copy_.Root() / "Xauthority";
      ASSERT_EQ(
          testing::RunCommand(
              {"xauth", "-f", cookies.string(), "extract", cookie.string(), display_}, 10s, &said),
          0)
          << said;
      if (std::filesystem::exists(cookie)) {
        std::filesystem::permissions(
            cookie, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        cookie_ = cookie;
      }
    }
    auto own = [&](const std::filesystem::path& path) {
      ASSERT_EQ(::lchown(path.c_str(), uid_, gid_), 0) << path;
    };
    own(copy_.Root());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(copy_.Root()))
      own(entry.path());

    const auto engine = copy_.Folder() / "brevant-link";
    ASSERT_EQ(testing::RunCommand({"setcap", "cap_net_raw+ep", engine.string()}, 10s, &said), 0)
        << said;
    ASSERT_EQ(testing::RunCommand({"getcap", engine.string()}, 10s, &said), 0) << said;
    ASSERT_NE(said.find("cap_net_raw=ep"), std::string::npos)
        << engine << " did not keep its capability: the file system of TMPDIR ("
        << copy_.Root().parent_path() << ") keeps no extended attributes";
    ASSERT_EQ(testing::RunCommand({"getcap", (copy_.Folder() / "brevant").string()}, 10s, &said),
              0);
    ASSERT_EQ(said, "") << "the window program carries a capability";
  }

  // brevant in the tool's namespace as the operator, every capability
  // dropped: ip and setpriv exec it, so the pid is the program's.
  pid_t Start() {
    const auto ip = Found({"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"});
    EXPECT_FALSE(ip.empty()) << "no ip program";
    std::vector<std::string> platform = {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display_};
    if (!cookie_.empty())
      platform.push_back("XAUTHORITY=" + cookie_.string());
    return copy_.Start(platform,
                       {ip.string(), "netns", "exec", bed_.ToolNamespace(), "setpriv",
                        "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
                        "--clear-groups", "--inh-caps=-all"});
  }

  // The program's viewable top-level window of that size; none after 30 s.
  xcb_window_t WaitForWindow(pid_t pid, const QSize& size) {
    xcb_window_t found = XCB_WINDOW_NONE;
    [[maybe_unused]] const bool shown = QTest::qWaitFor(
        [&] {
          for (xcb_window_t candidate : x_.ViewableWindowsOf(pid)) {
            if (x_.State(candidate).geometry.size() == size)
              found = candidate;
          }
          return found != XCB_WINDOW_NONE;
        },
        30000);
    return found;
  }

  QColor Shown(const QPoint& at) const {
    return ScreenGrab(QRect(origin_ + at, QSize(1, 1))).pixelColor(0, 0);
  }

  void ClickAt(const QPoint& inWindow) { x_.Click(origin_ + inWindow); }

  QImage SkinPicture(const char* name) const {
    return QImage(QString::fromStdString((copy_.Folder() / "Skin" / name).string()))
        .convertToFormat(QImage::Format_ARGB32);
  }

  // Whether the screen shows the picture with its top-left corner at this
  // point of the window; its pixels that are not opaque are left out.
  bool Shows(const QPoint& at, const QImage& picture) const {
    const QImage shown = ScreenGrab(QRect(origin_ + at, picture.size()));
    int compared = 0;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        const QColor color = picture.pixelColor(x, y);
        if (color.alpha() < 255)
          continue;
        if (!Near(shown.pixelColor(x, y), color))
          return false;
        ++compared;
      }
    }
    return compared > 0;
  }

  // Whether the screen shows the picture, whole, somewhere in a cell of the
  // grid; its white is transparent, as in the grid's image list.
  bool CellShows(int row, Column column, const QImage& picture) const {
    const QImage cell = ScreenGrab(Cell(row, column).translated(origin_));
    for (int top = 0; top + picture.height() <= cell.height(); ++top) {
      for (int left = 0; left + picture.width() <= cell.width(); ++left) {
        bool same = true;
        for (int y = 0; same && y < picture.height(); ++y) {
          for (int x = 0; same && x < picture.width(); ++x) {
            const QColor color = picture.pixelColor(x, y);
            same = color == Qt::white || Near(cell.pixelColor(left + x, top + y), color);
          }
        }
        if (same)
          return true;
      }
    }
    return false;
  }

  // Clicks into a field of the window and types.
  void TypeInto(const QPoint& field, const std::string& text) {
    ClickAt(field);
    ASSERT_TRUE(x_.Type(text)) << text;
  }

  testing::XServer x_;
  testing::TempDir received_;  // what the devices received
  TestBed bed_;
  BundleCopy copy_{BundleCopy::Programs::WithEngine};
  std::string display_;
  std::filesystem::path cookie_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  QPoint origin_;  // the main window's top-left corner on the screen
};

TEST_F(ProgramOnTestBedTest, AnOperatorWithoutCapabilitiesScansThreeDevicesAndLocksThem) {
  const std::string lockCode = "2468";
  std::string error;
  ASSERT_TRUE(bed_.StartDevsim(
      {"--count", "3", "--lock-code", lockCode, "--verbose", "--out", received_.path().string()},
      &error))
      << error;
  ASSERT_NO_FATAL_FAILURE(PrepareCopy());
  const pid_t pid = Start();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(copy_.WaitUp(pid)) << "brevant did not start";

  // The window program runs as the operator with no capability at all; its
  // engine, as the same user, holds cap_net_raw from its file.
  EXPECT_EQ(RealUser(pid), std::to_string(uid_));
  EXPECT_EQ(Capabilities(pid, "CapEff"), 0u);
  EXPECT_EQ(Capabilities(pid, "CapPrm"), 0u);
  pid_t engine = 0;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (engine = ChildNamed(pid, "brevant-link")) > 0; }, 10000))
      << "brevant started no engine";
  const std::string engineStarted = StartTime(engine);
  EXPECT_EQ(RealUser(engine), std::to_string(uid_));
  EXPECT_EQ(Capabilities(engine, "CapEff"), std::uint64_t{1} << kNetRawBit);

  const xcb_window_t window = WaitForWindow(pid, QSize(817, 540));
  ASSERT_NE(window, XCB_WINDOW_NONE) << "the program mapped no 817 x 540 window";
  origin_ = x_.State(window).geometry.topLeft();

  // "Start Scan"; the device list follows once the scan settles.
  const AppSettings settings = ReadAppSettings(copy_.Folder() / "Setting.ini");
  const QColor header = ToQColor(settings.gridTitleBkColor);
  ASSERT_FALSE(Near(Shown(kGridHeader), header)) << "the adapter page shows the list's colours";
  ClickAt(kStartScan);
  QColor shown;
  ASSERT_TRUE(QTest::qWaitFor([&] { return Near(shown = Shown(kGridHeader), header); }, 30000))
      << "no device list: " << Describe(shown) << " where its header has " << Describe(header)
      << "\n"
      << bed_.DevsimOutput();

  // Every device ticked through the header's box: three rows show a tick,
  // the fourth has no row.
  const QImage ticked = SkinPicture("select.bmp");
  const QImage clear = SkinPicture("unselect.bmp");
  ASSERT_TRUE(QTest::qWaitFor([&] { return CellShows(3, Column::Check, clear); }, 5000))
      << "the third row shows no check box";
  ClickAt(kTickAll);
  ASSERT_TRUE(QTest::qWaitFor([&] { return CellShows(0, Column::Check, ticked); }, 5000))
      << "the header's box shows no tick";
  for (int row = 1; row <= 3; ++row)
    EXPECT_TRUE(CellShows(row, Column::Check, ticked)) << "row " << row;
  EXPECT_FALSE(CellShows(4, Column::Check, ticked) || CellShows(4, Column::Check, clear))
      << "a fourth row";

  // The anti-theft page: the lock code twice and an AC name, then Apply and
  // "Ok" on the note that asks to confirm.
  ClickAt(kAntiTheftButton);
  // Its Apply button shows, the left of its picture clear of the caption.
  const QImage applyEdge = SkinPicture("apply_btn_normal.png").copy(0, 0, 12, 27);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Shows(kApplyRect.topLeft(), applyEdge); }, 5000))
      << "no anti-theft page";
  ASSERT_NO_FATAL_FAILURE(TypeInto(kLockCode, lockCode));
  ASSERT_NO_FATAL_FAILURE(TypeInto(kConfirmLockCode, lockCode));
  ASSERT_NO_FATAL_FAILURE(TypeInto(kAcName, "acnorth"));
  ClickAt(kApply);
  const xcb_window_t note = WaitForWindow(pid, QSize(415, 162));
  ASSERT_NE(note, XCB_WINDOW_NONE) << "Apply opened no note";
  x_.Click(x_.State(note).geometry.topLeft() + kNoteOk);

  // Each device receives the command as the page makes it from what was typed.
  AntiTheftFields typed;
  typed.lockCode = typed.confirmLockCode = lockCode;
  typed.acName = "acnorth";
  const std::string command = AntiTheftCommandText(typed);
  auto received = [&](const std::string& mac) {
    return received_.path() / DeviceFileStem(mac) / "JSON_CMD_DATA";
  };
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        for (const auto& mac : kThree) {
          if (!std::filesystem::exists(received(mac)))
            return false;
        }
        return true;
      },
      30000));
  for (const auto& mac : kThree)
    EXPECT_EQ(ReadBytes(received(mac)), command) << mac;
  // Their results come back through the engine: the list shows each success.
  const QImage success = SkinPicture("success.bmp");
  auto succeeded = [&](int row) { return CellShows(row, Column::Status, success); };
  EXPECT_TRUE(QTest::qWaitFor([&] { return succeeded(1) && succeeded(2) && succeeded(3); }, 20000));
  for (int row = 1; row <= 3; ++row)
    EXPECT_TRUE(succeeded(row)) << "row " << row << " shows no success";
  EXPECT_EQ(Capabilities(pid, "CapEff"), 0u);

  // SIGTERM ends the program cleanly, and its engine with it.
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(BundleCopy::WaitEnd(pid, 30s), 0);
  EXPECT_NE(StartTime(engine), engineStarted) << "the engine outlived the program";
  EXPECT_FALSE(std::filesystem::exists(copy_.Database()));
}

}  // namespace
}  // namespace brevant

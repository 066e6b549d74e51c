// The device list (page 161) over a real store: ticking, sorting, the hand-over
// to the delivery pages, the rescan, the delivery watch, the balloon and the
// results menu. The ticks are driven by the tests; progress comes only through
// the store.

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <ctime>

#include "controls/image_list.h"
#include "controls/picture.h"
#include "controls/picture_button.h"
#include "controls/plain_text.h"
#include "controls/skin_image.h"
#include "controls/skin_label.h"
#include "screens/error_tip_wnd.h"
#include "screens/modal_runner.h"
#include "support/gui_test.h"
#include "window_fixture.h"

namespace brevant {
namespace {

using testing::Child;
using testing::WindowFixture;
using State = CDevicesControlDlg::State;

// The three addresses compare as strings in the order kA < kB < kC, so an ascending MAC sort
// always lists them as rows 1, 2, 3 however they were inserted; the row checks below rely on this.
const std::string kA = "02:62:00:00:00:01";
const std::string kB = "02:62:00:00:00:02";
const std::string kC = "02:62:00:00:00:03";

// What a failed device is advised to check.
const std::string kAdvice =
    "1. Make sure the Lock Code is correct.\r\n"
    "2. Make sure the DUT is running a software version that supports Anti-Theft Protection.\r\n"
    "3. Check that the Ethernet cable is properly connected between the DUT and PC.";

// The skin picture a row's status cell shows ("success.bmp", "error.bmp",
// "operating.bmp"), or "" when it shows none.
std::string ShownStatusIcon(CGridCtrl& grid, int row) {
  // ItemImage gives the status cell's index into the grid's image list; a null pixmap for that
  // index is read as a cell with no icon.
  const QPixmap* shown =
      grid.ImageList()->Image(grid.ItemImage(row, CDevicesControlDlg::kStatusColumn));
  if (shown == nullptr)
    return "";
  // Each candidate file is loaded and compared pixel for pixel through QImage equality, so the
  // answer names the file whose pixels are shown rather than an index; the three check-box
  // pictures are included so that a status cell showing one of them is named too.
  for (const char* file : {"success.bmp", "error.bmp", "operating.bmp", "unselect.bmp",
                           "select.bmp", "part_select.bmp"}) {
    // A new one-entry list per file keeps the loaded picture at index 0, untouched by the files
    // tried before it.
    CImageList one;
    if (one.SetImage(0, testing::SkinFile(file)) && one.Image(0)->toImage() == shown->toImage())
      return file;
  }
  // A picture is shown but matches none of the six skin files.
  return "another picture";
}

// Local time as the results carry it.
std::string LocalTimeNow() {
  // localtime_r is the POSIX reentrant form; the fixed-width format, such as "2025-03-05 14:07:09"
  // (19 characters), makes string order agree with time order, which the export test uses to
  // bracket a row's time.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Counts the events of one type that reach an object, before its other filters see them.
class EventCounter : public QObject {
 public:
  // Counting starts as soon as the counter is built. Qt runs the most recently installed filter
  // first, so only filters installed after this one see the events before it.
  EventCounter(QObject* watched, QEvent::Type type) : type_(type) {
    watched->installEventFilter(this);
  }
  int Count() const { return count_; }

 protected:
  // Returning false passes every event on unchanged, so counting never alters what the watched
  // object does with it.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == type_)
      ++count_;
    return false;
  }

 private:
  // The only event type counted; every other type passes uncounted.
  QEvent::Type type_;
  // Starts at zero and only grows, so callers compare it with a count taken earlier.
  int count_ = 0;
};

// The records of a CSV text (RFC 4180: quoted fields may hold commas, quotes
// and line ends), each a list of fields; every record ends in CR LF.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  // records holds finished records, fields the fields of the record being read, field the text of
  // the current field, and quoted whether the reader is inside a quoted part.
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  // A single pass over the text. Example: a,"b""c" followed by CR LF gives a; the opening quote;
  // b; the doubled quote as one quote; c; the closing quote; then CR LF closes the field and the
  // record, giving the record {a, b"c}.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes, commas, CR and LF are plain text of the field.
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        // The second quote of the pair is skipped so it does not close the quoted part.
        field += '"';
        ++i;
      } else {
        // A lone quote closes the quoted part; any text after it up to the next comma joins the
        // same field.
        quoted = false;
      }
    } else if (c == '"') {
      // A quote outside quotes opens a quoted part, also in the middle of a field.
      quoted = true;
    } else if (c == ',') {
      // The moved-from string is left in an unspecified state, so it is cleared before the next
      // field is read into it.
      fields.push_back(std::move(field));
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      fields.push_back(std::move(field));
      field.clear();
      records.push_back(std::move(fields));
      fields.clear();
      // Skips the LF of the pair.
      ++i;
    } else {
      field += c;
    }
  }
  // Leftover text means the input ended without CR LF or inside quotes; the check fails the test
  // but the finished records are still returned, the unfinished one dropped. An empty text gives
  // no records and passes.
  EXPECT_TRUE(field.empty() && fields.empty() && !quoted) << "the last record has no CR LF";
  return records;
}

// Every device gets the same discovery time, so only the MAC tells the rows apart when the list is
// sorted.
DiscoveredDevice Device(const std::string& mac) {
  DiscoveredDevice device;
  device.mac = mac;
  device.time = "2025-03-05 14:07:09";
  return device;
}

// A window whose store holds devices put there as discovery would, shown in
// the device list.
class DeviceListTest : public ::testing::Test {
 protected:
  // An ASSERT failing here returns from this helper only; the calling test goes on, so callers
  // that depend on the rows check them again.
  void ShowDevices(const std::vector<std::string>& macs) {
    for (const auto& mac : macs)
      ASSERT_TRUE(f_.Store().InsertOrUpdateDevice(Device(mac)));
    f_.Window().ShowPage(PageId::DeviceList);
    // The list is rebuilt after the page is shown, by MAC in the direction the list already has.
    list().RefreshList(true, list().Ascending(), CDevicesControlDlg::kMacColumn);
    ASSERT_EQ(list().RowCount(), static_cast<int>(macs.size()));
  }
  CDevicesControlDlg& list() { return f_.DeviceList(); }
  // The grid is looked up by object name on each call rather than kept, so each call finds it
  // afresh.
  CGridCtrl& grid() { return *Child<CGridCtrl>(&list(), "deviceGrid"); }
  CTButtonPicture* Button(const char* name) { return Child<CTButtonPicture>(&list(), name); }
  QString Mac(int row) { return grid().ItemText(row, CDevicesControlDlg::kMacColumn); }
  // Row 0 is the header; the image in its check cell shows whether none, some or every row is
  // ticked.
  int HeaderImage() { return grid().ItemImage(0, CDevicesControlDlg::kCheckColumn); }
  std::string StatusIcon(int row) { return ShownStatusIcon(grid(), row); }

  // What a delivery page is handed, whichever page the window has.
  struct RecordingPage : DeliveryPage {
    // Keeps the handed list so the test can compare it with the ticked rows.
    void SetTargetList(const std::vector<std::string>& list) override { targets = list; }
    // Stores the target count when entered, so a count equal to the handed list shows the list
    // arrived before the page was entered.
    void Entered() override { entered = targets.size(); }
    std::vector<std::string> targets;
    std::size_t entered = 0;
  };

  // A delivery started to the ticked rows from page 162, as the page would.
  void StartDelivery(const std::vector<int>& rows) {
    // The ticks go first because HandToPage builds the target list from the ticked rows.
    f_.TickRows(rows);
    list().HandToPage(PageId::Customization);
    ASSERT_EQ(f_.Window().CurrentPage(), PageId::Customization);
    // Starting the delivery switches the list into watching; the test then checks the state before
    // touching the store.
    f_.Window().DeliveryStarted(PageId::Customization);
    ASSERT_EQ(list().CurrentState(), State::Watching);
    // Statuses are reset only after the watch began, then each target is marked OPERATING, so the
    // first progress tick finds every target busy.
    f_.Store().ResetStatuses();
    for (const auto& mac : list().TargetList())
      f_.Store().SetParaStatus(mac, OPERATING);
  }

  // Answers the next export's save dialog with this file (typed as the
  // operator would), or cancels it when the file is empty.
  void AnswerSaveDialog(ModalAnswerer& modal, const QString& file) {
    // The file is captured by value because the handler runs later, when the export opens its
    // dialog and this function has returned.
    modal.Queue([file](QDialog& dialog) {
      auto* save = qobject_cast<QFileDialog*>(&dialog);
      ASSERT_NE(save, nullptr);
      // The handler checks it was given a save dialog, not an open dialog.
      EXPECT_EQ(save->acceptMode(), QFileDialog::AcceptSave);
      if (file.isEmpty()) {
        // An empty file stands for the operator's Cancel.
        dialog.reject();
        return;
      }
      // The name field takes a whole path, as the operator may type it.
      auto* name = save->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      // The whole path is typed into the name field and the dialog accepted, as a typed name and
      // the Save button would do it.
      name->setText(file);
      dialog.accept();  // QFileDialog's own accept, as its Save button does
    });
  }

  // One fixture per test, so each test starts from a new window and store.
  WindowFixture f_;
};

TEST_F(DeviceListTest, RowsShowNumberMacAndStatusOfEachDevice) {
  // Inserted out of order; the ascending MAC sort lists kA, kB, kC as rows 1 to 3, which the icon
  // checks below assume.
  ShowDevices({kB, kA, kC});
  ASSERT_TRUE(f_.Store().SetParaStatus(kA, OPERATE_SUCCESS));
  ASSERT_TRUE(f_.Store().SetParaStatus(kB, OPERATE_FAIL));
  ASSERT_TRUE(f_.Store().SetParaStatus(kC, OPERATING));
  // The rows are rebuilt after the statuses are set, since the icons and counters shown come from
  // the store at rebuild.
  list().RefreshList(true, true, CDevicesControlDlg::kMacColumn);
  for (int row = 1; row <= 3; ++row) {
    EXPECT_EQ(grid().ItemText(row, CDevicesControlDlg::kNumberColumn), QString::number(row));
    EXPECT_EQ(grid().ItemImage(row, CDevicesControlDlg::kCheckColumn),
              CDevicesControlDlg::kImageClear);
  }
  EXPECT_EQ(Mac(1).toStdString(), kA);
  EXPECT_EQ(StatusIcon(1), "success.bmp");
  EXPECT_EQ(StatusIcon(2), "error.bmp");
  EXPECT_EQ(StatusIcon(3), "operating.bmp");
  EXPECT_EQ(list().SuccessCount(), 1);
  EXPECT_EQ(list().FailureCount(), 1);
  EXPECT_EQ(Child<CTStaticGdiplus>(&list(), "successCount")->text(), QStringLiteral("1"));
  EXPECT_EQ(Child<CTStaticGdiplus>(&list(), "failureCount")->text(), QStringLiteral("1"));
  EXPECT_EQ(list().RowOfMac(kC), 3);
  // A MAC not in the list gives -1 rather than a row.
  EXPECT_EQ(list().RowOfMac("02:62:00:00:00:99"), -1);
}

TEST_F(DeviceListTest, TickingFollowsTheHeaderAndTheRows) {
  ShowDevices({kA, kB, kC});
  // The three check-cell images: none, every and some rows ticked.
  const int clear = CDevicesControlDlg::kImageClear;
  const int set = CDevicesControlDlg::kImageSet;
  const int partly = CDevicesControlDlg::kImagePartly;

  f_.TickRows({1, 3});
  EXPECT_EQ(list().TickedCount(), 2);
  EXPECT_EQ(HeaderImage(), partly);
  // The header's state is 2 when some but not all rows are ticked, 1 when every row is, and 0 when
  // none is.
  EXPECT_EQ(list().CheckState(0), 2);
  // TickRows toggles the given rows; here row 2 completes the set, later the same call un-ticks
  // it.
  f_.TickRows({2});
  EXPECT_EQ(HeaderImage(), set);
  EXPECT_EQ(list().CheckState(0), 1);

  // The header clears every row, then ticks every row.
  list().OnCellClicked(0, CDevicesControlDlg::kCheckColumn);
  EXPECT_EQ(list().TickedCount(), 0);
  EXPECT_EQ(HeaderImage(), clear);
  for (int row = 1; row <= 3; ++row)
    EXPECT_EQ(grid().ItemImage(row, 0), clear) << row;
  list().OnCellClicked(0, CDevicesControlDlg::kCheckColumn);
  EXPECT_EQ(list().TickedCount(), 3);
  EXPECT_EQ(HeaderImage(), set);
  for (int row = 1; row <= 3; ++row)
    EXPECT_EQ(grid().ItemImage(row, 0), set) << row;

  // Un-ticking one row leaves the header partly ticked; the other columns do nothing.
  f_.TickRows({2});
  EXPECT_EQ(HeaderImage(), partly);
  // A click on a data row's MAC cell, not the header, neither ticks nor sorts.
  list().OnCellClicked(1, CDevicesControlDlg::kMacColumn);
  EXPECT_EQ(list().TickedCount(), 2);
}

TEST_F(DeviceListTest, ClicksOnTheGridReachTheTicks) {
  ShowDevices({kA, kB});
  // The window must be shown and exposed before a real mouse click can be delivered to it.
  ASSERT_TRUE(testing::ShowAndWait(&f_.Window()));
  // The cell rect is in grid coordinates; it is mapped to the viewport because the viewport
  // receives the grid's mouse events.
  const QRect cell = grid().CellRect(2, CDevicesControlDlg::kCheckColumn);
  QTest::mouseClick(grid().viewport(), Qt::LeftButton, {},
                    grid().viewport()->mapFrom(&grid(), cell.center()));
  // The click went through the event path, not a direct call, and ticked just row 2.
  EXPECT_EQ(list().CheckState(2), 1);
  EXPECT_EQ(HeaderImage(), CDevicesControlDlg::kImagePartly);
}

TEST_F(DeviceListTest, MacAndStatusHeadersSortAscendingThenDescending) {
  ShowDevices({kB, kC, kA});
  // kC alone gets a success result; kA and kB stay idle, so the status sort can only move kC.
  ASSERT_TRUE(f_.Store().SetParaStatus(kC, OPERATE_SUCCESS));  // result 0 sorts first
  ASSERT_TRUE(f_.Store().SetResult(kC, RESULT_SUCCESS));
  ASSERT_TRUE(f_.Store().SetResult(kA, RESULT_IDLE));
  ASSERT_TRUE(f_.Store().SetResult(kB, RESULT_IDLE));

  // "No." does nothing.
  list().OnCellClicked(0, CDevicesControlDlg::kNumberColumn);
  EXPECT_EQ(Mac(1).toStdString(), kA);
  EXPECT_TRUE(list().Ascending());

  // The first MAC click keeps the order ascending even though ShowDevices had already sorted by
  // MAC ascending; only the second click flips it.
  list().OnCellClicked(0, CDevicesControlDlg::kMacColumn);
  EXPECT_EQ(Mac(1).toStdString(), kA);
  EXPECT_EQ(Mac(3).toStdString(), kC);
  EXPECT_EQ(grid().SortColumn(), CDevicesControlDlg::kMacColumn);
  EXPECT_TRUE(grid().SortAscending());
  list().OnCellClicked(0, CDevicesControlDlg::kMacColumn);
  EXPECT_EQ(Mac(1).toStdString(), kC);
  EXPECT_EQ(Mac(3).toStdString(), kA);
  EXPECT_FALSE(grid().SortAscending());
  EXPECT_EQ(list().RowOfMac(kA), 3);  // the row map follows the rebuild

  // After the descending MAC sort, the first Status click sorts ascending: kC's result comes
  // before the two idle rows.
  list().OnCellClicked(0, CDevicesControlDlg::kStatusColumn);
  EXPECT_EQ(Mac(1).toStdString(), kC);
  EXPECT_EQ(grid().SortColumn(), CDevicesControlDlg::kStatusColumn);
  // The second Status click reverses it, putting kC last.
  list().OnCellClicked(0, CDevicesControlDlg::kStatusColumn);
  EXPECT_EQ(Mac(3).toStdString(), kC);

  // A sort clears the ticks.
  f_.TickRows({1});
  // A click on a sortable header rebuilds the list, and the ticks do not survive the rebuild.
  list().OnCellClicked(0, CDevicesControlDlg::kMacColumn);
  EXPECT_EQ(list().TickedCount(), 0);
  EXPECT_EQ(HeaderImage(), CDevicesControlDlg::kImageClear);
}

TEST_F(DeviceListTest, NoTickedDeviceGivesANoteAndStays) {
  ShowDevices({kA});
  // Both delivery pages refuse an empty selection the same way; each pass adds a note, and back()
  // reads the newest.
  for (PageId page : {PageId::Customization, PageId::AntiTheft}) {
    list().HandToPage(page);
    ASSERT_FALSE(f_.Notes().Notes().empty());
    EXPECT_EQ(f_.Notes().Notes().back().title, QStringLiteral("Note"));
    EXPECT_EQ(f_.Notes().Notes().back().text, QStringLiteral("Please select the devices!"));
    EXPECT_EQ(f_.Window().CurrentPage(), PageId::DeviceList);
  }
}

TEST_F(DeviceListTest, TickedDevicesGoToThePageInListOrder) {
  // Listed as kA, kB, kC after the sort, so ticking rows 3 and 1 picks kC and kA.
  ShowDevices({kC, kA, kB});
  for (PageId page : {PageId::Customization, PageId::AntiTheft}) {
    SCOPED_TRACE(static_cast<int>(page));
    RecordingPage delivery;
    // The recording page stands in for the window's page for this pass; it is given back as
    // nullptr before it goes out of scope at the end of the pass.
    list().SetDeliveryPage(page, &delivery);
    f_.TickRows({3, 1});
    list().HandToPage(page);
    EXPECT_TRUE(f_.Notes().Notes().empty());
    EXPECT_EQ(f_.Window().CurrentPage(), page);
    EXPECT_TRUE(f_.Window().Page(page)->isVisible());
    EXPECT_FALSE(list().isVisible());
    // Row order, not tick order: kA before kC though row 3 was ticked first.
    const std::vector<std::string> expected = {kA, kC};
    EXPECT_EQ(delivery.targets, expected);
    EXPECT_EQ(delivery.entered, 2u);  // told after it had the list
    EXPECT_EQ(list().TargetList(), expected);

    // Back (the page's Cancel) with the ticks as they were.
    f_.Window().ShowPage(PageId::DeviceList);
    EXPECT_EQ(list().TickedCount(), 2);
    // Ticking the same rows again un-ticks them, so the next pass starts with no row ticked.
    f_.TickRows({3, 1});
    list().SetDeliveryPage(page, nullptr);
  }
}

TEST_F(DeviceListTest, RescanLocksThePageAndSettlesAtTickFour) {
  f_.Devices({"mac=" + kA, "mac=" + kB});
  // The first scan lists two devices; discovery then answers with three, which the rescan must
  // pick up.
  ASSERT_TRUE(f_.ScanToDeviceList(2));
  f_.Devices({"mac=" + kA, "mac=" + kB, "mac=" + kC});

  // A rescan locks every page button and shows the animation until its timer settles.
  Button("scanDevicesButton")->click();
  EXPECT_EQ(list().CurrentState(), State::Scanning);
  EXPECT_TRUE(list().ScanTimerActive());
  EXPECT_EQ(Button("scanDevicesButton")->text(), QStringLiteral("Scanning   "));
  EXPECT_FALSE(Button("scanDevicesButton")->isEnabled());
  EXPECT_FALSE(Button("customizationButton")->isEnabled());
  EXPECT_FALSE(Button("antiTheftButton")->isEnabled());
  EXPECT_FALSE(Button("changeButton")->isEnabled());
  EXPECT_TRUE(Child<CTPicture>(&list(), "scanAnimation")->isVisible());
  EXPECT_TRUE(Child<CTPicture>(&list(), "scanAnimation")->IsPlaying());
  // The list is locked: no ticking while it scans; a second rescan is ignored.
  f_.TickRows({1});
  EXPECT_EQ(list().TickedCount(), 0);
  list().Rescan();
  // Still one broadcast: the second Rescan call changed nothing.
  EXPECT_EQ(list().Scan().Broadcasts(), 1);

  // Waiting until discovery has written all three rows makes the scan ticks decide when the scan
  // ends, not the network's timing.
  ASSERT_TRUE(f_.WaitForStoreRows(3));
  // Ticks 1 to 3 keep scanning; the fourth ends the scan and rebuilds the list from the store.
  for (int tick = 1; tick <= 3; ++tick) {
    list().ScanTick();
    EXPECT_EQ(list().CurrentState(), State::Scanning) << tick;
  }
  list().ScanTick();
  EXPECT_EQ(list().CurrentState(), State::Idle);
  EXPECT_EQ(list().Scan().EndedOnTick(), 4);
  EXPECT_FALSE(list().ScanTimerActive());
  EXPECT_EQ(list().RowCount(), 3);
  EXPECT_EQ(Button("scanDevicesButton")->text(), QStringLiteral("Scan Devices"));
  EXPECT_TRUE(Button("scanDevicesButton")->isEnabled());
  EXPECT_TRUE(Button("changeButton")->isEnabled());
  EXPECT_FALSE(Child<CTPicture>(&list(), "scanAnimation")->isVisible());
}

// How the watch of a delivery to two devices ends: at the next 3-second tick
// once both are counted, else at the fifth (15 seconds).
TEST_F(DeviceListTest, WatchEndsWhenEveryTargetIsCountedOrAtTheFifthTick) {
  // a and b are the configuration codes set for kA and kB; endsOnTick is the round on which the
  // watch ends.
  struct Case {
    const char* name;
    std::int32_t a;
    std::int32_t b;
    int endsOnTick;
    int successes;
    int failures;
    const char* iconA;
    const char* iconB;
  };
  // Two decided codes end the watch on the first round. TRANSMIT_FINISH leaves kB with the
  // operating icon and uncounted, so that case lasts the full five rounds, like no answer at all.
  const Case cases[] = {
      {"both succeed", OPERATE_SUCCESS, OPERATE_SUCCESS, 1, 2, 0, "success.bmp", "success.bmp"},
      {"one fails", OPERATE_SUCCESS, OPERATE_FAIL, 1, 1, 1, "success.bmp", "error.bmp"},
      {"one still busy", OPERATE_SUCCESS, TRANSMIT_FINISH, 5, 1, 0, "success.bmp", "operating.bmp"},
      {"none answers", OPERATING, OPERATING, 5, 0, 0, "operating.bmp", "operating.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture per case keeps one case's store and timers out of the next.
    WindowFixture f;
    // kC is listed but never ticked, so it stays outside the delivery.
    for (const auto& mac : {kA, kB, kC})
      ASSERT_TRUE(f.Store().InsertOrUpdateDevice(Device(mac)));
    CDevicesControlDlg& page = f.DeviceList();
    CGridCtrl& pageGrid = f.Grid();
    f.Window().ShowPage(PageId::DeviceList);
    page.RefreshList(true, true, CDevicesControlDlg::kMacColumn);
    f.TickRows({1, 2});
    page.HandToPage(PageId::Customization);
    f.Window().DeliveryStarted(PageId::Customization);
    // Starting the delivery brings the window back to the device list, which then watches it.
    EXPECT_EQ(f.Window().CurrentPage(), PageId::DeviceList);
    EXPECT_TRUE(page.WatchTimersActive());
    EXPECT_FALSE(Child<CTButtonPicture>(&page, "customizationButton")->isEnabled());
    EXPECT_EQ(Child<CTButtonPicture>(&page, "scanDevicesButton")->text(),
              QStringLiteral("Scanning   "));
    // Before the first progress tick no status icon is shown, here for the untargeted kC.
    EXPECT_EQ(ShownStatusIcon(pageGrid, 3), "");

    f.Store().ResetStatuses();
    f.Store().SetParaStatus(kA, OPERATING);
    f.Store().SetParaStatus(kB, OPERATING);
    // The first progress tick shows the busy icon and clears every tick, header included.
    page.ProgressTick();
    EXPECT_EQ(ShownStatusIcon(pageGrid, 1), "operating.bmp");
    EXPECT_EQ(page.TickedCount(), 0);
    EXPECT_EQ(pageGrid.ItemImage(0, 0), CDevicesControlDlg::kImageClear);
    f.Store().SetParaStatus(kA, c.a);
    f.Store().SetParaStatus(kB, c.b);

    // Bounded at ten rounds so a watch that never ends fails the round count instead of hanging
    // the test.
    int tick = 0;
    while (page.CurrentState() == State::Watching && tick < 10) {
      ++tick;
      page.ProgressTick();
      page.CountersTick();
      page.WatchTick();
    }
    EXPECT_EQ(tick, c.endsOnTick);
    EXPECT_EQ(page.CurrentState(), State::Idle);
    EXPECT_FALSE(page.WatchTimersActive());
    // The target list is emptied when the watch ends.
    EXPECT_TRUE(page.TargetList().empty());
    EXPECT_TRUE(Child<CTButtonPicture>(&page, "customizationButton")->isEnabled());
    EXPECT_EQ(Child<CTButtonPicture>(&page, "scanDevicesButton")->text(),
              QStringLiteral("Scan Devices"));
    EXPECT_EQ(page.SuccessCount(), c.successes);
    EXPECT_EQ(page.FailureCount(), c.failures);
    EXPECT_EQ(ShownStatusIcon(pageGrid, 1), c.iconA);
    EXPECT_EQ(ShownStatusIcon(pageGrid, 2), c.iconB);
    EXPECT_EQ(ShownStatusIcon(pageGrid, 3), "");  // no target
  }
}

TEST_F(DeviceListTest, ResultCountedAfterTheRowsLastTickStillShowsInItsRow) {
  ShowDevices({kA, kB});
  StartDelivery({1, 2});
  list().ProgressTick();
  EXPECT_EQ(StatusIcon(1), "operating.bmp");
  // Both results land after the rows' tick and before the counters' tick.
  f_.Store().SetParaStatus(kA, OPERATE_SUCCESS);
  f_.Store().SetParaStatus(kB, OPERATE_FAIL);
  // The counters tick picks the late results up and redraws their rows as well, so the icons are
  // right without another progress tick; the watch tick then ends the watch.
  list().CountersTick();
  list().WatchTick();
  EXPECT_EQ(list().CurrentState(), State::Idle);
  EXPECT_EQ(StatusIcon(1), "success.bmp");
  EXPECT_EQ(StatusIcon(2), "error.bmp");
}

TEST_F(DeviceListTest, DeliveryStartOfAnyOtherPageIsIgnored) {
  ShowDevices({kA});
  f_.TickRows({1});
  // Neither the adapter page nor the list itself starts a watch, even with a row ticked.
  f_.Window().DeliveryStarted(PageId::Adapter);
  f_.Window().DeliveryStarted(PageId::DeviceList);
  EXPECT_EQ(list().CurrentState(), State::Idle);
  EXPECT_FALSE(list().WatchTimersActive());
}

TEST_F(DeviceListTest, BalloonShowsTheAdviceOverAFailureIconOnly) {
  ShowDevices({kA, kB});
  ASSERT_TRUE(f_.Store().SetParaStatus(kA, OPERATE_SUCCESS));
  ASSERT_TRUE(f_.Store().SetParaStatus(kB, OPERATE_FAIL));
  list().RefreshList(true, true, CDevicesControlDlg::kMacColumn);
  ASSERT_TRUE(testing::ShowAndWait(&f_.Window()));
  // The balloon is a child of the list found by name.
  CErrorTipWnd& balloon = *Child<CErrorTipWnd>(&list(), "errorTip");

  f_.PointAtIcon(2, CDevicesControlDlg::kStatusColumn);
  ASSERT_TRUE(balloon.IsShown());
  // The device refused its configuration: the advice is about the file.
  EXPECT_EQ(balloon.Text().toStdString(),
            "The DUT refused the file.\n"
            "1. Make sure the file is meant for this DUT and is complete.\n"
            "2. Make sure the DUT is running a software version that accepts it.");
  // Above the icon, its pointer at the icon's middle.
  const QRect cell = grid().CellRect(2, CDevicesControlDlg::kStatusColumn);
  // The icon sits 3 pixels in from the cell's left edge and is 24 pixels square, so +12 is its
  // horizontal middle; its top is the cell top plus half the spare height, e.g. a 30-pixel cell
  // gives top + 3.
  const QPoint iconTop =
      grid().mapToGlobal(QPoint(cell.left() + 3 + 12, cell.top() + (cell.height() - 24) / 2));
  EXPECT_EQ(balloon.Anchor(), iconTop);
  // The balloon's bottom stays at or above the icon's top, so it never covers the icon.
  EXPECT_LE(balloon.geometry().bottom(), iconTop.y());
  // It never takes the focus.
  EXPECT_TRUE(balloon.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_NE(QGuiApplication::focusWindow(), balloon.windowHandle());

  // Off the icon (same cell, right of it), over a success icon, off the grid: hidden.
  list().PointerAt(QPoint(cell.left() + 60, cell.center().y()));
  EXPECT_FALSE(balloon.IsShown());
  f_.PointAtIcon(2, CDevicesControlDlg::kStatusColumn);
  EXPECT_TRUE(balloon.IsShown());
  f_.PointAtIcon(1, CDevicesControlDlg::kStatusColumn);
  EXPECT_FALSE(balloon.IsShown());
  f_.PointAtIcon(2, CDevicesControlDlg::kStatusColumn);
  // Leaving the page hides a balloon that was showing.
  f_.Window().ShowPage(PageId::Adapter);
  EXPECT_FALSE(balloon.IsShown());
}

TEST_F(DeviceListTest, AdapterLabelCutsLongNamesAndKeepsThemInTheTooltip) {
  struct Case {
    QString name;
    QString shown;
  };
  // Names of up to 23 characters are shown whole; from 24 on, the first 24 are kept and "..."
  // added. "enp0s31f6 (Intel Etherne" is exactly the first 24 characters of its name.
  const Case cases[] = {
      {QStringLiteral("eth0 (e1000e)"), QStringLiteral("NIC:eth0 (e1000e)")},
      {QStringLiteral("12345678901234567890123"), QStringLiteral("NIC:12345678901234567890123")},
      {QStringLiteral("123456789012345678901234"),
       QStringLiteral("NIC:123456789012345678901234...")},
      {QStringLiteral("enp0s31f6 (Intel Ethernet I219-LM)"),
       QStringLiteral("NIC:enp0s31f6 (Intel Etherne...")},
      // An adapter's text that looks like HTML is shown as it is.
      {QStringLiteral("<b>x</b><img src=x>"), QStringLiteral("NIC:<b>x</b><img src=x>")},
  };
  for (const Case& c : cases) {
    list().SetAdapterName(c.name);
    auto* label = Child<CTStaticGdiplus>(&list(), "adapterLabel");
    EXPECT_EQ(label->text(), c.shown);
    // Plain text format, so markup in an adapter name is shown literally and never rendered.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // The tooltip always keeps the whole name, cut or not.
    EXPECT_EQ(ShownTipText(label->toolTip()), c.name);
  }
}

TEST_F(DeviceListTest, MoreThan1023RowsAreListedAndTicked) {
  const int devices = 1100;
  for (int i = 1; i <= devices; ++i) {
    char mac[18];
    // The high byte is i >> 8 and the low byte i & 0xFF; device 1100 is 0x44C, giving
    // "02:62:00:00:04:4C", the last MAC in ascending order.
    std::snprintf(mac, sizeof mac, "02:62:00:00:%02X:%02X", i >> 8, i & 0xFF);
    ASSERT_TRUE(f_.Store().InsertOrUpdateDevice(Device(mac)));
  }
  f_.Window().ShowPage(PageId::DeviceList);
  list().RefreshList(true, true, CDevicesControlDlg::kMacColumn);
  ASSERT_EQ(list().RowCount(), devices);
  // Rows past 1023 can be ticked; the header is then partly ticked.
  f_.TickRows({devices, 1024});
  EXPECT_EQ(list().CheckState(devices), 1);
  // The first header click clears the partial ticks and the second ticks all 1100 rows.
  list().OnCellClicked(0, CDevicesControlDlg::kCheckColumn);
  list().OnCellClicked(0, CDevicesControlDlg::kCheckColumn);
  EXPECT_EQ(list().TickedCount(), devices);
  list().HandToPage(PageId::AntiTheft);
  EXPECT_EQ(list().TargetList().size(), static_cast<std::size_t>(devices));
  // The target list keeps row order to its last row.
  EXPECT_EQ(list().TargetList().back(), "02:62:00:00:04:4C");
}

TEST_F(DeviceListTest, ExportWritesEveryRowsResultsInGridOrder) {
  ShowDevices({kC, kA, kB});
  ASSERT_TRUE(f_.Store().SetParaStatus(kA, OPERATE_SUCCESS));
  // kA's configuration and kB's anti-theft status are set; kC stays untouched, which the expected
  // rows show as idle.
  ASSERT_TRUE(f_.Store().SetAntiTheftStatus(kB, LOCKCODE_MISMATCH));
  list().RefreshList(true, true, CDevicesControlDlg::kMacColumn);
  f_.TickRows({1});
  ModalAnswerer modal;
  // Typed without its suffix: the dialog adds ".csv".
  AnswerSaveDialog(modal, PathText(f_.Folder() / "results"));
  // The two times bracket the export, so each row's time must fall between them as strings.
  const std::string before = LocalTimeNow();
  ASSERT_TRUE(list().ExportResults());
  const std::string after = LocalTimeNow();
  // Exactly one modal opened: the save dialog, named exportResultsDialog.
  EXPECT_EQ(modal.Dialogs(), (std::vector<QString>{QStringLiteral("exportResultsDialog")}));
  EXPECT_TRUE(f_.Notes().Notes().empty());

  const auto records = ParseCsv(testing::ReadBytes(f_.Folder() / "results.csv"));
  // A header record plus one record per listed row.
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0],
            (std::vector<std::string>{"mac", "configuration_code", "configuration_status",
                                      "logo_code", "logo_status", "antitheft_code",
                                      "antitheft_status", "verdict", "advice", "time"}));
  // Every cell but the time, which is when the row was read.
  const std::vector<std::string> expected[] = {
      {kA, "2", "Operate success", "0", "Wait operate", "0", "Wait operate", "success", ""},
      {kB, "0", "Wait operate", "0", "Wait operate", "7", "Lockcode mismatch", "failed", kAdvice},
      {kC, "0", "Wait operate", "0", "Wait operate", "0", "Wait operate", "idle", ""},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& row = records[i + 1];
    SCOPED_TRACE(expected[i][0]);
    ASSERT_EQ(row.size(), 10u);
    // The first nine fields are compared whole; the time is checked separately since it is read at
    // export.
    EXPECT_EQ(std::vector<std::string>(row.begin(), row.begin() + 9), expected[i]);
    // The file's rows follow the grid's order.
    EXPECT_EQ(row[0], Mac(static_cast<int>(i) + 1).toStdString());
    EXPECT_EQ(row[9].size(), 19u) << row[9];
    EXPECT_LE(before, row[9]);
    EXPECT_GE(after, row[9]);
  }
  // The list is as it was.
  EXPECT_EQ(list().RowCount(), 3);
  // Exporting leaves the tick on row 1 in place.
  EXPECT_EQ(list().CheckState(1), 1);

  // The next export starts where this one went; a cancelled one writes nothing.
  modal.Queue([&](QDialog& dialog) {
    // The second dialog opens in the folder the last export wrote to; rejecting it makes
    // ExportResults return false without a note.
    EXPECT_EQ(static_cast<QFileDialog&>(dialog).directory().absolutePath(), PathText(f_.Folder()));
    dialog.reject();
  });
  EXPECT_FALSE(list().ExportResults());
  EXPECT_TRUE(f_.Notes().Notes().empty());
}

TEST_F(DeviceListTest, AnExportThatCannotBeWrittenGivesANoteNamingTheFileAndWhy) {
  ShowDevices({kA});
  const struct {
    QString file;
    const char* says;
  } cases[] = {
      {PathText(f_.Folder() / "missing" / "r.csv"), "does not exist"},
      {QStringLiteral("/proc/results.csv"), "/proc/results.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    ModalAnswerer modal;
    AnswerSaveDialog(modal, c.file);
    const std::size_t before = f_.Notes().Notes().size();
    EXPECT_FALSE(list().ExportResults());
    ASSERT_EQ(f_.Notes().Notes().size(), before + 1);
    const auto& note = f_.Notes().Notes().back();
    EXPECT_EQ(note.title, QStringLiteral("Note"));
    EXPECT_TRUE(note.text.startsWith(QStringLiteral("The results could not be exported:\n")))
        << note.text.toStdString();
    EXPECT_TRUE(note.text.contains(QString::fromLatin1(c.says))) << note.text.toStdString();
  }
  // A failed export leaves the list as it was.
  EXPECT_EQ(list().RowCount(), 1);
}

TEST_F(DeviceListTest, TickFailedDevicesTicksExactlyTheFailures) {
  struct Case {
    const char* name;
    std::array<std::int32_t, 3> para;  // kA, kB, kC's configuration codes
    std::vector<int> tickedBefore;
    std::vector<int> ticked;
    int header;
  };
  // OPERATE_FAIL and TRANSMIT_FAIL count as failures; success, OPERATING and 0 do not. Earlier
  // ticks are dropped, so "one of three" ends with only row 2 though rows 1 and 3 were ticked.
  const Case cases[] = {
      {"one of three", {OPERATE_SUCCESS, OPERATE_FAIL, OPERATING}, {1, 3}, {2}, 2},
      {"every one", {OPERATE_FAIL, TRANSMIT_FAIL, OPERATE_FAIL}, {}, {1, 2, 3}, 1},
      {"none", {OPERATE_SUCCESS, 0, OPERATING}, {1, 2, 3}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowFixture f;
    for (std::size_t i = 0; i < 3; ++i) {
      // A brace-initialized std::array deduces its type, so the three MACs can be indexed inline.
      const std::string mac = std::array{kA, kB, kC}[i];
      ASSERT_TRUE(f.Store().InsertOrUpdateDevice(Device(mac)));
      ASSERT_TRUE(f.Store().SetParaStatus(mac, c.para[i]));
    }
    CDevicesControlDlg& page = f.DeviceList();
    CGridCtrl& pageGrid = f.Grid();
    f.Window().ShowPage(PageId::DeviceList);
    page.RefreshList(true, true, CDevicesControlDlg::kMacColumn);
    f.TickRows(c.tickedBefore);
    Child<QAction>(&page, "tickFailedAction")->trigger();
    std::vector<int> ticked;
    for (int row = 1; row <= 3; ++row) {
      if (page.CheckState(row) == 1)
        ticked.push_back(row);
      EXPECT_EQ(pageGrid.ItemImage(row, CDevicesControlDlg::kCheckColumn),
                page.CheckState(row) == 1 ? CDevicesControlDlg::kImageSet
                                          : CDevicesControlDlg::kImageClear);
    }
    EXPECT_EQ(ticked, c.ticked);
    EXPECT_EQ(page.TickedCount(), static_cast<int>(c.ticked.size()));
    EXPECT_EQ(page.CheckState(0), c.header);
    // Indexed by the header's state: 0 none, 1 every, 2 some.
    const int headerImages[] = {CDevicesControlDlg::kImageClear, CDevicesControlDlg::kImageSet,
                                CDevicesControlDlg::kImagePartly};
    EXPECT_EQ(pageGrid.ItemImage(0, CDevicesControlDlg::kCheckColumn), headerImages[c.header]);
    // A retry goes to just those devices.
    if (!c.ticked.empty()) {
      // Handing over shows the retry's target list holds exactly the ticked failures.
      page.HandToPage(PageId::Customization);
      EXPECT_EQ(page.TargetList().size(), c.ticked.size());
    }
  }
}

TEST_F(DeviceListTest, TheResultsMenuOpensOnARightClickUnlessThePageIsLocked) {
  ShowDevices({kA, kB});
  ASSERT_TRUE(f_.Store().SetParaStatus(kA, OPERATE_FAIL));
  ASSERT_TRUE(testing::ShowAndWait(&f_.Window()));
  QMenu& menu = *Child<QMenu>(&list(), "resultsMenu");
  ASSERT_EQ(menu.actions().size(), 2);
  EXPECT_EQ(menu.actions().at(0)->text(), QString::fromUtf8("Export results\u2026"));
  EXPECT_EQ(menu.actions().at(1)->text(), QStringLiteral("Tick failed devices"));

  // The centre of row 2's MAC cell, in viewport coordinates.
  const QPoint at = grid().viewport()->mapFrom(
      &grid(), grid().CellRect(2, CDevicesControlDlg::kMacColumn).center());
  // Through the window, which turns the click into the context menu request;
  // once the request has reached the grid the page has decided.
  EventCounter requests(grid().viewport(), QEvent::ContextMenu);
  QSignalSpy shown(&menu, &QMenu::aboutToShow);
  // Each click sends a real right click to the window and waits up to 3 seconds for one more
  // ContextMenu event at the viewport.
  const auto rightClick = [&] {
    const int before = requests.Count();
    QTest::mouseClick(f_.Window().windowHandle(), Qt::RightButton, {},
                      grid().viewport()->mapTo(&f_.Window(), at));
    return QTest::qWaitFor([&] { return requests.Count() > before; }, 3000);
  };
  ASSERT_TRUE(rightClick());
  EXPECT_EQ(shown.count(), 1);
  EXPECT_TRUE(menu.isVisible());
  // The menu opens at the clicked point, within 2 pixels.
  EXPECT_LE((menu.pos() - grid().viewport()->mapToGlobal(at)).manhattanLength(), 2);
  EXPECT_TRUE(Child<QAction>(&list(), "exportResultsAction")->isEnabled());
  EXPECT_TRUE(Child<QAction>(&list(), "tickFailedAction")->isEnabled());
  EXPECT_EQ(list().CheckState(2), 0);  // a right click ticks nothing
  menu.hide();

  // While a delivery is watched the menu is not offered, and its items do nothing.
  f_.TickRows({2});
  list().HandToPage(PageId::Customization);
  f_.Window().DeliveryStarted(PageId::Customization);
  ASSERT_EQ(list().CurrentState(), State::Watching);
  // The request still reaches the grid while watching, but the menu is not shown: aboutToShow
  // fires no second time.
  ASSERT_TRUE(rightClick());
  EXPECT_EQ(shown.count(), 1);
  EXPECT_FALSE(menu.isVisible());
  ModalAnswerer modal;
  EXPECT_FALSE(list().ExportResults());
  EXPECT_TRUE(modal.Dialogs().empty());
  const int ticked = list().TickedCount();
  list().TickFailedDevices();
  EXPECT_EQ(list().TickedCount(), ticked);
  // Row 1 is kA, the failed device; it stays un-ticked during the watch.
  EXPECT_EQ(list().CheckState(1), 0);  // the failed device stays as it was
}

TEST_F(DeviceListTest, TheResultsMenuOfAnEmptyListOffersNothing) {
  f_.Window().ShowPage(PageId::DeviceList);
  list().RefreshList(true, true, CDevicesControlDlg::kMacColumn);
  ASSERT_EQ(list().RowCount(), 0);
  // Opened directly, since an empty list has no row to right-click.
  list().OpenResultsMenu(grid().mapToGlobal(QPoint(100, 100)));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Child<QMenu>(&list(), "resultsMenu")->isVisible(); }, 3000));
  // With no rows both items are disabled, and a direct export call opens no dialog.
  EXPECT_FALSE(Child<QAction>(&list(), "exportResultsAction")->isEnabled());
  EXPECT_FALSE(Child<QAction>(&list(), "tickFailedAction")->isEnabled());
  Child<QMenu>(&list(), "resultsMenu")->hide();
  ModalAnswerer modal;
  EXPECT_FALSE(list().ExportResults());
  EXPECT_TRUE(modal.Dialogs().empty());
}

TEST_F(DeviceListTest, ChangeGoesBackToTheAdapterPageWithTheTicksCleared) {
  ShowDevices({kA, kB});
  f_.TickRows({1});
  // Change leaves the list for the adapter page, with its main background, and clears every tick.
  Button("changeButton")->click();
  EXPECT_EQ(f_.Window().CurrentPage(), PageId::Adapter);
  EXPECT_EQ(f_.Window().BackgroundFile(), QStringLiteral("main_bk.png"));
  EXPECT_EQ(list().TickedCount(), 0);
  EXPECT_EQ(list().CheckState(1), 0);
}

}  // namespace
}  // namespace brevant

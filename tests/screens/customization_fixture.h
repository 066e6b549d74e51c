#pragma once

// The customization page over a scratch folder laid out as the bundle is, a
// temporary store, the in-memory segment and the simulator's devices on its
// far side, with a host that records what the page asks of the window.

#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/delivery.h"
#include "link/fake_adapters.h"
#include "link/link_core.h"
#include "link/memory_segment.h"
#include "records/status_store.h"
#include "screens/device_customization_dlg.h"
#include "screens/note_dlg.h"
#include "support/file_dialog_answer.h"
#include "support/gui_test.h"
#include "support/simulated_devices.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace brevant::testing {

class RecordingHost : public PageHost {
 public:
  void ShowPage(PageId page) override { calls.push_back("show " + Number(page)); }
  void DeliveryStarted(PageId page) override { calls.push_back("started " + Number(page)); }
  static std::string Number(PageId page) { return std::to_string(static_cast<int>(page)); }
  std::vector<std::string> calls;
};

class CustomizationPageTest : public ::testing::Test {
 protected:
  static constexpr const char* kA = "C8:3A:35:00:00:0A";
  static constexpr const char* kB = "C8:3A:35:00:00:0B";
  static constexpr const char* kC = "C8:3A:35:00:00:0C";
  static constexpr MacAddress kAdapterMac = {0x02, 0x62, 0x62, 0x00, 0x00, 0xFE};

  void SetUp() override {
    std::filesystem::create_directory_symlink(SourcePath("data/Skin"), dir_ / "Skin");
    for (const char* folder : {"ModifyExcel", "ModifyXml", "ModifyJson", "ModifyPicture", "Log"})
      std::filesystem::create_directories(dir_ / folder);
    CNoteDlg::SetDirectory(dir_.path());
    adapters_->entries = {Adapter("eth0", kAdapterMac)};
    adapters_->captureDevices = {"eth0"};
    adapters_->mtus = {{"eth0", 1500}};
    station_ = std::make_unique<LocalStation>(dir_ / "data.db", dir_.path(), adapters_,
                                              segment_->Station("eth0"));
    store_ = &station_->Store();
    for (const char* mac : {kA, kB, kC})
      ASSERT_TRUE(store_->InsertOrUpdateDevice({mac, "2025-03-05 10:00:00", "", "", "", ""}));
    ASSERT_TRUE(station_->Link().SelectAdapter(adapters_->entries[0], nullptr));
    ASSERT_TRUE(station_->Link().Listen());
    DeliveryTiming timing;
    timing.resendAfter = std::chrono::milliseconds(200);
    station_->Link().SetTiming(timing);
    // What the devices receive goes to Received()/<MAC without colons>/PARA_DATA or LOG_DATA.
    devices_ = std::make_unique<SimulatedDevices>(
        segment_,
        SimulatedDevices::Plans(
            {std::string("mac=") + kA, std::string("mac=") + kB, std::string("mac=") + kC}),
        Received());

    window_.resize(817, 540);
    window_.move(40, 40);
    ASSERT_TRUE(ShowAndWait(&window_));
    MakePage();
  }

  // A new page, shown: it is retitled in the language in force now.
  void MakePage() {
    page_.reset();
    ScreenServices services;
    services.store = store_;
    services.link = &station_->Link();
    services.adapters = adapters_;
    services.directory = dir_.path();
    page_ = std::make_unique<CDeviceCustomizationDlg>(&window_, services, host_);
    page_->SetTargetList({kA, kB});
    page_->show();
  }

  void TearDown() override {
    page_.reset();
    devices_.reset();
    // Its jobs end before it goes.
    station_.reset();
    CNoteDlg::SetDirectory({});
  }

  // The page's controls, by their object names.
  CTButtonPicture* Button(const char* name) const {
    return Child<CTButtonPicture>(page_.get(), name);
  }
  QMenu* Menu(const char* name) const { return Child<QMenu>(page_.get(), name); }

  // The next file dialog picks this file; an empty path cancels it.
  void Pick(const std::filesystem::path& file) {
    AnswerFileDialog(dialogs_, QFileDialog::AcceptOpen, QString::fromStdString(file.string()),
                     &filters_);
  }

  // From now on the page's jobs are counted as they start, each still on a
  // thread of its own: no job, nothing sent.
  void CountJobs() {
    station_->Link().SetThreadStarter([this](std::function<void()> job) {
      ++jobsStarted_;
      std::thread(std::move(job)).detach();
      return true;
    });
  }
  int JobsStarted() const { return jobsStarted_; }

  std::filesystem::path Received() const { return dir_ / "received"; }
  std::string ReceivedFile(const std::string& mac, const char* kind) const {
    return ReadBytes(Received() / DeviceFileStem(mac) / kind);
  }
  bool WaitForReceived(const std::string& mac, const char* kind) const {
    const auto file = Received() / DeviceFileStem(mac) / kind;
    return QTest::qWaitFor([&] { return std::filesystem::exists(file); }, 15000) &&
           station_->Link().WaitForJobs(std::chrono::steady_clock::now() +
                                        std::chrono::seconds(15));
  }
  ap_info_stu Device(const std::string& mac) const {
    std::vector<ap_info_stu> rows;
    int count = 0, ok = 0, failed = 0;
    EXPECT_TRUE(store_->QueryDevices(true, SORT_BY_MAC, mac, rows, count, ok, failed));
    return rows.empty() ? ap_info_stu{} : rows[0];
  }

  TempDir dir_;
  std::shared_ptr<MemorySegment> segment_ = MemorySegment::Create();
  std::shared_ptr<FakeAdapterSource> adapters_ = std::make_shared<FakeAdapterSource>();
  // The store, the result log and the link in this process.
  std::unique_ptr<LocalStation> station_;
  CSqlManagement* store_ = nullptr;
  std::unique_ptr<SimulatedDevices> devices_;
  QWidget window_;
  RecordingHost host_;
  std::unique_ptr<CDeviceCustomizationDlg> page_;
  std::vector<QString> filters_;  // of the file dialogs opened
  NoteAnswerer notes_;
  // The file dialogs and the crop dialog.
  ModalAnswerer dialogs_;
  std::atomic<int> jobsStarted_{0};
};

}  // namespace brevant::testing

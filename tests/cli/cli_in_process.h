#pragma once

// brevant-cli's commands in this process: its services are an in-memory
// segment, a fake adapter list, a store and result log in a scratch folder,
// and the simulator's devices on the far side of the segment. No root and no
// wire; the test bed tests keep the real-wire check.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_app.h"
#include "link/delivery.h"
#include "link/fake_adapters.h"
#include "link/link_core.h"
#include "link/memory_segment.h"
#include "records/status_store.h"
#include "support/simulated_devices.h"
#include "support/temp_dir.h"

namespace brevant::testing {

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// A folder laid out as the bundle is, and the services over it. A scan's
// ticks come as soon as every device that answers has answered (as if they
// all had within the first tick), so nothing depends on how fast the machine
// is: the scan settles on tick 4 with all of them.
class CliInProcess {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr const char* kAdapterName = "eth0";
  static constexpr MacAddress kAdapterMac = {0x02, 0x62, 0x62, 0x00, 0x00, 0xFE};

  // One tick of a scan: when the CLI had it due and when it ran.
  struct ScanTick {
    Clock::time_point due;
    Clock::time_point ran;
  };

  CliInProcess() {
    for (const char* folder : {"IniTemplate", "ModifyExcel", "ModifyXml", "ModifyJson", "Log"})
      std::filesystem::create_directories(dir_ / folder);
    dir_.Write("IniTemplate/Config.ini", "");
    adapters_->entries = {Adapter(kAdapterName, kAdapterMac)};
    adapters_->captureDevices = {kAdapterName};
    adapters_->mtus = {{kAdapterName, 1500}};
    services_.places = Places::Bundle(dir_.path());
    services_.adapters = adapters_;
    // Made on first use, as the program makes them.
    services_.store = [this]() -> CSqlManagement& { return Station().Store(); };
    services_.link = [this]() -> LinkControl& { return Station().Link(); };
    services_.history = [this]() -> StationHistory* {
      if (station_)
        return station_->History();
      if (!history_)
        history_ = std::make_unique<StationHistory>(HistoryFile());
      return history_.get();
    };
    services_.stopRequested = [this] { return stop_.load(); };
    services_.awaitScanTick = [this](Clock::time_point due) {
      WaitForAnsweringDevices();
      const int tick = static_cast<int>(ticks_.size()) + 1;
      const auto late = stalls_.find(tick);
      const Clock::time_point ran =
          due + (late == stalls_.end() ? Clock::duration{} : late->second);
      ticks_.push_back({due, ran});
      return ran;
    };
  }
  ~CliInProcess() {
    devices_.reset();
    // Its jobs end before it goes.
    station_.reset();
  }

  // Devices from devsim plans ("mac=02:62:00:00:00:0A,report=fail"); what they
  // receive goes to Received().
  void Devices(const std::vector<std::string>& plans) {
    const auto parsed = SimulatedDevices::Plans(plans);
    answering_ = static_cast<int>(std::count_if(parsed.begin(), parsed.end(), [](const auto& p) {
      return p.answers && p.skipRequests == 0;
    }));
    devices_ = std::make_unique<SimulatedDevices>(segment_, parsed, Received());
  }

  // The scan ticks of every run so far, in order.
  const std::vector<ScanTick>& ScanTicks() const { return ticks_; }
  // Tick n (from 1, over every run) runs this late, as on a stalled machine.
  void StallScanTick(int n, Clock::duration late) { stalls_[n] = late; }

  CliRun Run(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    CliRun run;
    run.status = cli::RunCli(arguments, out, err, services_);
    run.out = out.str();
    run.err = err.str();
    return run;
  }

  // What the next runs read on standard input.
  void Input(const std::string& text) {
    input_ = std::make_unique<std::istringstream>(text);
    services_.input = input_.get();
  }
  cli::CliServices& Services() { return services_; }

  const std::filesystem::path& Directory() const { return dir_.path(); }
  // The station's history of the runs; where the fixture keeps it.
  std::filesystem::path HistoryFile() const { return dir_ / "history.db"; }
  // As SIGINT would: a staging run stops cleanly.
  void RequestStop() { stop_ = true; }
  std::filesystem::path Received() const { return dir_ / "received"; }
  TempDir& Scratch() { return scratch_; }
  std::shared_ptr<MemorySegment> Segment() const { return segment_; }

  FakeAdapterSource& Adapters() { return *adapters_; }

 private:
  // Until the store holds every device that answers a discovery (a scan
  // starts with an empty store), for at most ten seconds.
  LocalStation& Station() {
    if (!station_)
      station_ = std::make_unique<LocalStation>(dir_ / "data.db", dir_.path(), adapters_,
                                                segment_->Station(kAdapterName), HistoryFile());
    return *station_;
  }
  void WaitForAnsweringDevices() {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (station_ && StoreRows() < answering_ && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int StoreRows() {
    std::vector<ap_info_stu> rows;
    int count = 0, successes = 0, failures = 0;
    station_->Store().QueryDevices(true, SORT_BY_MAC, "", rows, count, successes, failures);
    return static_cast<int>(rows.size());
  }

  TempDir dir_;
  TempDir scratch_;
  std::shared_ptr<MemorySegment> segment_ = MemorySegment::Create();
  std::shared_ptr<FakeAdapterSource> adapters_ = std::make_shared<FakeAdapterSource>();
  std::unique_ptr<LocalStation> station_;
  std::unique_ptr<StationHistory> history_;
  std::atomic<bool> stop_{false};
  std::unique_ptr<SimulatedDevices> devices_;
  int answering_ = 0;
  std::vector<ScanTick> ticks_;
  std::map<int, Clock::duration> stalls_;
  cli::CliServices services_;
  std::unique_ptr<std::istringstream> input_;
};

}  // namespace brevant::testing

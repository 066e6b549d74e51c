#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brevant {

// What discovery hands the store for one device. Texts are whole (the frame
// widths already bound them).
struct DiscoveredDevice {
  std::string mac;   // "C8:3A:35:A1:B2:C3"
  std::string time;  // "%04d-%02d-%02d %02d:%02d:%02d"
  std::string ssid2;
  std::string ssid5;
  std::string key2;
  std::string key5;
};

// What the link reports as it happens: devices found, transfers ended,
// results awaited and received. In one process it is the device status store;
// in the link engine it is the channel to the window, whose store it reaches
// in the same order.
class LinkRecords {
 public:
  virtual ~LinkRecords() = default;
  virtual bool InsertOrUpdateDevice(const DiscoveredDevice& device) = 0;
  virtual void AwaitDeviceResult(int category, std::string_view mac, std::uint64_t generation) = 0;
  virtual bool SetTransferStatus(int category, std::string_view mac, std::int32_t code,
                                 std::uint64_t generation = 0) = 0;
  virtual bool SetDeviceResult(int category, std::string_view mac, std::int32_t code) = 0;
  // The device answered a discovery request (every answer, the first
  // included, after InsertOrUpdateDevice).
  virtual void DeviceSeen(std::string_view /*mac*/) {}
};

// Records that pass every report on to others: a base for those that add
// something to some of them.
class ForwardingRecords : public LinkRecords {
 public:
  explicit ForwardingRecords(LinkRecords& inner) : inner_(inner) {}
  bool InsertOrUpdateDevice(const DiscoveredDevice& device) override {
    return inner_.InsertOrUpdateDevice(device);
  }
  void AwaitDeviceResult(int category, std::string_view mac, std::uint64_t generation) override {
    inner_.AwaitDeviceResult(category, mac, generation);
  }
  bool SetTransferStatus(int category, std::string_view mac, std::int32_t code,
                         std::uint64_t generation = 0) override {
    return inner_.SetTransferStatus(category, mac, code, generation);
  }
  bool SetDeviceResult(int category, std::string_view mac, std::int32_t code) override {
    return inner_.SetDeviceResult(category, mac, code);
  }
  void DeviceSeen(std::string_view mac) override { inner_.DeviceSeen(mac); }

 protected:
  LinkRecords& inner_;
};

}  // namespace brevant

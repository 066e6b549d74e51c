/*
 * Checks how the link layer finds network adapters. FakeSysfs builds a sysfs-style tree in a
 * temporary folder. SysfsAdapterSource lists every interface in that tree, and OfferedAdapters
 * keeps the up Ethernet ones in index order, each with a description. The list text,
 * capture-device matching and MTU helpers are checked directly, the MTU against the real /sys. The
 * CaptureDeviceSelection tests set the fields of a shared FakeAdapterSource first and only then
 * call Make, which builds AcTransmitManage over that source.
 */
#include "link/adapters.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "fake_adapters.h"
#include "link/memory_segment.h"
#include "link/transmit_manage.h"
#include "records/status_store.h"
#include "support/temp_dir.h"
#include "text/text.h"

namespace brevant {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A sysfs net folder as the kernel lays it out: each interface a symlink into
// the device tree, hardware behind a "device" link with its driver.
class FakeSysfs {
 public:
  // Defaults describe an Ethernet interface that is up and PCI-backed, so a test changes only what
  // it needs; eth2 below turns down through flags 0x1002 alone.
  struct Interface {
    std::string name = "";
    int type = 1;
    std::string flags = "0x1003";
    std::string address = "00:1a:2b:3c:4d:5e";
    int ifindex = 2;
    enum Hardware { Pci, Usb, Virtual, None } hardware = Pci;
    std::string driver = "e1000e";
    std::string product = "";
    std::string manufacturer = "";
  };

  fs::path root() const { return dir_ / "class/net"; }

  // Builds the interface folder with its type, flags, address and ifindex files, each ending in a
  // newline. For PCI or USB it then adds a device link and a driver link under bus. Last comes the
  // class/net/<name> link that the source walks. For a PCI interface named eth1 with ifindex 2,
  // the folder is devices/pci0000:00/0000:00:2.0/net/eth1.
  void Add(const Interface& i) {
    const fs::path devices = dir_ / "devices";
    fs::path deviceDir;
    fs::path interfaceDir;
    switch (i.hardware) {
      case Interface::Pci:
        deviceDir = devices / "pci0000:00" / ("0000:00:" + std::to_string(i.ifindex) + ".0");
        interfaceDir = deviceDir / "net" / i.name;
        break;
      case Interface::Usb:
        // The interface sits under 1-2:1.0, and its parent 1-2 receives the product and
        // manufacturer files, so the strings are found on the parent of the device link's target.
        deviceDir = devices / "usb1/1-2" / "1-2:1.0";
        interfaceDir = deviceDir / "net" / i.name;
        break;
      // Virtual and None leave deviceDir empty, so they get no device or driver link. They differ
      // only in the parent folder, virtual or other, which the test below shows as "veth0 -
      // virtual" against a bare "plain0".
      case Interface::Virtual:
      case Interface::None:
        interfaceDir =
            devices / (i.hardware == Interface::Virtual ? "virtual" : "other") / "net" / i.name;
        break;
    }
    fs::create_directories(interfaceDir);
    Write(interfaceDir / "type", std::to_string(i.type) + "\n");
    Write(interfaceDir / "flags", i.flags + "\n");
    Write(interfaceDir / "address", i.address + "\n");
    Write(interfaceDir / "ifindex", std::to_string(i.ifindex) + "\n");
    if (!deviceDir.empty()) {
      fs::create_directory_symlink(deviceDir, interfaceDir / "device");
      const fs::path driver =
          dir_ / "bus" / (i.hardware == Interface::Usb ? "usb" : "pci") / "drivers" / i.driver;
      fs::create_directories(driver);
      fs::create_directory_symlink(driver, deviceDir / "driver");
      if (i.hardware == Interface::Usb) {
        fs::create_directory_symlink(dir_ / "bus/usb", deviceDir / "subsystem");
        if (!i.product.empty())
          Write(deviceDir.parent_path() / "product", i.product + "\n");
        if (!i.manufacturer.empty())
          Write(deviceDir.parent_path() / "manufacturer", i.manufacturer + "\n");
      }
    }
    // class/net is made on the first Add, so a FakeSysfs with no interface has no root folder at
    // all.
    fs::create_directories(root());
    fs::create_directory_symlink(interfaceDir, root() / i.name);
  }

 private:
  static void Write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }
  // temp_ is declared before dir_, so it already exists when dir_ is initialised from its path.
  TempDir temp_;
  fs::path dir_ = temp_.path();
};

// Entries lists all nine folders unfiltered, with loopback first and kind 0. OfferedAdapters drops
// lo and tun0 by their types, eth2 for being down and eth9 for its unreadable address, then sorts
// the rest by ifindex.
TEST(SysfsAdapterSource, OffersEthernetInterfacesThatAreUpInIndexOrder) {
  FakeSysfs sysfs;
  using I = FakeSysfs::Interface;
  I lo{.name = "lo", .type = 772, .flags = "0x9", .address = "00:00:00:00:00:00", .ifindex = 1};
  lo.hardware = I::Virtual;
  sysfs.Add(lo);
  // eth10 is added before eth1 but has ifindex 3 against 2, so the expected order shows sorting by
  // index, not by insertion or name.
  sysfs.Add(I{.name = "eth10", .address = "00:1a:2b:3c:4d:10", .ifindex = 3, .driver = "igb"});
  sysfs.Add(I{.name = "eth1", .address = "00:1a:2b:3c:4d:01", .ifindex = 2, .driver = "e1000e"});
  sysfs.Add(I{.name = "eth2", .flags = "0x1002", .ifindex = 4});  // down
  I tun{.name = "tun0", .type = 65534, .ifindex = 5};
  tun.hardware = I::Virtual;
  sysfs.Add(tun);
  I usb{.name = "enx0011223344aa", .address = "00:11:22:33:44:AA", .ifindex = 6};
  usb.hardware = I::Usb;
  usb.driver = "ax88179_178a";
  usb.product = "AX88179 Gigabit Ethernet";
  usb.manufacturer = "ASIX Elec. Corp.";
  sysfs.Add(usb);
  I veth{.name = "veth0", .address = "02:62:62:00:00:01", .ifindex = 7};
  veth.hardware = I::Virtual;
  sysfs.Add(veth);
  I plain{.name = "plain0", .address = "02:62:62:00:00:02", .ifindex = 8};
  plain.hardware = I::None;
  sysfs.Add(plain);
  I broken{.name = "eth9", .address = "zz:1a:2b:3c:4d:5e", .ifindex = 9};
  sysfs.Add(broken);

  SysfsAdapterSource source(sysfs.root());
  const auto all = source.Entries();
  ASSERT_EQ(all.size(), 9u);
  EXPECT_EQ(all.front().name, "lo");
  EXPECT_EQ(all.front().kind, 0);

  const auto offered = OfferedAdapters(source);
  std::vector<std::string> names;
  for (const auto& r : offered)
    names.push_back(r.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"eth1", "eth10", "enx0011223344aa", "veth0", "plain0"}));
  ASSERT_EQ(offered.size(), 5u);
  EXPECT_EQ(offered[0].description, "eth1 - e1000e");
  EXPECT_EQ(offered[0].mac, (MacAddress{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x01}));
  EXPECT_EQ(offered[1].description, "eth10 - igb");
  EXPECT_EQ(offered[2].description, "enx0011223344aa - ASIX Elec. Corp. AX88179 Gigabit Ethernet");
  EXPECT_EQ(offered[2].mac, (MacAddress{0x00, 0x11, 0x22, 0x33, 0x44, 0xAA}));
  EXPECT_EQ(offered[3].description, "veth0 - virtual");
  EXPECT_EQ(offered[4].description, "plain0");
}

// Descriptions stop at 131 bytes. The 8-byte prefix leaves room for 123 product bytes, an odd
// count that would halve the 62nd two-byte character, so the cut falls back to 122 bytes and the
// total length is 130.
TEST(SysfsAdapterSource, LongDescriptionsAreCutWithoutSplittingACharacter) {
  FakeSysfs sysfs;
  FakeSysfs::Interface usb{.name = "usb10", .ifindex = 2};
  usb.hardware = FakeSysfs::Interface::Usb;
  // "usb10 - " is 8 bytes; then two-byte characters, so byte 131 would split one.
  std::string product;
  for (int i = 0; i < 100; ++i)
    product += "\xC3\xA9";
  usb.product = product;
  sysfs.Add(usb);
  SysfsAdapterSource source(sysfs.root());
  const auto offered = OfferedAdapters(source);
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].description.size(), 130u);
  EXPECT_EQ(offered[0].description, "usb10 - " + product.substr(0, 122));
  // Text already within the limit comes back unchanged.
  EXPECT_EQ(CutUtf8("abc", 131), "abc");
}

// A folder that does not exist yields an empty list rather than an error.
TEST(SysfsAdapterSource, AMissingFolderListsNothing) {
  TempDir temp;
  SysfsAdapterSource source(temp / "no-such-folder");
  EXPECT_TRUE(source.Entries().empty());
}

TEST(AdapterListText, IsTheDescriptionAndTheUpperCaseMac) {
  AdapterRecord record;
  record.description = "Intel(R) Ethernet Connection I219-LM";
  record.mac = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  EXPECT_EQ(AdapterListText(record), "Intel(R) Ethernet Connection I219-LM (00:1A:2B:3C:4D:5E)");
}

// Only an identical name matches. eth1 does not pick eth10 even when eth10 is listed first, and
// neither a prefix such as eth nor an empty name finds anything.
TEST(MatchCaptureDevice, ComparesWholeNames) {
  struct Case {
    std::vector<std::string> devices;
    std::string adapter;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {{"eth10", "eth1", "any"}, "eth1", "eth1"},
      {{"eth1", "eth10"}, "eth10", "eth10"},
      {{"eth10"}, "eth1", std::nullopt},
      {{"eth1"}, "eth", std::nullopt},
      {{"eth1"}, "", std::nullopt},
      {{}, "eth1", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchCaptureDevice(c.devices, c.adapter), c.found) << c.adapter;
}

// The expected value is the kernel's own value for lo, read from /sys. An unknown interface and a
// name too long for an interface name both give nothing.
TEST(InterfaceMtu, ReadsTheKernelsValue) {
  const std::string sysfsValue = TrimWhite(testing::ReadBytes("/sys/class/net/lo/mtu"));
  ASSERT_FALSE(sysfsValue.empty());
  EXPECT_EQ(InterfaceMtu("lo"), std::stoi(sysfsValue));
  EXPECT_EQ(InterfaceMtu("brvnosuch0"), std::nullopt);
  EXPECT_EQ(InterfaceMtu("a-name-longer-than-ifnamsiz"), std::nullopt);
}

// Selecting the capture device through the link manager.
class CaptureDeviceSelection : public ::testing::Test {
 protected:
  // temp_ comes first so the database folder exists when store_ is built. link_ stays empty until
  // Make, which leaves room to configure adapters_ first.
  TempDir temp_;
  CSqlManagement store_{temp_ / "data.db"};
  std::shared_ptr<testing::FakeAdapterSource> adapters_ =
      std::make_shared<testing::FakeAdapterSource>();
  std::unique_ptr<AcTransmitManage> link_;

  void Make() {
    link_ = std::make_unique<AcTransmitManage>(store_, adapters_,
                                               MemorySegment::Create()->Station("eth0"));
  }
};

// ApplyAdapter takes the exact name eth1 from a list that also holds eth10, clears the stale
// message, and takes the MAC and MTU from the fake. A later FindCaptureDevice for the absent eth2
// fails without a message and leaves eth1 chosen.
TEST_F(CaptureDeviceSelection, TakesTheExactNameAndKeepsThePreviousOneOtherwise) {
  adapters_->captureDevices = {"eth10", "eth1", "any", "lo"};
  adapters_->mtus = {{"eth1", 1500}};
  Make();
  std::string message = "stale";
  EXPECT_TRUE(link_->ApplyAdapter(testing::Adapter("eth1", {2, 0, 0, 0, 0, 1}), &message));
  EXPECT_EQ(link_->CaptureDeviceName(), "eth1");
  EXPECT_EQ(message, "");
  EXPECT_EQ(link_->AdapterMac(), (MacAddress{2, 0, 0, 0, 0, 1}));
  EXPECT_EQ(link_->CaptureDeviceMtu(), 1500);

  EXPECT_FALSE(link_->FindCaptureDevice(testing::Adapter("eth2", {}), &message));
  EXPECT_EQ(message, "");
  EXPECT_EQ(link_->CaptureDeviceName(), "eth1");
}

// When the device list cannot be read, the failure text comes back in the message for the caller
// to show, and no device name is set.
TEST_F(CaptureDeviceSelection, AnUnavailableDeviceListIsTheCallersToShow) {
  adapters_->captureListFails = true;
  Make();
  EXPECT_EQ(link_->CaptureDeviceMtu(), std::nullopt);  // nothing chosen yet
  std::string message;
  EXPECT_FALSE(link_->FindCaptureDevice(testing::Adapter("eth1", {}), &message));
  EXPECT_EQ(message, "pcap_findalldevs error");
  EXPECT_EQ(link_->CaptureDeviceName(), "");
}

// The entry with kind 0 is left out and the others keep their order. The list passed in is
// replaced, so the stale record is gone.
TEST_F(CaptureDeviceSelection, ListsOnlyOfferedAdaptersInOrder) {
  adapters_->entries = {testing::Adapter("eth0", {2, 0, 0, 0, 0, 1}, 1),
                        testing::Adapter("lo", {}, 0),
                        testing::Adapter("eth1", {2, 0, 0, 0, 0, 2}, 1)};
  Make();
  std::vector<AdapterRecord> list = {testing::Adapter("stale", {})};
  link_->ListAdapters(list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "eth0");
  EXPECT_EQ(list[1].name, "eth1");
}

}  // namespace
}  // namespace brevant

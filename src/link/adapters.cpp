/*
 * Lists network interfaces either from sysfs folders or from the kernel's interface list and
 * ioctls, marking as kind 1 the Ethernet interfaces that are up and not loopback. Free helpers
 * then filter those records, match a capture device by exact name, format a list entry and read an
 * MTU. KernelAdapterSource inherits the capture device and MTU calls and replaces only the
 * listing.
 */
#include "link/adapters.h"

#include <net/if.h>
#include <pcap/pcap.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <system_error>

#include "text/text.h"

namespace brevant {

namespace {

namespace fs = std::filesystem;

// At most 4096 bytes are read, and longer content is cut there; an empty file yields an empty
// string, not nothing.
std::optional<std::string> ReadSmallFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::string text(4096, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return TrimWhite(text);
}

// With base 16 strtol also accepts a "0x" prefix, so a flags file holding "0x1003" reads as 4099.
// Trailing text, an empty file and overflow (errno set) all yield nothing.
std::optional<long> ReadNumber(const fs::path& file, int base) {
  const auto text = ReadSmallFile(file);
  if (!text || text->empty())
    return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text->c_str(), &end, base);
  if (errno != 0 || end == text->c_str() || *end != '\0')
    return std::nullopt;
  return value;
}

// Any error, such as a missing link target, gives an empty path, which callers test with empty().
fs::path Resolved(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::canonical(path, error);
  return error ? fs::path() : resolved;
}

// What sysfs tells about the hardware behind an interface: the model of a
// USB adapter, else the driver's name, else that it is virtual.
std::string HardwareOf(const fs::path& interfaceDir) {
  const fs::path device = Resolved(interfaceDir / "device");
  if (!device.empty()) {
    // A USB network function sits below the USB device that names the model.
    if (Resolved(device / "subsystem").filename() == "usb") {
      // The function's own folder is tried first, then its parent; the first with a non-empty
      // product wins, and the manufacturer is prepended when it is known.
      for (const fs::path& dir : {device, device.parent_path()}) {
        const auto product = ReadSmallFile(dir / "product");
        if (product && !product->empty()) {
          const auto maker = ReadSmallFile(dir / "manufacturer");
          return maker && !maker->empty() ? *maker + " " + *product : *product;
        }
      }
    }
    // Otherwise the driver link's last component, for example "e1000e", names the hardware.
    const fs::path driver = Resolved(device / "driver");
    if (!driver.empty())
      return driver.filename().string();
  }
  // Without a device link, a canonical path containing "/virtual/" marks the interface as virtual;
  // otherwise nothing is known.
  if (Resolved(interfaceDir).string().find("/virtual/") != std::string::npos)
    return "virtual";
  return {};
}

}  // namespace

SysfsAdapterSource::SysfsAdapterSource(std::filesystem::path root) : root_(std::move(root)) {}

std::vector<AdapterRecord> SysfsAdapterSource::Entries() {
  struct Entry {
    long index;
    AdapterRecord record;
  };
  std::vector<Entry> entries;
  std::error_code error;
  // An iteration error ends the listing quietly, returning what was gathered so far; a root that
  // cannot be opened gives none.
  for (fs::directory_iterator it(root_, error), end; !error && it != end; it.increment(error)) {
    const fs::path dir = it->path();
    const std::string name = dir.filename().string();
    AdapterRecord record;
    record.name = CutUtf8(name, kAdapterNameMax);
    const auto type = ReadNumber(dir / "type", 10);
    const auto flags = ReadNumber(dir / "flags", 16);
    const auto address = ReadSmallFile(dir / "address");
    // A missing or unparsable address leaves the MAC all zero, and the interface is then never
    // kind 1.
    const auto mac = address ? ParseMacText(*address) : std::nullopt;
    if (mac)
      record.mac = *mac;
    const bool ethernet = type && *type == 1;
    const bool loopback = flags && (*flags & IFF_LOOPBACK) != 0;
    const bool up = flags && (*flags & IFF_UP) != 0;
    // Unreadable type or flags also give kind 0, and "lo" is excluded by name even when its flags
    // say otherwise.
    record.kind = ethernet && !loopback && up && mac && name != "lo" ? 1 : 0;
    const std::string hardware = HardwareOf(dir);
    // For example "eth0 - e1000e", cut as a whole to kAdapterDescriptionMax, so a long name can
    // squeeze out the hardware part.
    record.description =
        CutUtf8(hardware.empty() ? name : name + " - " + hardware, kAdapterDescriptionMax);
    // Interfaces without a readable ifindex get 1 << 30 and sort after all others.
    entries.push_back({ReadNumber(dir / "ifindex", 10).value_or(1L << 30), std::move(record)});
  }
  // Equal indexes fall back to name order, so the result does not depend on the directory's order.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.index != b.index ? a.index < b.index : a.record.name < b.record.name;
  });
  std::vector<AdapterRecord> records;
  records.reserve(entries.size());
  for (auto& entry : entries)
    records.push_back(std::move(entry.record));
  return records;
}

bool SysfsAdapterSource::CaptureDevices(std::vector<std::string>& names, std::string& error) {
  names.clear();
  char errbuf[PCAP_ERRBUF_SIZE] = {};
  pcap_if_t* all = nullptr;
  // On failure the library's message is returned and names stays empty.
  if (pcap_findalldevs(&all, errbuf) == -1) {
    error = errbuf;
    return false;
  }
  for (const pcap_if_t* device = all; device != nullptr; device = device->next) {
    if (device->name != nullptr)
      names.emplace_back(device->name);
  }
  // The names are copied before the list is freed, so they outlive it.
  pcap_freealldevs(all);
  return true;
}

std::optional<int> SysfsAdapterSource::Mtu(const std::string& interfaceName) {
  return InterfaceMtu(interfaceName);
}

std::vector<AdapterRecord> KernelAdapterSource::Entries() {
  std::vector<AdapterRecord> records;
  struct if_nameindex* names = ::if_nameindex();
  if (names == nullptr)
    return records;
  // If the socket cannot be made, the loop condition fails at once: no records, but the name list
  // is still freed.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // The kernel's list ends with an entry of index 0.
  for (const struct if_nameindex* n = names; fd >= 0 && n->if_index != 0 && n->if_name != nullptr;
       ++n) {
    const std::string name = n->if_name;
    // A name must leave room for the terminator in ifr_name; the value-initialised request
    // supplies that zero byte after memcpy.
    if (name.size() >= IFNAMSIZ)
      continue;
    AdapterRecord record;
    record.name = name;
    record.description = name;
    ifreq request{};
    std::memcpy(request.ifr_name, name.data(), name.size());
    const bool haveFlags = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    const short flags = haveFlags ? request.ifr_flags : 0;
    // The request is cleared again because the first ioctl filled its union with flags.
    request = ifreq{};
    std::memcpy(request.ifr_name, name.data(), name.size());
    // Family 1 is the Ethernet hardware type; only then is the address copied, mac.size() bytes of
    // it.
    const bool ethernet =
        ::ioctl(fd, SIOCGIFHWADDR, &request) == 0 && request.ifr_hwaddr.sa_family == 1;
    if (ethernet)
      std::memcpy(record.mac.data(), request.ifr_hwaddr.sa_data, record.mac.size());
    const bool up = (flags & IFF_UP) != 0;
    const bool loopback = (flags & IFF_LOOPBACK) != 0;
    // A failed flags read counts as not up, so the interface is listed with kind 0.
    record.kind = haveFlags && ethernet && up && !loopback && name != "lo" ? 1 : 0;
    records.push_back(std::move(record));
  }
  if (fd >= 0)
    ::close(fd);
  ::if_freenameindex(names);
  return records;
}

std::vector<AdapterRecord> OfferedAdapters(AdapterSource& source) {
  std::vector<AdapterRecord> offered;
  // The records are moved out of the temporary vector that Entries returned.
  for (auto& record : source.Entries()) {
    if (record.kind == 1)
      offered.push_back(std::move(record));
  }
  return offered;
}

std::optional<std::string> MatchCaptureDevice(const std::vector<std::string>& captureDevices,
                                              std::string_view adapterName) {
  // An empty adapter name never matches, even against a device with an empty name.
  if (adapterName.empty())
    return std::nullopt;
  for (const auto& device : captureDevices) {
    if (device == adapterName)
      return device;
  }
  return std::nullopt;
}

std::string AdapterListText(const AdapterRecord& record) {
  std::string mac = AdapterMacText(record.mac);
  // Only the MAC's hex letters are uppercased; the description keeps its case.
  std::transform(mac.begin(), mac.end(), mac.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return record.description + " (" + mac + ")";
}

std::optional<int> InterfaceMtu(const std::string& interfaceName) {
  // The same size limit as in the kernel listing keeps the name and its terminator inside
  // ifr_name.
  if (interfaceName.empty() || interfaceName.size() >= IFNAMSIZ)
    return std::nullopt;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return std::nullopt;
  ifreq request{};
  std::memcpy(request.ifr_name, interfaceName.data(), interfaceName.size());
  const int rc = ::ioctl(fd, SIOCGIFMTU, &request);
  ::close(fd);
  // The socket is closed before the result is checked, so a failed ioctl leaves nothing open.
  if (rc != 0)
    return std::nullopt;
  return request.ifr_mtu;
}

}  // namespace brevant

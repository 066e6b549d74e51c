/*
 * Turns Messages into packet bytes and back. Encode writes the type byte, the 32-bit number and
 * then the body through Writer, most significant byte first. Decode reads them back through
 * Reader, which checks every length and bound and then insists that no byte is left over. Reader
 * keeps the first failure's reason and makes every later read a plain false, so a chain of reads
 * joined by || stops at once and Decode reports the one cause. DecodeBody picks the layout from
 * the type and adds each type's own rules; the last helpers count a job's files and build messages
 * with the right number.
 */
#include "engine/messages.h"

#include <algorithm>

#include "link/adapters.h"
#include "link/delivery.h"

namespace brevant::engine {

namespace {

// The widths of a discovery answer's texts, and of its time.
constexpr std::size_t kTimeTextMax = 32;
constexpr std::size_t kSsidMax = 34;
constexpr std::size_t kKeyMax = 66;

// Builds a packet field by field, big-endian: each wider number is written as its high half and
// then its low half, so U32(0x01020304) appends the bytes 01 02 03 04.
class Writer {
 public:
  void U8(std::uint8_t v) { bytes_.push_back(v); }
  void U16(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v >> 8));
    U8(static_cast<std::uint8_t>(v));
  }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v >> 16));
    U16(static_cast<std::uint16_t>(v));
  }
  void U64(std::uint64_t v) {
    U32(static_cast<std::uint32_t>(v >> 32));
    U32(static_cast<std::uint32_t>(v));
  }
  // A signed number travels as its two's-complement bits: -1 becomes FF FF FF FF, and Reader::I32
  // casts the same bits back to -1.
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void Mac(const MacAddress& mac) { bytes_.insert(bytes_.end(), mac.begin(), mac.end()); }
  // Only the 16-bit length limits a text here: a text of 70000 bytes is written as length 65535
  // followed by its first 65535 bytes. The smaller per-field bounds are checked only when
  // decoding.
  void Text(const std::string& text) {
    const std::size_t n = std::min<std::size_t>(text.size(), 0xFFFF);
    U16(static_cast<std::uint16_t>(n));
    bytes_.insert(bytes_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
  }
  // Moves the buffer out, so the Writer is spent once it has been taken.
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Reads fields in order from a packet it does not copy, with at_ as the next unread byte. After
// any failure, failed_ stays set and every later read returns false without touching its output,
// so Error keeps the first reason.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool U8(std::uint8_t& v) {
    if (!Has(1))
      return false;
    v = bytes_[at_++];
    return true;
  }
  bool U16(std::uint16_t& v) {
    std::uint8_t hi = 0, lo = 0;
    if (!U8(hi) || !U8(lo))
      return false;
    // hi is promoted to int before the shift, so no bit is lost: the bytes 01 02 give 0x0102,
    // which is 258.
    v = static_cast<std::uint16_t>((hi << 8) | lo);
    return true;
  }
  bool U32(std::uint32_t& v) {
    std::uint16_t hi = 0, lo = 0;
    if (!U16(hi) || !U16(lo))
      return false;
    v = (static_cast<std::uint32_t>(hi) << 16) | lo;
    return true;
  }
  bool U64(std::uint64_t& v) {
    std::uint32_t hi = 0, lo = 0;
    if (!U32(hi) || !U32(lo))
      return false;
    v = (static_cast<std::uint64_t>(hi) << 32) | lo;
    return true;
  }
  bool I32(std::int32_t& v) {
    std::uint32_t u = 0;
    if (!U32(u))
      return false;
    v = static_cast<std::int32_t>(u);
    return true;
  }
  bool Bool(bool& v) {
    std::uint8_t b = 0;
    // Only 0 and 1 are flags: a 2 fails the whole message instead of being read as true. A packet
    // too short also lands here, but Fail keeps the reason Has gave first.
    if (!U8(b) || b > 1)
      return Fail("a flag is neither 0 nor 1");
    v = b == 1;
    return true;
  }
  bool Mac(MacAddress& mac) {
    if (!Has(mac.size()))
      return false;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), mac.size(), mac.begin());
    at_ += mac.size();
    return true;
  }
  // The length is checked against the bound before the bytes are looked for. A field that claims
  // 600 bytes against a bound of 511 therefore fails as too long, even in a packet that ends
  // sooner. A NUL anywhere in the text fails the message.
  bool Text(std::string& text, std::size_t bound, const char* what) {
    std::uint16_t n = 0;
    if (!U16(n))
      return false;
    if (n > bound)
      return Fail(std::string(what) + " is longer than " + std::to_string(bound) + " bytes");
    if (!Has(n))
      return false;
    text.assign(reinterpret_cast<const char*>(bytes_.data()) + at_, n);
    at_ += n;
    if (text.find('\0') != std::string::npos)
      return Fail(std::string(what) + " holds a NUL");
    return true;
  }
  // Takes 64-bit values so that unsigned bytes and signed codes can share one check. The reason it
  // gives names the value.
  bool Range(std::int64_t v, std::int64_t low, std::int64_t high, const char* what) {
    if (v < low || v > high)
      return Fail(std::string(what) + " " + std::to_string(v) + " is out of range");
    return true;
  }
  // Must be called last. It returns false for a failure already met; otherwise any unread byte
  // fails. For example, a 9-byte Hello (1 type, 4 number, 2 version) leaves 2 bytes over.
  bool End() {
    if (failed_)
      return false;
    if (at_ != bytes_.size())
      return Fail(std::to_string(bytes_.size() - at_) + " bytes after the message");
    return true;
  }
  // Always returns false, so callers can write return Fail(...). Only the first reason is kept.
  bool Fail(std::string why) {
    if (!failed_)
      error_ = std::move(why);
    failed_ = true;
    return false;
  }
  const std::string& Error() const { return error_; }

 private:
  // at_ only moves forward after this check passes, so it never passes the packet's size and the
  // subtraction cannot wrap.
  bool Has(std::size_t n) {
    if (failed_)
      return false;
    if (bytes_.size() - at_ < n)
      return Fail("the message ends inside a field");
    return true;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool failed_ = false;
  std::string error_;
};

// Types 1 to 8 are the window's requests; each of them must carry a nonzero number.
bool IsRequest(MessageType type) {
  return static_cast<std::uint8_t>(type) >= 1 && static_cast<std::uint8_t>(type) <= 8;
}

// The two ranges of MessageType. Any other byte is refused before it is cast to the enum.
bool KnownType(std::uint8_t type) {
  return (type >= 1 && type <= 8) || (type >= 64 && type <= 71);
}

// Merges several lambdas into one visitor for std::visit; the deduction guide below lets a braced
// list of lambdas build it.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Chooses the layout by the body's alternative, not by the message type. Each layout must list its
// fields in the order DecodeBody reads them. monostate writes nothing, which fits the requests
// that have no body.
void EncodeBody(Writer& w, const MessageBody& body) {
  std::visit(Overloaded{
                 [](const std::monostate&) {},
                 [&](const HelloRequest& b) { w.U16(b.version); },
                 [&](const SelectAdapterRequest& b) { w.Text(b.name); },
                 [&](const StartJobRequest& b) {
                   w.U32(b.job);
                   w.Mac(b.destination);
                   w.I32(b.kind);
                   w.U64(b.generation);
                   w.Text(b.configPath);
                   w.Text(b.logoPath);
                   w.Text(b.commandText);
                 },
                 [&](const Reply& b) {
                   w.U8(b.ok ? 1 : 0);
                   w.Text(b.text);
                   w.U16(b.version);
                   w.U8(b.capable ? 1 : 0);
                   w.Mac(b.adapterMac);
                   w.I32(b.mtu);
                   w.U8(b.up ? 1 : 0);
                 },
                 [&](const DeviceFoundEvent& b) {
                   // A device keeps its address as text. Text that does not parse is written as
                   // six zero bytes instead of failing the encode.
                   w.Mac(ParseMacText(b.device.mac).value_or(MacAddress{}));
                   w.Text(b.device.time);
                   w.Text(b.device.ssid2);
                   w.Text(b.device.ssid5);
                   w.Text(b.device.key2);
                   w.Text(b.device.key5);
                 },
                 [&](const AwaitResultEvent& b) {
                   w.U8(b.category);
                   w.Mac(b.device);
                   w.U64(b.generation);
                 },
                 [&](const TransferStatusEvent& b) {
                   w.U8(b.category);
                   w.Mac(b.device);
                   w.I32(b.code);
                   w.U64(b.generation);
                 },
                 [&](const DeviceResultEvent& b) {
                   w.U8(b.category);
                   w.Mac(b.device);
                   w.I32(b.code);
                 },
                 [&](const JobEndedEvent& b) { w.U32(b.job); },
                 [&](const DeviceSeenEvent& b) { w.Mac(b.device); },
                 [&](const SetCaptureRequest& b) {
                   w.Text(b.name);
                   w.U64(b.limitBytes);
                   w.U8(b.showLockCode ? 1 : 0);
                 },
                 [&](const DiagnosticEvent& b) {
                   w.U8(b.error ? 1 : 0);
                   w.Text(b.text);
                 },
             },
             body);
}

// Assigns to body only after all of a type's fields and rules pass, so a failed decode leaves body
// as it was. Each false here comes from a Reader read or from Fail, so Error always holds a
// reason.
bool DecodeBody(Reader& r, MessageType type, MessageBody& body) {
  switch (type) {
    case MessageType::Hello: {
      HelloRequest b;
      if (!r.U16(b.version))
        return false;
      body = b;
      return true;
    }
    case MessageType::SelectAdapter: {
      SelectAdapterRequest b;
      if (!r.Text(b.name, kAdapterNameMax, "the adapter name"))
        return false;
      if (b.name.empty())
        return r.Fail("the adapter name is empty");
      body = std::move(b);
      return true;
    }
    case MessageType::Listen:
    case MessageType::ClearDevices:
    case MessageType::SendDiscover:
    case MessageType::StopJobs:
      body = std::monostate{};
      return true;
    case MessageType::StartJob: {
      StartJobRequest b;
      // || stops at the first failing read. The kind's range is checked before the three texts are
      // read.
      if (!r.U32(b.job) || !r.Mac(b.destination) || !r.I32(b.kind) || !r.U64(b.generation) ||
          !r.Range(b.kind, KIND_LOGO, KIND_COMMAND, "the job kind") ||
          !r.Text(b.configPath, kJobPathMax, "the configuration path") ||
          !r.Text(b.logoPath, kJobPathMax, "the logo path") ||
          !r.Text(b.commandText, kJobCommandMax, "the command"))
        return false;
      // A command job must carry its text, and a file job must carry none.
      if (b.kind == KIND_COMMAND && b.commandText.empty())
        return r.Fail("a command job without a command");
      if (b.kind != KIND_COMMAND && !b.commandText.empty())
        return r.Fail("a file job with a command");
      // A set low bit in the first byte marks a group address, broadcast included, so a job can
      // only go to a single device.
      if ((b.destination[0] & 1) != 0)
        return r.Fail("the destination is a group address");
      body = std::move(b);
      return true;
    }
    case MessageType::Reply: {
      Reply b;
      if (!r.Bool(b.ok) || !r.Text(b.text, kMaxReplyText, "the reply text") || !r.U16(b.version) ||
          !r.Bool(b.capable) || !r.Mac(b.adapterMac) || !r.I32(b.mtu) || !r.Bool(b.up))
        return false;
      body = std::move(b);
      return true;
    }
    case MessageType::DeviceFound: {
      DeviceFoundEvent b;
      MacAddress mac{};
      if (!r.Mac(mac) || !r.Text(b.device.time, kTimeTextMax, "the time") ||
          !r.Text(b.device.ssid2, kSsidMax, "the 2.4 GHz name") ||
          !r.Text(b.device.ssid5, kSsidMax, "the 5 GHz name") ||
          !r.Text(b.device.key2, kKeyMax, "the 2.4 GHz key") ||
          !r.Text(b.device.key5, kKeyMax, "the 5 GHz key"))
        return false;
      // The address is stored as text, the form a discovered device keeps.
      b.device.mac = DeviceMacText(mac);
      body = std::move(b);
      return true;
    }
    case MessageType::AwaitResult: {
      AwaitResultEvent b;
      if (!r.U8(b.category) || !r.Mac(b.device) || !r.U64(b.generation) ||
          !r.Range(b.category, PARA_DATA, JSON_CMD_DATA, "the category"))
        return false;
      body = b;
      return true;
    }
    case MessageType::TransferStatus: {
      TransferStatusEvent b;
      if (!r.U8(b.category) || !r.Mac(b.device) || !r.I32(b.code) || !r.U64(b.generation) ||
          !r.Range(b.category, PARA_DATA, JSON_CMD_DATA, "the category") ||
          !r.Range(b.code, 0, 7, "the status code"))
        return false;
      body = b;
      return true;
    }
    case MessageType::DeviceResult: {
      DeviceResultEvent b;
      if (!r.U8(b.category) || !r.Mac(b.device) || !r.I32(b.code) ||
          !r.Range(b.category, PARA_DATA, JSON_CMD_DATA, "the category") ||
          !r.Range(b.code, 0, 7, "the status code"))
        return false;
      body = b;
      return true;
    }
    case MessageType::JobEnded: {
      JobEndedEvent b;
      if (!r.U32(b.job))
        return false;
      body = b;
      return true;
    }
    case MessageType::DeviceSeen: {
      DeviceSeenEvent b;
      if (!r.Mac(b.device))
        return false;
      body = b;
      return true;
    }
    case MessageType::SetCapture: {
      SetCaptureRequest b;
      if (!r.Text(b.name, kJobPathMax, "the capture's name") || !r.U64(b.limitBytes) ||
          !r.Bool(b.showLockCode))
        return false;
      // The capture limit must lie within kMinCaptureLimit..kMaxCaptureLimit, ends included.
      if (b.limitBytes < kMinCaptureLimit || b.limitBytes > kMaxCaptureLimit)
        return r.Fail("a capture limit of " + std::to_string(b.limitBytes) + " bytes");
      body = std::move(b);
      return true;
    }
    case MessageType::Diagnostic: {
      DiagnosticEvent b;
      if (!r.Bool(b.error) || !r.Text(b.text, kMaxDiagnosticText, "the diagnostic line"))
        return false;
      body = std::move(b);
      return true;
    }
  }
  // Reached only for a MessageType value that has no case, because Decode checks KnownType first.
  return r.Fail("an unknown message");
}

}  // namespace

// A Listen request numbered 5 encodes as 03 00 00 00 05: one type byte, four number bytes and no
// body.
std::vector<std::uint8_t> Encode(const Message& message) {
  Writer w;
  w.U8(static_cast<std::uint8_t>(message.type));
  w.U32(message.id);
  EncodeBody(w, message.body);
  return w.Take();
}

// The size is checked before anything is read, so no packet longer than kMaxMessageBytes is
// parsed. error may be null when the caller does not want the reason.
std::optional<Message> Decode(std::span<const std::uint8_t> packet, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<Message> {
    if (error != nullptr)
      *error = std::move(why);
    return std::nullopt;
  };
  if (packet.size() > kMaxMessageBytes)
    return fail("a message of " + std::to_string(packet.size()) + " bytes");
  Reader r(packet);
  std::uint8_t type = 0;
  Message message;
  if (!r.U8(type) || !r.U32(message.id))
    return fail(r.Error());
  if (!KnownType(type))
    return fail("an unknown message type " + std::to_string(type));
  message.type = static_cast<MessageType>(type);
  // A reply to a packet that could not be read carries number 0.
  if (IsRequest(message.type) && message.id == 0)
    return fail("a request without a number");
  // Events must carry 0, while replies may carry any number, 0 included.
  if (!IsRequest(message.type) && message.type != MessageType::Reply && message.id != 0)
    return fail("an event with a number");
  if (!DecodeBody(r, message.type, message.body) || !r.End())
    return fail(r.Error());
  return message;
}

// Configuration-only and logo-only jobs take one file, and the combined kind takes two. Any other
// kind, command jobs among them, takes none.
std::size_t FilesOfKind(std::int32_t kind) {
  switch (kind) {
    case KIND_LOGO:
    case KIND_CONFIG:
      return 1;
    case KIND_LOGO_AND_CONFIG:
      return 2;
    default:
      return 0;
  }
}

// Only job starts and capture changes may carry descriptors; files arriving with any other type
// count against it.
bool TakesFiles(MessageType type) {
  return type == MessageType::StartJob || type == MessageType::SetCapture;
}

Message MakeRequest(MessageType type, std::uint32_t id, MessageBody body) {
  return Message{type, id, std::move(body)};
}

Message MakeReply(std::uint32_t id, Reply reply) {
  return Message{MessageType::Reply, id, std::move(reply)};
}

// Events are always numbered 0, as Decode requires.
Message MakeEvent(MessageType type, MessageBody body) {
  return Message{type, 0, std::move(body)};
}

}  // namespace brevant::engine

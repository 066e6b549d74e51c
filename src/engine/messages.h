#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "link/frame.h"
#include "link/frame_capture.h"
#include "records/link_records.h"

// The messages between the window and the link engine: one message per
// packet of a SOCK_SEQPACKET socket pair, numbers big-endian, texts as a
// 16-bit length and their bytes. Every field has a bound; a message that
// breaks one is refused whole, never read in part.
namespace brevant::engine {

// 2: SetCapture and Diagnostic.
inline constexpr std::uint16_t kProtocolVersion = 2;
// No message is longer: the longest is a job (three texts of at most 511 bytes).
inline constexpr std::size_t kMaxMessageBytes = 2048;
// Files that travel with one message (a job's configuration and logo).
inline constexpr std::size_t kMaxMessageFiles = 2;
// The longest text of a reply (a message for the operator).
inline constexpr std::size_t kMaxReplyText = 1024;
// The longest diagnostic line the engine hands the window; longer ones are cut.
inline constexpr std::size_t kMaxDiagnosticText = 1536;

enum class MessageType : std::uint8_t {
  // The window asks; the engine answers each with a Reply of the same number.
  Hello = 1,
  SelectAdapter = 2,
  Listen = 3,
  ClearDevices = 4,
  SendDiscover = 5,
  StartJob = 6,
  StopJobs = 7,
  SetCapture = 8,
  // The engine tells.
  Reply = 64,
  DeviceFound = 65,
  AwaitResult = 66,
  TransferStatus = 67,
  DeviceResult = 68,
  JobEnded = 69,
  DeviceSeen = 70,
  Diagnostic = 71,
};

struct HelloRequest {
  std::uint16_t version = kProtocolVersion;
};
struct SelectAdapterRequest {
  std::string name;  // the interface, at most kAdapterNameMax bytes
};
// A delivery job; its files travel beside the message: the configuration
// first (kinds 2 and 3), then the logo (kinds 1 and 3).
struct StartJobRequest {
  std::uint32_t job = 0;  // the window's number for it, echoed by JobEnded
  MacAddress destination{};
  std::int32_t kind = 0;  // DeliveryKind
  std::uint64_t generation = 0;
  std::string configPath;  // for the records only: the engine opens no path
  std::string logoPath;
  std::string commandText;
};
// Every frame from now on into the capture file that travels beside the
// message, open for writing and empty; a capture before it is closed.
struct SetCaptureRequest {
  std::string name;  // for messages only: the engine opens no path
  std::uint64_t limitBytes = kDefaultCaptureLimit;
  bool showLockCode = false;
};
struct Reply {
  bool ok = false;
  std::string text;  // why not, or what the operator is to see
  // Hello: the engine's protocol version and whether it may capture frames.
  std::uint16_t version = 0;
  bool capable = false;
  // SelectAdapter and Listen: the adapter as the engine found it.
  MacAddress adapterMac{};
  std::int32_t mtu = -1;  // -1: unknown
  bool up = false;
};
struct DeviceFoundEvent {
  DiscoveredDevice device;
};
struct AwaitResultEvent {
  std::uint8_t category = 0;
  MacAddress device{};
  std::uint64_t generation = 0;
};
struct TransferStatusEvent {
  std::uint8_t category = 0;
  MacAddress device{};
  std::int32_t code = 0;
  std::uint64_t generation = 0;
};
struct DeviceResultEvent {
  std::uint8_t category = 0;
  MacAddress device{};
  std::int32_t code = 0;
};
struct JobEndedEvent {
  std::uint32_t job = 0;
};
// A device answered a discovery request (every answer, the first included).
struct DeviceSeenEvent {
  MacAddress device{};
};
// A diagnostic line of the engine, for the window to keep where no journal
// runs (the engine has no environment, so no folder of the operator's).
struct DiagnosticEvent {
  bool error = false;
  std::string text;  // the line as composed, CR LF included
};

using MessageBody =
    std::variant<std::monostate, HelloRequest, SelectAdapterRequest, StartJobRequest, Reply,
                 DeviceFoundEvent, AwaitResultEvent, TransferStatusEvent, DeviceResultEvent,
                 JobEndedEvent, DeviceSeenEvent, SetCaptureRequest, DiagnosticEvent>;

struct Message {
  MessageType type = MessageType::Hello;
  // A request's number, echoed by its reply; 0 for events.
  std::uint32_t id = 0;
  MessageBody body;
};

// The bytes of a message. Texts longer than their bound are refused when
// decoded, so the encoder takes them as they are.
std::vector<std::uint8_t> Encode(const Message& message);
// A message from one packet; nothing, with the reason, when the packet breaks
// the layout: an unknown type, a field past the end, bytes left over, a text
// over its bound or holding a NUL, a number outside its range.
std::optional<Message> Decode(std::span<const std::uint8_t> packet, std::string* error);

// How many files travel with a job of this kind.
std::size_t FilesOfKind(std::int32_t kind);
// Whether files may travel with a message of this type.
bool TakesFiles(MessageType type);

// Shorthands.
Message MakeRequest(MessageType type, std::uint32_t id, MessageBody body = {});
Message MakeReply(std::uint32_t id, Reply reply);
Message MakeEvent(MessageType type, MessageBody body);

}  // namespace brevant::engine

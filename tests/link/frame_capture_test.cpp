/*
 * Checks frame capture, from masking a command's lock code up to the files written through the
 * link manager. A capture is made in a fixed order: CreateCaptureFile gives a fresh descriptor,
 * FrameCapture::Open checks it against the settings, and AcTransmitManage::SetCapture hands it to
 * the link. The link then writes the frames it sends and receives until StopCapture returns the
 * totals. Each file is read back with libpcap, so the bytes, lengths, link type and time stamp
 * precision of its records are compared with frames the test built itself.
 */
#include "link/frame_capture.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "fake_adapters.h"
#include "link/memory_segment.h"
#include "link/transmit_manage.h"
#include "records/diag_log.h"
#include "support/temp_dir.h"

namespace brevant {
namespace {

using std::chrono::milliseconds;
using testing::TempDir;

const MacAddress kAdapter = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
const MacAddress kDevice = {0xC8, 0x3A, 0x35, 0x00, 0x00, 0x01};
const std::string kCommand =
    R"({"Lockcode":"2580","Enable":"1","ACName":"ac","DNS1":"0.0.0.0","DNS2":"0.0.0.0"})";

// captured is the length stored in the file, wire the length the frame had, and bytes what was
// stored.
struct Record {
  std::uint32_t captured = 0;
  std::uint32_t wire = 0;
  std::string bytes;
};

// The records of a capture file, read back with libpcap; its link type and
// time stamp precision besides.
struct CaptureFile {
  bool open = false;
  int linkType = -1;
  bool nanoseconds = false;
  std::vector<Record> records;
};

CaptureFile ReadCapture(const std::filesystem::path& file) {
  CaptureFile result;
  char errbuf[PCAP_ERRBUF_SIZE] = {};
  pcap_t* in =
      pcap_open_offline_with_tstamp_precision(file.c_str(), PCAP_TSTAMP_PRECISION_NANO, errbuf);
  if (in == nullptr)
    return result;
  result.open = true;
  result.linkType = pcap_datalink(in);
  const std::string head = testing::ReadBytes(file).substr(0, 4);
  // The file was opened asking for nanosecond stamps, so libpcap reports nanoseconds for any file.
  // The precision the writer chose is therefore judged from the file's first four bytes instead.
  result.nanoseconds = head == std::string("\x4d\x3c\xb2\xa1", 4);
  pcap_pkthdr* header = nullptr;
  const u_char* data = nullptr;
  while (pcap_next_ex(in, &header, &data) == 1) {
    result.records.push_back(
        Record{header->caplen, header->len,
               std::string(reinterpret_cast<const char*>(data), header->caplen)});
  }
  pcap_close(in);
  return result;
}

LinkFrame CommandFrame(const std::string& text) {
  return *MakeCommandFrame(MakeTransferTemplate(kDevice, kAdapter, JSON_CMD_DATA, OP_CMD, 1), text);
}

// The data length is two big-endian bytes at kDataLength. For example, bytes 0x00 0x52 return 82
// bytes starting at kData.
std::string DataText(const std::string& frame) {
  const std::size_t length = (static_cast<unsigned char>(frame[frame_offset::kDataLength]) << 8) |
                             static_cast<unsigned char>(frame[frame_offset::kDataLength + 1]);
  return frame.substr(frame_offset::kData, length);
}

// A command's code becomes as many '*' as it had characters. An empty code stays empty, and
// non-command frames stay unchanged.
TEST(MaskLockCode, OnlyTheCodeOfACommandGoes) {
  struct Case {
    const char* name;
    LinkFrame frame;
    std::size_t size;
    std::string expected;  // the data text afterwards
  };
  LinkFrame ack = MakeAcknowledgement(kAdapter, kDevice, JSON_CMD_DATA, 1);
  LinkFrame para = MakeTransferTemplate(kDevice, kAdapter, PARA_DATA, OP_PARA_CHUNK, 1);
  const std::string configText = R"({"Lockcode":"2580"})";
  para.setPayload(
      std::span(reinterpret_cast<const std::uint8_t*>(configText.data()), configText.size()));
  // A code that runs to the end of the field, and one in a frame whose data
  // length says nothing of it.
  const std::string openText = "{\"Lockcode\":\"" + std::string(kChunkDataSize - 13, '7');
  LinkFrame open = MakeTransferTemplate(kDevice, kAdapter, JSON_CMD_DATA, OP_CMD, 1);
  open.setPayload(
      std::span(reinterpret_cast<const std::uint8_t*>(openText.data()), openText.size()));
  LinkFrame unstated = CommandFrame(kCommand);
  unstated.setDataLength(0);
  const std::vector<Case> cases = {
      {"command", CommandFrame(kCommand), kFrameSize,
       R"({"Lockcode":"****","Enable":"1","ACName":"ac","DNS1":"0.0.0.0","DNS2":"0.0.0.0"})"},
      {"empty code", CommandFrame(R"({"Lockcode":"","Enable":"0"})"), kFrameSize,
       R"({"Lockcode":"","Enable":"0"})"},
      {"to the end", open, kFrameSize, "{\"Lockcode\":\"" + std::string(kChunkDataSize - 13, '*')},
      {"configuration chunk", para, kFrameSize, configText},
      {"acknowledgement", ack, kFrameSize, ""},
      // Only the bytes captured are looked at.
      {"short frame", CommandFrame(kCommand), 60, kCommand},
  };
  // Each case is taken by copy because masking writes into the frame and cases is const.
  for (Case c : cases) {
    MaskLockCode(std::span<std::uint8_t>(c.frame.data(), c.size));
    const std::string bytes(reinterpret_cast<const char*>(c.frame.data()), kFrameSize);
    EXPECT_EQ(DataText(bytes), c.expected) << c.name;
  }
  // A data length of 0 would make DataText show nothing, so the data field is read directly.
  MaskLockCode(std::span<std::uint8_t>(unstated.data(), kFrameSize));
  const std::string field(reinterpret_cast<const char*>(unstated.dataField().data()), 40);
  EXPECT_EQ(field.substr(0, 18), R"({"Lockcode":"****")");
}

TEST(CreateCaptureFile, MakesAPrivateFileAnewOrSaysWhyNot) {
  TempDir dir;
  std::string error;
  EXPECT_EQ(CreateCaptureFile(dir / "missing/run.pcap", &error), -1);
  EXPECT_THAT(error, ::testing::HasSubstr("does not exist"));
  EXPECT_EQ(CreateCaptureFile(dir.path(), &error), -1);
  EXPECT_THAT(error, ::testing::HasSubstr("is a folder"));
  EXPECT_EQ(CreateCaptureFile("", &error), -1);

  // An older file is replaced by a new one, not written into; a symlink is
  // replaced, its target kept.
  const auto older = dir.Write("run.pcap", "older");
  const auto shared = dir.Write("shared.pcap", "someone else's");
  std::filesystem::create_symlink(shared, dir / "link.pcap");
  // lstat looks at the path itself, so S_ISREG shows the symlink was replaced and not followed.
  // Each file ends up empty and mode 0600.
  for (const auto& path : {older, dir / "link.pcap"}) {
    const int fd = CreateCaptureFile(path, &error);
    ASSERT_GE(fd, 0) << error;
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << path;
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_size, 0);
    ::close(fd);
  }
  EXPECT_EQ(testing::ReadBytes(shared), "someone else's");
  // Nothing of the temporary files is left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            3);
}

// Each refusal must name both the cause and the settings' name, x.pcap. The pipe's read end is
// closed before the pipe is used.
TEST(FrameCapture, RefusesWhatItCannotWriteAFileOf) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<int()> open;
    std::uint64_t limit;
    const char* why;
  };
  const auto full = dir.Write("full.pcap", "bytes");
  const auto empty = dir.Write("empty.pcap", "");
  int pipeFds[2] = {-1, -1};
  ASSERT_EQ(::pipe(pipeFds), 0);
  ::close(pipeFds[0]);
  const std::vector<Case> cases = {
      {"not empty", [&] { return ::open(full.c_str(), O_WRONLY | O_CLOEXEC); }, kMiB, "not empty"},
      {"read only", [&] { return ::open(empty.c_str(), O_RDONLY | O_CLOEXEC); }, kMiB,
       "not open for writing"},
      {"a pipe", [&] { return pipeFds[1]; }, kMiB, "not a plain file"},
      {"a small limit", [&] { return ::open(empty.c_str(), O_WRONLY | O_CLOEXEC); }, 4096,
       "a limit of 4096 bytes"},
      {"no file", [] { return -1; }, kMiB, "no open file"},
  };
  for (const Case& c : cases) {
    std::string error;
    // The settings hold the name, the byte limit, and whether the lock code is kept unmasked.
    EXPECT_FALSE(FrameCapture::Open(c.open(), CaptureSettings{"x.pcap", c.limit, false}, &error))
        << c.name;
    EXPECT_THAT(error, ::testing::HasSubstr(c.why)) << c.name;
    EXPECT_THAT(error, ::testing::HasSubstr("x.pcap")) << c.name;
  }
}

// The link manager on an in-memory segment, its frames captured.
class CaptureThroughTheLinkTest : public ::testing::Test {
 protected:
  // The link sits on station eth0. dev0 stands in for the devices, filtered to the protocol's
  // ethertype and to inbound frames, so it reads only what the link sends.
  void SetUp() override {
    adapters_->captureDevices = {"eth0"};
    link_ = std::make_unique<AcTransmitManage>(store_, adapters_, segment_->Station("eth0"));
    ASSERT_TRUE(link_->ApplyAdapter(testing::Adapter("eth0", kAdapter)));
    ASSERT_TRUE(link_->Init());
    CaptureOptions options;
    options.filter = "ether proto 0x6262";
    options.inboundOnly = true;
    std::string error;
    devices_ = segment_->Station("dev0")->Open("dev0", options, &error);
    ASSERT_TRUE(devices_) << error;
  }
  // The limit test installs a sink that refers to its own locals; clearing it here stops later
  // lines from reaching them.
  void TearDown() override { SetDiagnosticSink({}); }

  void StartCapture(CaptureSettings settings) {
    std::string error;
    const int fd = CreateCaptureFile(file_, &error);
    ASSERT_GE(fd, 0) << error;
    // The settings carry the file's path as their name, which the capture uses in what it reports.
    settings.name = file_.string();
    auto capture = FrameCapture::Open(fd, settings, &error);
    ASSERT_TRUE(capture) << error;
    link_->SetCapture(std::move(capture));
  }

  // Until the store has the device: the receive thread has handled it.
  void Answered() {
    devices_->Send(MakeDiscoveryResponse(kAdapter, kDevice, {"net-2G", "net-5G", "k2", "k5"}));
    // Polls every millisecond for up to five seconds, after which the assertion reports the miss.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (link_->DeviceCount() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(milliseconds(1));
    ASSERT_EQ(link_->DeviceCount(), 1u);
  }

  std::shared_ptr<MemorySegment> segment_ = MemorySegment::Create();
  // Members are built in declaration order: temp_ before file_ and store_, whose paths come from
  // it, and link_ after store_ and adapters_, so link_ is destroyed before them.
  TempDir temp_;
  std::filesystem::path file_ = temp_ / "run.pcap";
  CSqlManagement store_{temp_ / "data.db"};
  std::shared_ptr<testing::FakeAdapterSource> adapters_ =
      std::make_shared<testing::FakeAdapterSource>();
  std::unique_ptr<AcTransmitManage> link_;
  std::unique_ptr<CaptureEndpoint> devices_;
};

// The records follow the order frames crossed the link: the request sent, the answer received, the
// command sent. totals->bytes equals the file size, so it includes the file header.
TEST_F(CaptureThroughTheLinkTest, EveryFrameSentAndReceivedInOrderWithTheLockCodeMasked) {
  StartCapture({});
  link_->SendDiscover();
  Answered();
  link_->Send(CommandFrame(kCommand));
  const auto totals = link_->StopCapture();
  ASSERT_TRUE(totals);
  EXPECT_EQ(totals->frames, 3u);
  EXPECT_EQ(totals->lost, 0u);
  EXPECT_FALSE(totals->cut);
  EXPECT_EQ(totals->bytes, std::filesystem::file_size(file_));
  // A frame after the capture has stopped is not in it.
  link_->SendDiscover();

  const CaptureFile capture = ReadCapture(file_);
  ASSERT_TRUE(capture.open);
  EXPECT_EQ(capture.linkType, DLT_EN10MB);
  EXPECT_TRUE(capture.nanoseconds);
  ASSERT_EQ(capture.records.size(), 3u);
  const LinkFrame request = MakeDiscoveryRequest(kAdapter);
  EXPECT_EQ(capture.records[0].bytes,
            std::string(reinterpret_cast<const char*>(request.data()), kFrameSize));
  const LinkFrame answer = LinkFrame::FromBytes(
      reinterpret_cast<const std::uint8_t*>(capture.records[1].bytes.data()), kFrameSize);
  EXPECT_EQ(answer.source(), kDevice);
  EXPECT_EQ(ReadDiscoveryTexts(answer).ssid5, "net-5G");
  // Every record is stored whole: both its captured and its wire length are kFrameSize.
  for (const Record& r : capture.records) {
    EXPECT_EQ(r.captured, kFrameSize);
    EXPECT_EQ(r.wire, kFrameSize);
  }
  // The file holds the masked code, while the device endpoint reads the command with its code
  // intact.
  EXPECT_EQ(DataText(capture.records[2].bytes),
            R"({"Lockcode":"****","Enable":"1","ACName":"ac","DNS1":"0.0.0.0","DNS2":"0.0.0.0"})");
  // The device got the code itself.
  LinkFrame atDevice;
  std::string sent;
  while (devices_->Read(atDevice) == ReadStatus::Frame) {
    if (atDevice.opcode() == OP_CMD)
      sent.assign(reinterpret_cast<const char*>(atDevice.payload().data()),
                  atDevice.payload().size());
  }
  EXPECT_EQ(sent, kCommand);
}

TEST_F(CaptureThroughTheLinkTest, TheLockCodeWhenAskedFor) {
  // The third setting keeps the code, so the data text is the command as sent.
  StartCapture(CaptureSettings{{}, kDefaultCaptureLimit, true});
  link_->Send(CommandFrame(kCommand));
  link_->StopCapture();
  const CaptureFile capture = ReadCapture(file_);
  ASSERT_EQ(capture.records.size(), 1u);
  EXPECT_EQ(DataText(capture.records[0].bytes), kCommand);
}

// About a thousand discovery frames go to the smallest allowed limit. The capture must stop cut,
// at most the limit in size and within 1400 bytes of it, with records matching totals->frames.
TEST_F(CaptureThroughTheLinkTest, StopsAtItsLimitSayingSoOnce) {
  std::vector<std::string> lines;
  std::mutex linesMutex;
  // Lines can arrive from the capture's writer, so the vector is guarded and the mutex is taken
  // again before reading it.
  SetDiagnosticSink([&](const std::string& line) {
    std::lock_guard lock(linesMutex);
    lines.push_back(line);
  });
  StartCapture(CaptureSettings{{}, kMinCaptureLimit, false});
  // More than a mebibyte of frames, in bursts the writer keeps up with.
  for (int burst = 0; burst < 10; ++burst) {
    for (int n = 0; n < 100; ++n)
      link_->SendDiscover();
    std::this_thread::sleep_for(milliseconds(20));
  }
  const auto totals = link_->StopCapture();
  ASSERT_TRUE(totals);
  EXPECT_TRUE(totals->cut);
  EXPECT_LE(std::filesystem::file_size(file_), kMinCaptureLimit);
  EXPECT_GT(std::filesystem::file_size(file_), kMinCaptureLimit - 1400);
  const CaptureFile capture = ReadCapture(file_);
  EXPECT_EQ(capture.records.size(), totals->frames);
  std::lock_guard lock(linesMutex);
  ASSERT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.find("reached its limit") != std::string::npos;
                          }),
            1);
}

// The open capture keeps writing to the renamed file. Starting the second capture closes the first
// with its one record, and a second StopCapture returns nothing.
TEST_F(CaptureThroughTheLinkTest, ANewCaptureClosesTheOneBefore) {
  StartCapture({});
  link_->SendDiscover();
  const auto first = temp_ / "first.pcap";
  std::filesystem::rename(file_, first);
  StartCapture({});
  link_->SendDiscover();
  link_->SendDiscover();
  link_->StopCapture();
  EXPECT_EQ(ReadCapture(first).records.size(), 1u);
  EXPECT_EQ(ReadCapture(file_).records.size(), 2u);
  EXPECT_FALSE(link_->StopCapture());

  // Every capture made is kept while the manager lives: their number is bounded.
  std::size_t taken = 2;
  std::string error;
  for (; taken <= AcTransmitManage::kCapturesMax; ++taken) {
    // Each pass recreates file_, so after the loop it belongs to the refused capture.
    auto capture = FrameCapture::Open(CreateCaptureFile(file_, &error), {}, &error);
    ASSERT_TRUE(capture) << error;
    if (!link_->SetCapture(std::move(capture)))
      break;
  }
  EXPECT_EQ(taken, AcTransmitManage::kCapturesMax);
  // The one refused is closed: its file is whole.
  EXPECT_TRUE(ReadCapture(file_).open);
}

}  // namespace
}  // namespace brevant

// brevant-devsim: many simulated devices on one interface, behind one capture
// handle.

#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control.h"
#include "device_plan.h"
#include "link/capture.h"
#include "link/pcap_capture.h"
#include "simulator.h"

namespace {

using brevant::LinkFrame;
using brevant::ReadStatus;
using namespace brevant::devsim;

// Printed as is by --help and also serves as the reference for the option names in the longOptions
// table of ParseOptions. The PLAN keys it lists are the ones ParseDevicePlan accepts, so a new key
// or option has to be added in both places.
constexpr const char* kUsage = R"(Usage: brevant-devsim --interface IF [options]

Simulates devices on the Ethernet interface IF: every simulated device that is
plugged in answers every discovery request. Devices are plugged in from the
start unless their plans say otherwise (see "The bench"). Runs until SIGTERM
or SIGINT; SIGUSR1 releases the results that devices hold (--hold-results,
hold=yes).

Devices made from patterns:
  --count N            N devices (default 1 when no --device or --device-file is given, else 0)
  --mac-base MAC       MAC address of the first; the others count up (default 02:62:00:00:00:01)
  --ssid2 PATTERN      2.4 GHz network name (default "Brevant-{n}-2G"); {n} is the
                       device number from 1, {mac} its MAC address without colons
  --ssid5 PATTERN      5 GHz network name (default "Brevant-{n}-5G")
  --key2 PATTERN       2.4 GHz key (default "key2-{mac}")
  --key5 PATTERN       5 GHz key (default "key5-{mac}")
  --fill MODE          none: texts as given (cut at the field width); full: exactly the
                       field width, without NUL; nul: one byte short, the NUL ends the field
  --delay-ms MS        answer MS milliseconds after the request (default 0)
  --spread-ms MS       spread the answers evenly over MS milliseconds after the delay
  --repeat K           answer each request K times; later answers carry other names

Devices given one by one (after the pattern devices; a MAC given twice counts once):
  --device PLAN        comma-separated key=value: mac (required), ssid2, ssid5, key2, key5,
                       again-ssid2, again-ssid5, again-key2, again-key5 (names of repeated
                       answers), delay (ms), repeat, repeat-gap (ms, default 20),
                       answer (yes|no), skip (requests ignored first), opcode (of the
                       answer, 4 unless testing a faulty device), fill; values take the
                       escapes \, \\ and \xNN
  --device-file FILE   one PLAN per line; blank lines and # comments are skipped
                       Transfer keys of a PLAN: lock (its lock code), ack (normal|never|
                       ffff|previous), drop-every (N), ack-delay (ms), report (ok|fail|
                       never), fail-first (N: its first N whole transfers fail, plugged
                       out and in or not, the later ones are reported as report= says),
                       result-delay (ms), hold (yes|no: keep the result until SIGUSR1)
                       Bench keys of a PLAN: appear, leave, leave-after, return, away
                       (see "The bench")

Transfers (configuration files, logos, the anti-theft command):
  --out DIR            write every file received to DIR/<MAC without colons>/PARA_DATA,
                       LOG_DATA or JSON_CMD_DATA, and protocol errors to .../errors.txt
  --lock-code CODE     the lock code of every device without lock= (default empty); a
                       command with another Lockcode is answered with opcode 9
  --ack MODE           pattern devices acknowledge: normal, never, ffff (with 0xFFFF) or
                       previous (with the previous chunk's number)
  --drop-every N       pattern devices leave every Nth acknowledgement out
  --ack-delay-ms MS    pattern devices acknowledge MS milliseconds late
  --report MODE        pattern devices report: ok, fail or never
  --result-delay-ms MS pattern devices report MS milliseconds after the last chunk
  --hold-results       pattern devices keep each result until SIGUSR1, which releases
                       every result held so far (none sooner than its result delay)

The bench (devices plugged in, unplugged and plugged back; times are milliseconds
after brevant-devsim is ready). An unplugged device answers nothing, acknowledges
nothing and reports nothing; what it had not sent yet is lost, and plugged back it
starts afresh. Keys of a PLAN:
  appear=MS            plugged in at MS (default 0); appear=never: not until the
                       control (or a return=) plugs it in
  leave=MS             unplugged at MS (after appear)
  leave-after=WHEN     unplugged as soon as it has sent its job's last result (the
                       configuration's when a job brings a logo and a configuration):
                       result (any), success or failure
  return=MS            plugged back at MS (after leave)
  away=MS              plugged back MS after each time it left by leave or leave-after
Pattern devices:
  --appear-ms MS       the first is plugged in at MS (default 0), or never
  --appear-every-ms MS each next one MS after the one before (--count 200
                       --appear-every-ms 50: 200 devices plugged in one by one over 10 s)
  --leave-after WHEN   as leave-after= above
  --away-ms MS         as away= above (needs --leave-after)
  --control-stdin      read control lines on standard input and answer each with one
                       line on standard output, "ok ..." or "error: ..." (a line that is
                       not understood changes nothing):
                         plug MAC        plug the device in
                         unplug MAC      unplug it
                         plug-all        plug in every device
                         unplug-all      unplug every device
                         status [MAC]    how many devices are plugged in, or whether one is
                         help            the commands
                       Blank lines and lines starting with # get no answer. The end of
                       standard input ends the control, not the simulator. The plans'
                       times still to come still apply; an away= counts only from a
                       leave of the plan's own.
  Every plug and unplug is one line on standard error.

Other:
  --ready-fd FD        write "ready" and a newline to descriptor FD once listening, then close it
  --list               print the simulated devices and exit
  --verbose            one line on standard error per frame received and answer sent
  --help               this text
)";

// Set by the handler on SIGTERM or SIGINT. The main loop tests it at its top and again right after
// poll returns. It is volatile sig_atomic_t so that a store made inside the handler is seen by the
// loop.
volatile sig_atomic_t gStop = 0;
// Set by the handler on SIGUSR1. The main loop clears it and then calls ReleaseHeld. Several
// SIGUSR1 arriving between two loop passes therefore cause only one release.
volatile sig_atomic_t gRelease = 0;
// Self-pipe: the handler writes a byte to [1] so that the poll in main wakes at once instead of
// waiting out its timeout. Both ends are -1 until pipe2 in main. Both are non-blocking, so a write
// to a full pipe fails instead of blocking the handler, and the drain loop ends on EAGAIN.
int gSignalPipe[2] = {-1, -1};

// Installed only for SIGTERM, SIGINT and SIGUSR1, so any signal other than SIGUSR1 means stop. The
// handler does only sig_atomic_t stores and write(2), both of which may be called from a handler.
void OnSignal(int signal) {
  if (signal == SIGUSR1) {
    gRelease = 1;
  } else {
    gStop = 1;
  }
  // The byte's value does not matter. A failed write is ignored because a full pipe already holds
  // an unread byte, and that byte will wake poll anyway.
  const char byte = 1;
  [[maybe_unused]] const auto ignored = ::write(gSignalPipe[1], &byte, 1);
}

// Filled by ParseOptions. main then builds the pattern devices from population and appends devices
// to them.
struct Options {
  std::string interface;
  Population population;
  // Distinguishes an explicit --count from the default of 1. Without it, ParseOptions could not
  // tell whether to drop that default when devices come from --device or --device-file.
  bool countGiven = false;
  // Plans from --device and --device-file, in command-line order. They are placed after the
  // pattern devices.
  std::vector<DevicePlan> devices;
  std::string out;
  // Handed to the Simulator as the lock code for every plan without lock=. It is empty unless
  // --lock-code is given.
  std::string lockCode;
  // Negative means no ready notice is written.
  int readyFd = -1;
  bool controlStdin = false;
  bool list = false;
  bool verbose = false;
};

// Returns 2 so that callers can write `return Fail(...)` and pass the usage-error exit status
// straight up.
int Fail(const std::string& message) {
  std::fprintf(stderr, "brevant-devsim: %s\n", message.c_str());
  return 2;
}

// Succeeds only if the whole text is one number. from_chars stops at the first character it cannot
// use, so "12x" leaves stop short of end and fails. Empty text, a leading '+' or space, and values
// out of T's range all give a non-zero ec.
template <class T>
bool Number(const char* text, T& value) {
  const char* end = text + std::strlen(text);
  const auto [stop, ec] = std::from_chars(text, end, value);
  return ec == std::errc() && stop == end;
}

// Parses into a long long first, so "-5" is read as a number and then turned away by the sign
// test. value is only assigned on success.
bool Milliseconds(const char* text, std::chrono::milliseconds& value) {
  long long ms = 0;
  if (!Number(text, ms) || ms < 0)
    return false;
  value = std::chrono::milliseconds(ms);
  return true;
}

// 0 to go on, otherwise the exit status.
int ParseOptions(int argc, char** argv, Options& options) {
  // The codes start at 1000 so they cannot collide with a character code; the empty optstring
  // passed to getopt_long means no short options exist at all.
  enum {
    kInterface = 1000,
    kCount,
    kMacBase,
    kSsid2,
    kSsid5,
    kKey2,
    kKey5,
    kFill,
    kDelay,
    kSpread,
    kRepeat,
    kDevice,
    kDeviceFile,
    kReadyFd,
    kOut,
    kLockCode,
    kAck,
    kDropEvery,
    kAckDelay,
    kReport,
    kResultDelay,
    kHoldResults,
    kAppear,
    kAppearEvery,
    kLeaveAfter,
    kAway,
    kControlStdin,
    kList,
    kVerbose,
    kHelp,
  };
  // getopt_long needs the all-zero entry at the end to find where the table stops.
  const option longOptions[] = {
      {"interface", required_argument, nullptr, kInterface},
      {"count", required_argument, nullptr, kCount},
      {"mac-base", required_argument, nullptr, kMacBase},
      {"ssid2", required_argument, nullptr, kSsid2},
      {"ssid5", required_argument, nullptr, kSsid5},
      {"key2", required_argument, nullptr, kKey2},
      {"key5", required_argument, nullptr, kKey5},
      {"fill", required_argument, nullptr, kFill},
      {"delay-ms", required_argument, nullptr, kDelay},
      {"spread-ms", required_argument, nullptr, kSpread},
      {"repeat", required_argument, nullptr, kRepeat},
      {"device", required_argument, nullptr, kDevice},
      {"device-file", required_argument, nullptr, kDeviceFile},
      {"ready-fd", required_argument, nullptr, kReadyFd},
      {"out", required_argument, nullptr, kOut},
      {"lock-code", required_argument, nullptr, kLockCode},
      {"ack", required_argument, nullptr, kAck},
      {"drop-every", required_argument, nullptr, kDropEvery},
      {"ack-delay-ms", required_argument, nullptr, kAckDelay},
      {"report", required_argument, nullptr, kReport},
      {"result-delay-ms", required_argument, nullptr, kResultDelay},
      {"hold-results", no_argument, nullptr, kHoldResults},
      {"appear-ms", required_argument, nullptr, kAppear},
      {"appear-every-ms", required_argument, nullptr, kAppearEvery},
      {"leave-after", required_argument, nullptr, kLeaveAfter},
      {"away-ms", required_argument, nullptr, kAway},
      {"control-stdin", no_argument, nullptr, kControlStdin},
      {"list", no_argument, nullptr, kList},
      {"verbose", no_argument, nullptr, kVerbose},
      {"help", no_argument, nullptr, kHelp},
      {nullptr, 0, nullptr, 0},
  };
  Population& p = options.population;
  // Default of one pattern device. The check after the loop sets it back to 0 when plans were
  // given but --count was not.
  p.count = 1;
  int option = 0;
  // Stops getopt_long from printing its own complaint. Unknown options and missing arguments come
  // back as '?' and land in the default case, which reports them in this tool's style.
  opterr = 0;
  while ((option = getopt_long(argc, argv, "", longOptions, nullptr)) != -1) {
    // optarg is null for the no_argument options, so value is empty for those.
    const std::string value = optarg != nullptr ? optarg : "";
    switch (option) {
      case kInterface:
        options.interface = value;
        break;
      case kCount:
        // Number parses straight into p.count; a negative count is rejected, while 0 is allowed.
        if (!Number(optarg, p.count) || p.count < 0)
          return Fail("--count needs a number of devices, not \"" + value + "\"");
        options.countGiven = true;
        break;
      case kMacBase: {
        const auto mac = brevant::ParseMacText(value);
        if (!mac)
          return Fail("--mac-base needs a MAC address like 02:62:00:00:00:01");
        p.macBase = *mac;
        break;
      }
      case kSsid2:
        p.ssid2 = value;
        break;
      case kSsid5:
        p.ssid5 = value;
        break;
      case kKey2:
        p.key2 = value;
        break;
      case kKey5:
        p.key5 = value;
        break;
      case kFill: {
        const auto fill = ParseFill(value);
        if (!fill)
          return Fail("--fill is none, full or nul");
        p.fill = *fill;
        break;
      }
      case kDelay:
        if (!Milliseconds(optarg, p.delay))
          return Fail("--delay-ms needs milliseconds");
        break;
      case kSpread:
        if (!Milliseconds(optarg, p.spread))
          return Fail("--spread-ms needs milliseconds");
        break;
      case kRepeat:
        if (!Number(optarg, p.repeat) || p.repeat < 1)
          return Fail("--repeat needs a number from 1");
        break;
      case kDevice: {
        std::string error;
        // Each --device is parsed on its own, so a bad plan fails with that plan's text and the
        // parser's reason.
        auto plan = ParseDevicePlan(value, &error);
        if (!plan)
          return Fail("--device " + value + ": " + error);
        options.devices.push_back(std::move(*plan));
        break;
      }
      case kDeviceFile: {
        // The file is read whole and in binary, so every byte reaches ParseDeviceFile unchanged.
        // That function appends to options.devices, after any earlier --device plans.
        std::ifstream in(value, std::ios::binary);
        if (!in)
          return Fail("cannot read " + value);
        std::stringstream contents;
        contents << in.rdbuf();
        std::string error;
        if (!ParseDeviceFile(contents.str(), options.devices, &error))
          return Fail(value + ": " + error);
        break;
      }
      case kReadyFd:
        if (!Number(optarg, options.readyFd) || options.readyFd < 0)
          return Fail("--ready-fd needs a descriptor number");
        break;
      case kOut:
        options.out = value;
        break;
      case kLockCode:
        options.lockCode = value;
        break;
      case kAck:
        // --ack, --drop-every, --ack-delay-ms, --report, --result-delay-ms and --hold-results all
        // write p.faults. Those faults go only to pattern devices; a --device plan carries its own
        // faults.
        if (!ParseAckMode(value, p.faults))
          return Fail("--ack is normal, never, ffff or previous");
        break;
      case kDropEvery:
        if (!Number(optarg, p.faults.dropEvery))
          return Fail("--drop-every needs a number");
        break;
      case kAckDelay:
        if (!Milliseconds(optarg, p.faults.ackDelay))
          return Fail("--ack-delay-ms needs milliseconds");
        break;
      case kReport:
        if (!ParseReportMode(value, p.faults))
          return Fail("--report is ok, fail or never");
        break;
      case kResultDelay:
        if (!Milliseconds(optarg, p.faults.resultDelay))
          return Fail("--result-delay-ms needs milliseconds");
        break;
      case kHoldResults:
        p.faults.holdResult = true;
        break;
      case kAppear:
        // "never" empties the optional, so MakePopulation's devices wait for a plug line.
        if (value == "never") {
          p.appear.reset();
        } else if (!Milliseconds(optarg, p.appear.emplace())) {
          return Fail("--appear-ms needs milliseconds or never");
        }
        break;
      case kAppearEvery:
        if (!Milliseconds(optarg, p.appearEvery))
          return Fail("--appear-every-ms needs milliseconds");
        break;
      case kLeaveAfter: {
        const auto when = ParseLeaveAfter(value);
        if (!when)
          return Fail("--leave-after is result, success or failure");
        p.leaveAfter = *when;
        break;
      }
      case kAway:
        // The optional is engaged before parsing. Whether the value is usable is checked after the
        // loop, together with --leave-after.
        if (!Milliseconds(optarg, p.away.emplace()))
          return Fail("--away-ms needs milliseconds");
        break;
      case kControlStdin:
        options.controlStdin = true;
        break;
      case kList:
        options.list = true;
        break;
      case kVerbose:
        options.verbose = true;
        break;
      case kHelp:
        std::fputs(kUsage, stdout);
        return -1;
      // getopt_long returns '?' here. argv[optind - 1] is the last word it consumed, which is the
      // option it could not use.
      default:
        return Fail(std::string("unknown or incomplete option ") + argv[optind - 1] +
                    " (see --help)");
    }
  }
  // Any word left after the options is an error; the tool takes no positional arguments.
  if (optind < argc)
    return Fail(std::string("unexpected argument ") + argv[optind] + " (see --help)");
  // Example: "--device mac=…" alone gives 0 pattern devices and 1 plan, while "--count 2 --device
  // mac=…" gives 3 devices.
  if (!options.countGiven && !options.devices.empty())
    p.count = 0;
  // These cross-option checks run after the loop because the options may appear in any order.
  if (p.away && p.leaveAfter == LeaveAfter::Never)
    return Fail("--away-ms needs --leave-after: it says when a device comes back after leaving");
  if (!p.appear && p.appearEvery.count() != 0)
    return Fail("--appear-every-ms needs a time for --appear-ms, not never");
  // --list exits before the capture is opened, so it does not need an interface.
  if (options.interface.empty() && !options.list)
    return Fail("--interface is required (see --help)");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int status = ParseOptions(argc, argv, options); status != 0)
    return status < 0 ? 0 : status;

  // Pattern devices come first, numbered from macBase, followed by the plans from --device and
  // --device-file in the order they were given.
  std::vector<DevicePlan> devices = MakePopulation(options.population);
  devices.insert(devices.end(), options.devices.begin(), options.devices.end());

  // Exits before any pipe, signal handler or capture handle is set up.
  if (options.list) {
    for (const auto& d : devices) {
      // PresenceText is empty for the default presence, and then no separating space is printed
      // either.
      const std::string presence = PresenceText(d.presence);
      std::printf("%s ssid2=\"%s\" ssid5=\"%s\" key2=\"%s\" key5=\"%s\" delay=%lld%s%s%s\n",
                  brevant::DeviceMacText(d.mac).c_str(), Printable(d.texts.ssid2).c_str(),
                  Printable(d.texts.ssid5).c_str(), Printable(d.texts.key2).c_str(),
                  Printable(d.texts.key5).c_str(), static_cast<long long>(d.delay.count()),
                  d.answers ? "" : " silent", presence.empty() ? "" : " ", presence.c_str());
    }
    return 0;
  }

  // Checked before anything is opened: a closed descriptor 0 would be the next file's.
  if (options.controlStdin && ::fcntl(STDIN_FILENO, F_GETFD) == -1)
    return Fail("--control-stdin: standard input is closed");

  // O_CLOEXEC keeps the pipe out of any child process. O_NONBLOCK on both ends lets the handler's
  // write fail instead of block, and lets the drain loop stop once the pipe is empty.
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return Fail(std::string("pipe: ") + std::strerror(errno));
  // sa_flags stays 0. poll is interrupted by each signal either way, and the byte in the pipe
  // covers a signal that arrives just before poll is entered.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGUSR1, &action, nullptr);
  // A write to a closed ready descriptor or a closed stdout pipe then fails with EPIPE instead of
  // killing the process.
  signal(SIGPIPE, SIG_IGN);

  // One handle for every device: what the tool sends, never what we send.
  brevant::CaptureOptions capture;
  // A pcap filter expression: only frames of this EtherType reach the simulator.
  capture.filter = "ether proto 0x6262";
  // Inbound only, so the simulator's own answers sent through this handle do not come back as
  // input.
  capture.inboundOnly = true;
  // 8 MiB, i.e. 8,388,608 bytes, of capture buffer.
  capture.bufferBytes = 8 * 1024 * 1024;
  std::string error;
  brevant::PcapCaptureFactory factory;
  auto endpoint = factory.Open(options.interface, capture, &error);
  if (!endpoint)
    return Fail(error);

  const bool verbose = options.verbose;
  // The Simulator takes ownership of the plans. Every frame it sends goes through the lambda,
  // whose bool tells it whether endpoint->Send succeeded. The output directory and default lock
  // code come from --out and --lock-code.
  Simulator simulator(
      std::move(devices),
      [&](const LinkFrame& frame) {
        const bool sent = endpoint->Send(frame);
        if (verbose) {
          std::fprintf(stderr, "sent %s -> %s category %u opcode %u%s\n",
                       brevant::DeviceMacText(frame.source()).c_str(),
                       brevant::DeviceMacText(frame.destination()).c_str(), frame.category(),
                       frame.opcode(), sent ? "" : (" failed: " + endpoint->LastError()).c_str());
        }
        return sent;
      },
      options.out, options.lockCode);

  using Clock = Simulator::Clock;
  // Captured by reference, so the plug log uses the value assigned just before Start, not this
  // zero.
  Clock::time_point start{};
  simulator.OnPlugChange([&start](const brevant::MacAddress& mac, bool plugged,
                                  Clock::time_point at, const std::string& why) {
    // Example: 12345 ms after start is printed as "12.345 s"; ms % 1000 is padded to three digits
    // by %03lld.
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - start).count();
    std::fprintf(stderr, "brevant-devsim: %lld.%03lld s: %s %s (%s)\n", ms / 1000, ms % 1000,
                 brevant::DeviceMacText(mac).c_str(), plugged ? "plugged in" : "unplugged",
                 why.c_str());
  });

  // Printed before Start, so the plugged-in count reflects the plans alone, before any bench times
  // have passed.
  std::fprintf(stderr, "brevant-devsim: %zu devices on %s, %zu plugged in\n",
               simulator.DeviceCount(), options.interface.c_str(), simulator.PluggedCount());
  // The bench's times count from here: the moment a test learns we listen.
  start = Clock::now();
  // Bench times in the plans count from start, which is the same instant the plug log measures
  // from.
  simulator.Start(start);
  if (options.readyFd >= 0) {
    // sizeof kReady counts the terminating NUL, so subtracting 1 writes exactly the 6 bytes
    // "ready\n".
    static const char kReady[] = "ready\n";
    // Closing the descriptor lets a reader waiting on it see end of file right after the line.
    [[maybe_unused]] const auto ignored = ::write(options.readyFd, kReady, sizeof kReady - 1);
    ::close(options.readyFd);
  }

  // While this is false, the stdin entry in the poll set is -1, and poll ignores entries with a
  // negative descriptor.
  bool controlOpen = options.controlStdin;
  ControlLines controlLines;
  // A line over kMaxLine bytes never reaches the simulator and gets an error reply. Control
  // returns nothing for lines that need no answer (blank lines and # lines, per --help), and then
  // nothing is printed. Each reply is flushed so that a test reading stdout through a pipe sees it
  // at once.
  const auto answer = [&](const ControlLines::Line& line) {
    const auto reply = line.tooLong
                           ? std::optional<std::string>("error: a line longer than " +
                                                        std::to_string(ControlLines::kMaxLine) +
                                                        " bytes; nothing done")
                           : simulator.Control(line.text, Clock::now());
    if (reply) {
      std::fprintf(stdout, "%s\n", reply->c_str());
      std::fflush(stdout);
    }
  };

  // The time the simulator next has work due, or nothing. It decides how long poll may sleep.
  std::optional<Clock::time_point> next = simulator.SendDue(Clock::now());
  LinkFrame frame;
  int exitStatus = 0;
  while (gStop == 0) {
    // With nothing due, poll still wakes once a second.
    int timeout = 1000;
    if (next) {
      // Rounds up so that poll does not wake just before the deadline and spin. Example: 2.3 ms
      // left gives 3; a time already past gives 0. The result is capped at 1000 ms.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
      timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, 1000));
    }
    pollfd fds[3] = {{endpoint->SelectableFd(), POLLIN, 0},
                     {gSignalPipe[0], POLLIN, 0},
                     {controlOpen ? STDIN_FILENO : -1, POLLIN, 0}};
    // After EINTR, ready is negative and every revents stays 0. The signal pipe is then handled on
    // the next pass, while gStop and gRelease are acted on in this one.
    const int ready = ::poll(fds, 3, timeout);
    if (ready < 0 && errno != EINTR)
      return Fail(std::string("poll: ") + std::strerror(errno));
    // Stop at once; frames and control lines that are still pending are not processed.
    if (gStop != 0)
      break;
    // Read until the non-blocking pipe is empty, so one wake-up covers any number of signals.
    if (fds[1].revents != 0) {
      char bytes[64];
      while (::read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
      }
    }
    if (gRelease != 0) {
      // Cleared before releasing: a signal meanwhile only releases once more.
      gRelease = 0;
      const std::size_t released = simulator.ReleaseHeld(Clock::now());
      if (verbose)
        std::fprintf(stderr, "released %zu held results\n", released);
    }
    if (ready > 0 && fds[2].revents != 0) {
      char bytes[4096];
      // A read may hold several lines or part of one. ControlLines keeps an unfinished tail until
      // a later read completes it.
      const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
      if (n > 0) {
        for (const auto& line : controlLines.Feed(std::string_view(bytes, std::size_t(n))))
          answer(line);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // A last line with no newline at the end of input is still answered.
        if (const auto last = controlLines.Finish())
          answer(*last);
        // Builds either "standard input ended" or "standard input: <reason>".
        const std::string why = n == 0 ? "ended" : std::string(": ") + std::strerror(errno);
        std::fprintf(stderr, "brevant-devsim: standard input%s%s; no more control lines\n",
                     n == 0 ? " " : "", why.c_str());
        controlOpen = false;
      }
    }
    if (ready > 0 && fds[0].revents != 0) {
      // Reads until the handle reports Empty, so every frame queued since the last wake-up is
      // handled in this pass.
      for (;;) {
        std::size_t wireLength = 0;
        const ReadStatus status = endpoint->Read(frame, &wireLength);
        if (status == ReadStatus::Empty)
          break;
        // A read error stops the simulator only when poll also flagged the descriptor with
        // POLLERR, POLLHUP or POLLNVAL. Otherwise only this batch ends, and the next poll tries
        // again.
        if (status == ReadStatus::Error) {
          std::fprintf(stderr, "brevant-devsim: read: %s\n", endpoint->LastError().c_str());
          // The interface went away: nothing more will come.
          if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            gStop = 1;
            exitStatus = 1;
          }
          break;
        }
        if (verbose) {
          std::fprintf(stderr, "got %s -> %s category %u opcode %u sequence %u\n",
                       brevant::DeviceMacText(frame.source()).c_str(),
                       brevant::DeviceMacText(frame.destination()).c_str(), frame.category(),
                       frame.opcode(), frame.sequence());
        }
        // wireLength, set by Read, is passed along with the frame.
        simulator.OnFrame(frame, wireLength, Clock::now());
      }
    }
    // Frames, control lines and releases can all schedule new sends, so the next deadline is taken
    // again after each pass.
    next = simulator.SendDue(Clock::now());
  }

  // Printed once on the way out, whether the loop stopped on a signal or because the interface
  // went away.
  const auto& stats = simulator.Stats();
  std::fprintf(stderr,
               "brevant-devsim: stopped; %llu frames in, %llu discovery requests, %llu answers "
               "sent, %llu send failures, %llu ignored, %llu transfers, %llu protocol errors, "
               "%llu to unplugged devices, %llu unsent when unplugged\n",
               static_cast<unsigned long long>(stats.framesIn),
               static_cast<unsigned long long>(stats.discoveryRequests),
               static_cast<unsigned long long>(stats.answersSent),
               static_cast<unsigned long long>(stats.sendFailures),
               static_cast<unsigned long long>(stats.ignored),
               static_cast<unsigned long long>(stats.transfers),
               static_cast<unsigned long long>(stats.protocolErrors),
               static_cast<unsigned long long>(stats.toUnplugged),
               static_cast<unsigned long long>(stats.cancelled));
  // 0 after SIGTERM or SIGINT, 1 when the capture interface failed.
  return exitStatus;
}

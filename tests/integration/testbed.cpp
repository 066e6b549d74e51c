/*
 * Builds an isolated two-namespace network for integration tests and runs processes in it. TestBed
 * gives each instance its own namespace and veth names; Up creates the namespaces and a veth pair
 * with fixed MACs and waits for carrier, and Down deletes them. StartDevsim launches the simulator
 * through ip netns exec in the device namespace, waits for "ready" on descriptor 3, and can keep a
 * socket for DevsimControl's line exchange. RunCommand spawns a program and collects its output
 * under a time limit. NamespaceEntry moves the calling thread into a named network namespace until
 * it is destroyed.
 */
#include "testbed.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace brevant::testing {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Numbers each bed made in this process; together with the pid it keeps the names of beds in one
// process, and in parallel processes, apart.
std::atomic<int> gBedCounter{0};

// A descriptor of its own, closed on exec, above the standard ones so a dup2
// onto 0-3 in a child always has something to do.
int HighCloexec(int fd) {
  // A negative input is passed through. If the duplicate fails, -1 comes back and the original is
  // closed all the same.
  if (fd < 0)
    return fd;
  const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return high;
}

// The pointers point into the strings of args, so the result is valid only while args lives
// unchanged. The trailing null ends the list for exec.
std::vector<char*> Argv(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& a : args)
    text += (text.empty() ? "" : " ") + a;
  return text;
}

// Polls every 2 ms. Returns true once the child is reaped, and also when waitpid fails other than
// by EINTR, since there is then nothing to wait for. Returns false at the deadline, with the child
// still unreaped.
bool WaitForExit(pid_t pid, milliseconds limit, int* status) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    const pid_t done = ::waitpid(pid, status, WNOHANG);
    if (done == pid)
      return true;
    if (done < 0 && errno != EINTR)
      return true;  // not ours any more
    if (Clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(milliseconds(2));
  }
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Standard input is /dev/null, and standard output and error share one pipe, so their texts
// interleave. Returns the exit code, or -1 when the spawn fails, the limit passes or the child
// dies by a signal.
int RunCommand(const std::vector<std::string>& args, milliseconds limit, std::string* output) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0)
    return -1;
  // The read end is made non-blocking so drain stops when the pipe is empty instead of waiting.
  const int readFd = HighCloexec(pipeFds[0]);
  const int writeFd = HighCloexec(pipeFds[1]);
  ::fcntl(readFd, F_SETFL, O_NONBLOCK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeFd, 1);
  posix_spawn_file_actions_adddup2(&actions, writeFd, 2);
  auto argv = Argv(args);
  pid_t pid = -1;
  // posix_spawnp searches PATH for argv[0] and returns an error number instead of setting errno,
  // hence strerror(spawned).
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(writeFd);
  if (spawned != 0) {
    ::close(readFd);
    if (output != nullptr)
      *output = args[0] + ": " + std::strerror(spawned);
    return -1;
  }

  std::string text;
  const auto deadline = Clock::now() + limit;
  int status = 0;
  auto drain = [&] {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(readFd, buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<std::size_t>(n));
  };
  // Each round waits up to 5 ms for output, drains it, then checks for exit. Draining while the
  // child runs keeps a full pipe from blocking it.
  for (;;) {
    pollfd p{readFd, POLLIN, 0};
    ::poll(&p, 1, 5);
    drain();
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) {
      drain();  // what it wrote just before it ended
      break;
    }
    // At the limit the child is killed and reaped for up to 5 s. What it wrote comes back with a
    // note, e.g. "(/usr/bin/tshark -n ...: killed after 60000 ms)" for Dissect's 60 s limit.
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      WaitForExit(pid, milliseconds(5000), &status);
      ::close(readFd);
      if (output != nullptr)
        *output = text + "\n(" + Joined(args) + ": killed after " + std::to_string(limit.count()) +
                  " ms)";
      return -1;
    }
  }
  ::close(readFd);
  if (output != nullptr)
    *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Opens the thread's current network namespace so the entry can return to it, then joins the one
// ip netns add keeps under /run/netns; setns moves only the calling thread. On failure both
// descriptors are closed and error is set; error must not be null.
std::unique_ptr<NamespaceEntry> NamespaceEntry::Enter(const std::string& name, std::string* error) {
  const int original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (original < 0) {
    *error = std::string("/proc/thread-self/ns/net: ") + std::strerror(errno);
    return nullptr;
  }
  const std::string path = "/run/netns/" + name;
  const int target = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (target < 0 || ::setns(target, CLONE_NEWNET) != 0) {
    *error = path + ": " + std::strerror(errno);
    if (target >= 0)
      ::close(target);
    ::close(original);
    return nullptr;
  }
  ::close(target);
  return std::unique_ptr<NamespaceEntry>(new NamespaceEntry(original));
}

// Returns the thread to the namespace it was in at Enter; a failing setns here goes unreported.
NamespaceEntry::~NamespaceEntry() {
  ::setns(original_, CLONE_NEWNET);
  ::close(original_);
}

// With pid 4194303 and n 12 the interfaces are "bt4194303x12" and "bd4194303x12", 12 characters
// each.
TestBed::TestBed() {
  const std::string pid = std::to_string(::getpid());
  const std::string n = std::to_string(gBedCounter++);
  toolNamespace_ = "brv-" + pid + "-" + n + "-tool";
  deviceNamespace_ = "brv-" + pid + "-" + n + "-dev";
  // Interface names have 15 characters at most.
  toolInterface_ = "bt" + pid + "x" + n;
  deviceInterface_ = "bd" + pid + "x" + n;
  // Uses TMPDIR when it is set and non-empty, else /tmp; mkdtemp fills in the XXXXXX in place. If
  // it fails, workDir_ stays empty and Up refuses to run.
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/brevant-bed-XXXXXX";
  if (::mkdtemp(pattern.data()) != nullptr)
    workDir_ = pattern;
  devsimLog_ = workDir_ / "devsim.log";
}

TestBed::~TestBed() {
  Down();
  std::error_code ignored;
  if (!workDir_.empty())
    std::filesystem::remove_all(workDir_, ignored);
}

bool TestBed::IsRoot() {
  return ::geteuid() == 0;
}

std::filesystem::path TestBed::BundleDirectory() {
  const char* dir = std::getenv("BREVANT_BUNDLE_DIR");
  if (dir != nullptr && dir[0] != '\0')
    return dir;
#ifdef BREVANT_TESTBED_BUNDLE_DIR
  return BREVANT_TESTBED_BUNDLE_DIR;  // the bundle of the build this was built in
#else
  return {};
#endif
}

// Runs ip with a 10 s limit. On failure, error, when given, gets the full command and ip's output.
bool TestBed::Ip(const std::vector<std::string>& arguments, std::string* error) {
  std::vector<std::string> args = {"ip"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::string output;
  const int status = RunCommand(args, milliseconds(10000), &output);
  if (status == 0)
    return true;
  if (error != nullptr)
    *error = Joined(args) + ": " + output;
  return false;
}

bool TestBed::IpInTool(const std::vector<std::string>& arguments, std::string* error) {
  std::vector<std::string> args = {"-n", toolNamespace_};
  args.insert(args.end(), arguments.begin(), arguments.end());
  return Ip(args, error);
}

bool TestBed::IpInDevices(const std::vector<std::string>& arguments, std::string* error) {
  std::vector<std::string> args = {"-n", deviceNamespace_};
  args.insert(args.end(), arguments.begin(), arguments.end());
  return Ip(args, error);
}

// Does nothing on a second call, and error must not be null. The veth pair is made in the tool
// namespace with its peer moved to the device namespace, then both ends and both loopbacks are
// raised.
bool TestBed::Up(std::string* error) {
  if (created_)
    return true;
  if (workDir_.empty()) {
    *error = "no working folder";
    return false;
  }
  created_ = true;  // from here on Down removes whatever was made
  for (const auto& name : {toolNamespace_, deviceNamespace_}) {
    if (!Ip({"netns", "add", name}, error)) {
      // Left by an earlier process of the same id that did not get to clean up.
      Ip({"netns", "del", name}, nullptr);
      if (!Ip({"netns", "add", name}, error))
        return false;
    }
  }
  auto text = [](const MacAddress& mac) { return AdapterMacText(mac); };
  if (!IpInTool(
          {"link", "add", toolInterface_, "address", text(kToolMac), "type", "veth", "peer", "name",
           deviceInterface_, "address", text(kDeviceEndMac), "netns", deviceNamespace_},
          error))
    return false;
  if (!IpInTool({"link", "set", toolInterface_, "up"}, error) ||
      !IpInDevices({"link", "set", deviceInterface_, "up"}, error) ||
      !IpInTool({"link", "set", "lo", "up"}, error) ||
      !IpInDevices({"link", "set", "lo", "up"}, error))
    return false;
  // Frames sent before the carrier is up are lost.
  const auto deadline = Clock::now() + milliseconds(5000);
  // Polls every 10 ms for up to 5 s until the one-line ip output of both ends shows LOWER_UP.
  for (;;) {
    std::string tool;
    std::string device;
    RunCommand({"ip", "-n", toolNamespace_, "-o", "link", "show", toolInterface_},
               milliseconds(5000), &tool);
    RunCommand({"ip", "-n", deviceNamespace_, "-o", "link", "show", deviceInterface_},
               milliseconds(5000), &device);
    if (tool.find("LOWER_UP") != std::string::npos && device.find("LOWER_UP") != std::string::npos)
      return true;
    if (Clock::now() >= deadline) {
      *error = "the veth pair did not come up: " + tool + device;
      return false;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
}

// Stops devsim even when no namespaces were made, then deletes both namespaces, ignoring failures.
void TestBed::Down() {
  StopDevsim();
  if (!created_)
    return;
  Ip({"netns", "del", toolNamespace_}, nullptr);
  Ip({"netns", "del", deviceNamespace_}, nullptr);
  created_ = false;
}

// Only one devsim runs at a time, and error must not be null. The child's descriptor 3 is the
// ready pipe's write end, matching "--ready-fd 3", and the log takes its standard error.
bool TestBed::StartDevsim(const std::vector<std::string>& options, std::string* error) {
  if (devsimPid_ > 0) {
    *error = "brevant-devsim runs already";
    return false;
  }
  const auto bundle = BundleDirectory();
  if (bundle.empty()) {
    *error = "BREVANT_BUNDLE_DIR is not set: it names the folder of brevant-devsim";
    return false;
  }
  int readyFds[2];
  if (::pipe2(readyFds, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  const int readyRead = HighCloexec(readyFds[0]);
  const int readyWrite = HighCloexec(readyFds[1]);
  const int log =
      HighCloexec(::open(devsimLog_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  // A socket rather than pipes: writing to one that ended raises no SIGPIPE.
  int control[2] = {-1, -1};
  const bool controlled =
      std::find(options.begin(), options.end(), "--control-stdin") != options.end();
  // With --control-stdin, one socket end becomes the child's standard input and output, and the
  // other is kept for DevsimControl. If socketpair fails, the child reads /dev/null instead and
  // control stays -1.
  if (controlled && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) == 0) {
    control[0] = HighCloexec(control[0]);
    control[1] = HighCloexec(control[1]);
  }

  std::vector<std::string> args = {"ip",
                                   "netns",
                                   "exec",
                                   deviceNamespace_,
                                   (bundle / "brevant-devsim").string(),
                                   "--interface",
                                   deviceInterface_,
                                   "--ready-fd",
                                   "3"};
  args.insert(args.end(), options.begin(), options.end());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (control[1] >= 0) {
    posix_spawn_file_actions_adddup2(&actions, control[1], 0);
    posix_spawn_file_actions_adddup2(&actions, control[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (log >= 0)
      posix_spawn_file_actions_adddup2(&actions, log, 1);
  }
  if (log >= 0)
    posix_spawn_file_actions_adddup2(&actions, log, 2);
  posix_spawn_file_actions_adddup2(&actions, readyWrite, 3);
  auto argv = Argv(args);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "ip", &actions, nullptr, argv.data(), environ);
  // The parent closes its copies at once, so the ready pipe reads end-of-file once no process
  // holds the write end.
  posix_spawn_file_actions_destroy(&actions);
  ::close(readyWrite);
  if (log >= 0)
    ::close(log);
  if (control[1] >= 0)
    ::close(control[1]);
  devsimControl_ = control[0];
  devsimReplies_.clear();
  if (spawned != 0) {
    ::close(readyRead);
    *error = std::string("ip netns exec: ") + std::strerror(spawned);
    return false;
  }
  devsimPid_ = pid;

  std::string said;
  const auto deadline = Clock::now() + milliseconds(10000);
  // Waits up to 10 s, in 50 ms polls, for a first full line. Only exactly "ready\n" counts;
  // anything else stops the child and puts the log in error.
  while (said.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd p{readyRead, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0)
      continue;
    char buffer[64];
    const ssize_t n = ::read(readyRead, buffer, sizeof buffer);
    if (n <= 0)
      break;  // it ended (or closed the descriptor) without saying so
    said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(readyRead);
  if (said == "ready\n")
    return true;
  StopDevsim();
  *error = Joined(args) + " did not start:\n" + DevsimOutput();
  return false;
}

// Closes the control socket first, then sends SIGTERM and waits up to 5 s, then SIGKILL and 5 s
// more. Returns true only when the child ended by itself within 5 s with status 0, and false when
// none was running.
bool TestBed::StopDevsim() {
  if (devsimControl_ >= 0)
    ::close(devsimControl_);
  devsimControl_ = -1;
  if (devsimPid_ <= 0)
    return false;
  int status = 0;
  ::kill(devsimPid_, SIGTERM);
  bool clean = WaitForExit(devsimPid_, milliseconds(5000), &status);
  if (!clean) {
    ::kill(devsimPid_, SIGKILL);
    WaitForExit(devsimPid_, milliseconds(5000), &status);
  }
  devsimPid_ = -1;
  return clean && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool TestBed::ReleaseDevsimResults() {
  return devsimPid_ > 0 && ::kill(devsimPid_, SIGUSR1) == 0;
}

// Sends one line and returns the first complete reply line; bytes after its newline stay in
// devsimReplies_ for the next call. Returns nullopt when there is no socket, the send is short, 5
// s pass, or the socket ends or fails.
std::optional<std::string> TestBed::DevsimControl(const std::string& line) {
  if (devsimControl_ < 0)
    return std::nullopt;
  const std::string sent = line + "\n";
  if (::send(devsimControl_, sent.data(), sent.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(sent.size()))
    return std::nullopt;
  const auto deadline = Clock::now() + milliseconds(5000);
  for (;;) {
    if (const auto end = devsimReplies_.find('\n'); end != std::string::npos) {
      std::string reply = devsimReplies_.substr(0, end);
      devsimReplies_.erase(0, end + 1);
      return reply;
    }
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    pollfd p{devsimControl_, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
      return std::nullopt;
    char buffer[256];
    const ssize_t n = ::read(devsimControl_, buffer, sizeof buffer);
    if (n <= 0)
      return std::nullopt;
    devsimReplies_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string TestBed::DevsimOutput() const {
  return ReadFile(devsimLog_);
}

std::unique_ptr<NamespaceEntry> TestBed::EnterToolNamespace(std::string* error) const {
  return NamespaceEntry::Enter(toolNamespace_, error);
}

std::unique_ptr<NamespaceEntry> TestBed::EnterDeviceNamespace(std::string* error) const {
  return NamespaceEntry::Enter(deviceNamespace_, error);
}

// Reads the first line of each thread's comm under /proc/self/task. The kernel keeps at most 15
// characters there, so a longer name never matches, and an error while listing stops the count.
int ThreadsNamed(const std::string& name) {
  int count = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
       it.increment(error)) {
    std::ifstream comm(it->path() / "comm");
    std::string text;
    std::getline(comm, text);
    count += text == name ? 1 : 0;
  }
  return count;
}

}  // namespace brevant::testing

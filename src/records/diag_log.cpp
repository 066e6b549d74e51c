/*
 * Turns a log call into one composed line (time, level, kernel thread id, caller location,
 * message) and hands it to one process-wide sink, writing to standard error when none is set.
 * SetDiagnosticSink installs a text-only sink and drops any route. RouteDiagnostics installs a
 * Router that tries the systemd journal, then an append-only file with one-step rotation, then the
 * route's own callback, and falls back to standard error. gSink and gRouter are read and changed
 * only under gSinkMutex, and every line is delivered under it too. The installed lambda holds its
 * own shared_ptr to the router, so the router lives as long as that sink does.
 */
#include "records/diag_log.h"

// The location is the caller's of WriteLog, not this file's.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

namespace brevant {

namespace {

// Held across each delivery as well as each change of sink, so two threads' lines never reach a
// sink at the same time and a sink is never swapped mid-line.
std::mutex gSinkMutex;
// Called under gSinkMutex, so a sink needs no lock of its own.
std::function<void(const DiagnosticLine&)> gSink;

struct Router;
// The route installed, reached under gSinkMutex only.
std::shared_ptr<Router> gRouter;
// Caller must hold gSinkMutex; the router stays alive until gSink is replaced as well, which both
// callers do next.
void ForgetRoute() {
  gRouter.reset();
}

// vsnprintf consumes a va_list, so the length is measured on a copy and the original is kept for
// the real write into size + 1 bytes. A format error or empty result gives "".
std::string FormatV(const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int size = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (size <= 0)
    return {};
  std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
#pragma GCC diagnostic pop
  return std::string(buffer.data(), static_cast<std::size_t>(size));
}

// Milliseconds are the remainder within the current second, so 12:00:03.250 gives second 3 and
// millisecond 250.
LogTime Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) %
                  std::chrono::seconds(1);
  return LogTime{local.tm_year + 1900,
                 local.tm_mon + 1,
                 local.tm_mday,
                 local.tm_hour,
                 local.tm_min,
                 local.tm_sec,
                 static_cast<int>(ms.count())};
}

}  // namespace

std::string ComposeLogLine(const LogTime& t, int level, unsigned threadId,
                           const std::string& function, int line, const std::string& message) {
  char time[64];
  std::snprintf(time, sizeof time, "[%04d-%02d-%02d %02d:%02d:%02d:%04d]", t.year, t.month, t.day,
                t.hour, t.minute, t.second, t.millisecond);
  char thread[32];
  std::snprintf(thread, sizeof thread, "[ThreadID: %u]", threadId);
  std::string text = time;
  text += level == 1 ? "[ERROR]" : "[INFO]";
  text += thread;
  // The location is not cut: a long function text is still told whole.
  text += "[" + function + ":" + std::to_string(line) + "]";
  text += message;
  text += "\r\n";
  return text;
}

void WriteLog(const char* function, int level, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string message = FormatV(format, args);
  va_end(args);
  DiagnosticLine record;
  record.level = level;
  record.function = function != nullptr ? function : "";
  record.line = line;
  // The id is the kernel thread id from the gettid system call.
  record.text = ComposeLogLine(Now(), level, static_cast<unsigned>(::syscall(SYS_gettid)),
                               record.function, line, message);
  PassDiagnosticLine(record);
}

void PassDiagnosticLine(const DiagnosticLine& line) {
  std::lock_guard lock(gSinkMutex);
  if (gSink) {
    gSink(line);
  } else {
    std::fwrite(line.text.data(), 1, line.text.size(), stderr);
  }
}

// An empty function restores the standard-error default. Either way the route is dropped, so
// DiagnosticsGoToJournal turns false and EchoDiagnostics does nothing until RouteDiagnostics is
// called again.
void SetDiagnosticSink(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(gSinkMutex);
  ForgetRoute();
  if (sink) {
    gSink = [sink = std::move(sink)](const DiagnosticLine& line) { sink(line.text); };
  } else {
    gSink = nullptr;
  }
}

namespace {

struct Router {
  DiagnosticRoute route;
  bool journal = false;
  bool echo = false;
};

int JournalPriority(int level) {
  return level == 1 ? 3 : 6;  // LOG_ERR, LOG_INFO
}

// The journal takes one message per entry, so the "\r\n" that ComposeLogLine adds is removed.
std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}

bool SendToJournal(const Router& router, const DiagnosticLine& line) {
  std::vector<std::string> fields = {
      "MESSAGE=" + WithoutLineEnd(line.text),
      "PRIORITY=" + std::to_string(JournalPriority(line.level)),
      "SYSLOG_IDENTIFIER=brevant",
  };
  if (!router.route.program.empty())
    fields.push_back("BREVANT_PROGRAM=" + router.route.program);
  // WriteLog turns a null function into "", which keeps location fields out of the entry.
  if (!line.function.empty()) {
    fields.push_back("CODE_FUNC=" + line.function);
    fields.push_back("CODE_LINE=" + std::to_string(line.line));
  }
  if (const std::string mac = MacInText(line.text); !mac.empty())
    fields.push_back("DEVICE_MAC=" + mac);
  std::vector<iovec> parts;
  for (std::string& field : fields)
    parts.push_back(iovec{field.data(), field.size()});
  // The iovecs point into fields, which must stay unchanged until this call returns; 0 means the
  // entry was accepted.
  return sd_journal_sendv(parts.data(), static_cast<int>(parts.size())) == 0;
}

// Folders of the path that are missing, made for the operator alone.
bool MakeFolders(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error))
    return true;
  // Parents are made first; parent_path() != folder stops the recursion at the root, whose parent
  // is itself.
  if (folder.has_parent_path() && folder.parent_path() != folder &&
      !MakeFolders(folder.parent_path()))
    return false;
  // EEXIST counts as success, so a folder made by someone else between the check and mkdir is
  // fine.
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

int OpenForAppend(const std::filesystem::path& file) {
  // O_NOFOLLOW refuses a symbolic link as the last component, O_NONBLOCK keeps open from waiting
  // on a FIFO, and the fstat below rejects anything not a regular file.
  const int fd =
      ::open(file.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0)
    return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool AppendToFile(const Router& router, const DiagnosticLine& line) {
  const std::filesystem::path& file = router.route.file;
  if (!MakeFolders(file.parent_path()))
    return false;
  int fd = OpenForAppend(file);
  if (fd < 0)
    return false;
  struct stat info {};
  if (::fstat(fd, &info) == 0 &&
      static_cast<std::uint64_t>(info.st_size) + line.text.size() > router.route.fileLimit &&
      info.st_size > 0) {
    // The older half goes aside; what was there before it goes.
    ::close(fd);
    std::filesystem::path older = file;
    older += ".1";
    if (::rename(file.c_str(), older.c_str()) != 0)
      return false;
    fd = OpenForAppend(file);
    if (fd < 0)
      return false;
  }
  const ssize_t written = ::write(fd, line.text.data(), line.text.size());
  ::close(fd);
  // A short write counts as failure, so Route passes the line on to the next target.
  return written == static_cast<ssize_t>(line.text.size());
}

// Targets are tried in order and the first success stops the chain; the callback always counts as
// success. Echo never writes a second copy when standard error was already the target.
void Route(const Router& router, const DiagnosticLine& line) {
  bool told = false;
  bool toStandardError = false;
  if (router.journal)
    told = SendToJournal(router, line);
  if (!told && !router.route.file.empty())
    told = AppendToFile(router, line);
  if (!told && router.route.elsewhere) {
    router.route.elsewhere(line);
    told = true;
  }
  if (!told) {
    std::fwrite(line.text.data(), 1, line.text.size(), stderr);
    toStandardError = true;
  }
  if (router.echo && !toStandardError)
    std::fwrite(line.text.data(), 1, line.text.size(), stderr);
}

}  // namespace

void RouteDiagnostics(DiagnosticRoute route) {
  auto router = std::make_shared<Router>();
  struct stat info {};
  // The socket is checked once, at install time, not per line.
  router->journal = !route.journalSocket.empty() &&
                    ::stat(route.journalSocket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
  router->route = std::move(route);
  std::lock_guard lock(gSinkMutex);
  gRouter = router;
  gSink = [router](const DiagnosticLine& line) { Route(*router, line); };
}

bool DiagnosticsGoToJournal() {
  std::lock_guard lock(gSinkMutex);
  return gRouter && gRouter->journal;
}

void EchoDiagnostics(bool on) {
  std::lock_guard lock(gSinkMutex);
  if (gRouter)
    gRouter->echo = on;
}

// Only absolute paths are used: HOME "/home/u" with XDG_STATE_HOME unset gives
// /home/u/.local/state/brevant/diagnostics.log. With neither, the empty path makes Route skip the
// file.
std::filesystem::path DiagnosticFileFor(const char* xdgStateHome, const char* home) {
  std::filesystem::path folder;
  if (xdgStateHome != nullptr && xdgStateHome[0] == '/')
    folder = xdgStateHome;
  else if (home != nullptr && home[0] == '/')
    folder = std::filesystem::path(home) / ".local" / "state";
  else
    return {};
  return folder / "brevant" / "diagnostics.log";
}

DiagnosticRoute OperatorDiagnosticRoute(std::string program) {
  DiagnosticRoute route;
  route.program = std::move(program);
  route.file = DiagnosticFileFor(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
  return route;
}

// Finds the first run of six hex pairs joined by colons that has no hex digit or colon next to it,
// and returns it in upper case: "aa:bb:cc:dd:ee:ff" gives "AA:BB:CC:DD:EE:FF", no match gives "".
std::string MacInText(const std::string& text) {
  constexpr std::size_t kLength = 17;
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  for (std::size_t at = 0; at + kLength <= text.size(); ++at) {
    bool mac = true;
    for (std::size_t i = 0; i < kLength && mac; ++i)
      mac = i % 3 == 2 ? text[at + i] == ':' : hex(text[at + i]);
    // Not part of a longer run of digits and colons.
    if (mac && at > 0 && (hex(text[at - 1]) || text[at - 1] == ':'))
      mac = false;
    if (mac && at + kLength < text.size() && (hex(text[at + kLength]) || text[at + kLength] == ':'))
      mac = false;
    if (mac) {
      std::string found = text.substr(at, kLength);
      for (char& c : found)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return found;
    }
  }
  return {};
}

}  // namespace brevant

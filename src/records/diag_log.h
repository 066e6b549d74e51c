#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace brevant {

struct LogTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// One diagnostic line: time, level, thread, location, message, CR LF.
std::string ComposeLogLine(const LogTime& time, int level, unsigned threadId,
                           const std::string& function, int line, const std::string& message);

// Composes the line for the calling thread at the current local time and hands
// it to the diagnostic sink (standard error unless replaced). Level 1 is an
// error, anything else information.
void WriteLog(const char* function, int level, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Replaces where the lines go (nothing restores standard error but passing an
// empty function). For tests and front ends that collect them.
void SetDiagnosticSink(std::function<void(const std::string&)> sink);

// One line as WriteLog made it, with its parts for sinks that keep fields.
struct DiagnosticLine {
  int level = 0;
  std::string function;  // empty for a line composed elsewhere (the link engine's)
  int line = 0;
  std::string text;  // the composed line, CR LF included
};

inline constexpr const char* kJournalSocket = "/run/systemd/journal/socket";
inline constexpr std::uint64_t kDiagnosticFileLimit = 1024 * 1024;

// Where an installed program's lines go: to the systemd journal where one runs
// (identifier "brevant", priority from the level, the program and a device's
// MAC as fields); elsewhere to a file of the operator, else to `elsewhere`,
// else to standard error.
struct DiagnosticRoute {
  std::string program;  // BREVANT_PROGRAM in the journal
  // Whether a journal runs is told by its socket; empty: never the journal.
  std::filesystem::path journalSocket = kJournalSocket;
  // Appended to (0600, never through a symlink); at the limit it becomes
  // FILE.1 and a new one starts, so two files at most are kept.
  std::filesystem::path file;
  std::uint64_t fileLimit = kDiagnosticFileLimit;
  // Where no journal runs and there is no file (the link engine's channel).
  std::function<void(const DiagnosticLine&)> elsewhere;
};

// Sends every later line along the route (replacing any sink). Whether a
// journal runs is looked at once, here; a line it refuses takes the other way.
void RouteDiagnostics(DiagnosticRoute route);
// Whether the route installed sends lines to the journal.
bool DiagnosticsGoToJournal();
// Every line routed also goes to standard error (brevant-cli --verbose);
// nothing without a route, whose lines go there anyway.
void EchoDiagnostics(bool on);
// Hands a line made elsewhere (the link engine's, over its channel) to the
// sink, as if written here.
void PassDiagnosticLine(const DiagnosticLine& line);

// $XDG_STATE_HOME/brevant/diagnostics.log, else ~/.local/state/brevant/...;
// empty when neither variable holds an absolute path.
std::filesystem::path DiagnosticFileFor(const char* xdgStateHome, const char* home);
// The route of an installed program run by an operator: the journal, else
// DiagnosticFileFor($XDG_STATE_HOME, $HOME), else standard error.
DiagnosticRoute OperatorDiagnosticRoute(std::string program);
// The first MAC address in a text ("C8:3A:35:A1:B2:C3", either case), upper
// case; empty when there is none.
std::string MacInText(const std::string& text);

}  // namespace brevant

#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <optional>

#include "workflow/operator_port.h"

namespace brevant {

// The MIME type of .xlsx workbooks, whose default application edits the sheet.
inline constexpr char kSheetMimeType[] =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// How the desktop starts its default application for a file.
struct SheetApplication {
  QString desktopId;  // "libreoffice-calc.desktop"
  QString desktopFile;
  QString program;
  QStringList arguments;  // the file among them
  // LibreOffice hands a file to an instance already running and returns at
  // once: its lock file beside the sheet tells when the editing is over.
  bool libreOffice = false;
};

// The arguments of a desktop entry's Exec value, quoting and escapes undone;
// nothing when the value is malformed (an unterminated quote, a field code
// inside quotes, which the rules forbid; a stray reserved character outside
// quotes is kept as it is). A quoted "%%" stays "%%" for the expansion.
std::optional<QStringList> SplitDesktopExec(const QString& exec);

// The Exec value of the [Desktop Entry] group of a desktop file's text, with
// the value escapes (\s \n \t \r \\) undone; empty when there is none.
QString DesktopEntryExec(const QString& desktopFileText);

// The command line for one file: %f %F %u %U become the file, %k the desktop
// file, %% a percent sign; %i %c and the deprecated codes go. %F and %U stand
// only as an argument of their own, and one file code at most: otherwise the
// entry is refused (nothing). Without a file code the file is added at the
// end. For LibreOffice "--norestore" goes just before the file, so a crash
// recovery never takes the place of the sheet; a sandboxed one's file stands
// between the markers "@@u" (or "@@") and "@@", and the option before them.
std::optional<SheetApplication> SheetApplicationFor(const QString& desktopId,
                                                    const QString& desktopFile,
                                                    const QString& desktopFileText,
                                                    const QString& sheet);

// "<folder>/.~lock.<name>#", LibreOffice's lock file for a document.
QString LibreOfficeLockFile(const QString& document);

// The folders desktop files are searched in, most important first
// ($XDG_DATA_HOME, then $XDG_DATA_DIRS, each with /applications).
QStringList DesktopFileFolders();

// Whether a desktop file ID names a file below an applications folder: it
// ends in ".desktop" and holds no "/" and no "..".
bool IsSafeDesktopId(const QString& id);

// What `xdg-mime query default` names for .xlsx workbooks, asked while the
// window's events keep flowing; empty when it names none or has not answered
// within `wait` (it is then stopped).
QString QueryDefaultSheetApplication(std::chrono::milliseconds wait);

// The .xlsx application and its desktop file. Nothing when xdg-mime is
// missing, slow or names none, its ID is no safe one, or its desktop file
// cannot be found or has no usable Exec line.
std::optional<SheetApplication> ResolveSheetApplication(
    const QString& sheet, std::chrono::milliseconds wait = std::chrono::seconds(1));

// Lets the operator edit a sheet in the desktop's spreadsheet application
// and returns when that is over, with the page disabled and the window's
// events flowing meanwhile (the other pages' timers go on).
//
// "Over" is the end of an application that ran for a while; or, whatever the
// application, LibreOffice's lock file beside the sheet appearing and then
// going. Where nothing can be waited for (no application registered, or a
// start that returned within the quick-return time and never locked the
// sheet: a launcher, or a single-instance program that handed the sheet to
// its running copy) a note tells the sheet's path and waits for the operator
// to say it is saved. The application is started detached: closing Brevant
// never closes the operator's spreadsheet.
class CSheetEditor {
 public:
  explicit CSheetEditor(QWidget* page);

  OperatorPort::SheetEdit Edit(const std::filesystem::path& sheet);

  // How long LibreOffice, started and returned at once, is given for its lock
  // file to appear before the note takes over.
  void SetLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }
  // An application that ends sooner than this after its start returned at
  // once (it is given as long again for a lock file); one that ran longer was
  // the editing.
  void SetQuickReturn(std::chrono::milliseconds time) { quickReturn_ = time; }
  // How long xdg-mime is given to name the application.
  void SetQueryWait(std::chrono::milliseconds wait) { queryWait_ = wait; }
  // How often the process and the lock file are looked at.
  void SetPollInterval(std::chrono::milliseconds interval) { poll_ = interval; }

  bool IsWaiting() const { return waiting_; }
  // The application of the last edit (empty when none was found).
  const std::optional<SheetApplication>& LastApplication() const { return last_; }

 private:
  OperatorPort::SheetEdit AskOperator(const std::filesystem::path& sheet);

  QPointer<QWidget> page_;
  std::chrono::milliseconds lockWait_{30000};
  std::chrono::milliseconds quickReturn_{3000};
  std::chrono::milliseconds queryWait_{1000};
  std::chrono::milliseconds poll_{200};
  bool waiting_ = false;
  std::optional<SheetApplication> last_;
};

}  // namespace brevant

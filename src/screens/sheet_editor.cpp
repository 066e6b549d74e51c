/*
 * Opens a sheet in the desktop's default spreadsheet application and waits for the operator to
 * finish with it. ResolveSheetApplication asks xdg-mime for the default desktop file ID, looks
 * that file up in the XDG applications folders, and SheetApplicationFor turns its Exec line into a
 * program and its arguments. CSheetEditor::Edit disables the page, starts the program detached,
 * then polls the process and the suite's lock file in a local event loop until it judges the sheet
 * edited. When nothing can be launched or tracked, the operator is asked to edit the sheet and
 * confirm.
 */
#include "screens/sheet_editor.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>

#include "controls/skin_image.h"
#include "files/files.h"
#include "i18n/qt/retitle.h"
#include "screens/note_dlg.h"

namespace brevant {

namespace {

// The most a desktop file may hold.
constexpr std::uint64_t kMaxDesktopFileBytes = 1u << 20;

// Whether the process still runs. A process that has ended but was not
// reaped yet (a zombie) counts as ended.
bool ProcessAlive(qint64 pid) {
  // The state letter sits two characters after the last ')', because the command name in
  // parentheses may itself hold ')' or spaces: "123 (a b) S …" gives 'S'.
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
    return false;
  const QByteArray line = stat.readAll();
  const int close = line.lastIndexOf(')');
  if (close < 0 || close + 2 >= line.size())
    return false;
  const char state = line.at(close + 2);
  // Z and X/x mean ended; every other state, sleeping included, counts as alive.
  return state != 'Z' && state != 'X' && state != 'x';
}

// The value escapes of a desktop file (\s \n \t \r \\); others stay for the
// Exec quoting rules.
QString UnescapeValue(const QString& value) {
  QString out;
  out.reserve(value.size());
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value.at(i);
    if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
      out += c;
      continue;
    }
    const QChar next = value.at(i + 1);
    if (next == QLatin1Char('s'))
      out += QLatin1Char(' ');
    else if (next == QLatin1Char('n'))
      out += QLatin1Char('\n');
    else if (next == QLatin1Char('t'))
      out += QLatin1Char('\t');
    else if (next == QLatin1Char('r'))
      out += QLatin1Char('\r');
    else if (next == QLatin1Char('\\'))
      out += QLatin1Char('\\');
    else {
      // Escapes such as \" or \$ keep both characters, so SplitDesktopExec can still apply its
      // quoting rules to them.
      out += c;
      out += next;
    }
    ++i;
  }
  return out;
}

bool IsLibreOffice(const QString& desktopId, const QString& program) {
  const QString id = desktopId.toLower();
  const QString name = QFileInfo(program).fileName().toLower();
  return id.contains(QLatin1String("libreoffice")) ||
         name.startsWith(QLatin1String("libreoffice")) ||
         name.startsWith(QLatin1String("soffice")) || name == QLatin1String("localc");
}

}  // namespace

std::optional<QStringList> SplitDesktopExec(const QString& exec) {
  QStringList arguments;
  QString current;
  bool inArgument = false;
  bool quoted = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec.at(i);
    if (quoted) {
      if (c == QLatin1Char('"')) {
        quoted = false;
      } else if (c == QLatin1Char('\\') && i + 1 < exec.size() &&
                 QStringLiteral("\"`$\\").contains(exec.at(i + 1))) {
        current += exec.at(++i);
      } else if (c == QLatin1Char('%')) {
        // The rules forbid field codes inside quotes (a file name there could
        // end the quoting); only a literal percent sign may stand there.
        if (i + 1 >= exec.size() || exec.at(i + 1) != QLatin1Char('%'))
          return std::nullopt;
        current += QStringLiteral("%%");
        ++i;
      } else {
        current += c;
      }
    } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
      if (inArgument)
        arguments << current;
      current.clear();
      inArgument = false;
    } else if (c == QLatin1Char('"')) {
      quoted = true;
      // The quote itself starts an argument, so "" yields an empty argument.
      inArgument = true;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (quoted)
    return std::nullopt;
  if (inArgument)
    arguments << current;
  return arguments;
}

QString DesktopEntryExec(const QString& desktopFileText) {
  bool inEntry = false;
  const QStringList lines = desktopFileText.split(QLatin1Char('\n'));
  for (QString line : lines) {
    line = line.trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      // Any group header ends or starts the [Desktop Entry] group; only its keys are read, and the
      // first Exec there wins.
      inEntry = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    if (!inEntry || line.startsWith(QLatin1Char('#')))
      continue;
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    // Only the exact key Exec matches, so TryExec or a localised Exec[..] is skipped.
    if (equals < 0 || line.left(equals).trimmed() != QLatin1String("Exec"))
      continue;
    return UnescapeValue(line.mid(equals + 1).trimmed());
  }
  return {};
}

// Expands field codes per argument: f, F, u and U become the sheet, k becomes the desktop file, %%
// becomes %, and other codes are dropped. Fails on an empty command, a second file code, or %F/%U
// inside a longer argument.
std::optional<SheetApplication> SheetApplicationFor(const QString& desktopId,
                                                    const QString& desktopFile,
                                                    const QString& desktopFileText,
                                                    const QString& sheet) {
  const auto split = SplitDesktopExec(DesktopEntryExec(desktopFileText));
  if (!split || split->isEmpty())
    return std::nullopt;
  QStringList arguments;
  int fileAt = -1;
  int fileCodes = 0;
  for (const QString& argument : *split) {
    QString expanded;
    bool hadCode = false;
    bool tookFile = false;
    for (qsizetype i = 0; i < argument.size(); ++i) {
      const QChar c = argument.at(i);
      if (c != QLatin1Char('%') || i + 1 >= argument.size()) {
        expanded += c;
        continue;
      }
      const QChar code = argument.at(++i);
      hadCode = true;
      if (QStringLiteral("fFuU").contains(code)) {
        // %F and %U only as an argument of their own; one file code at most.
        if ((code == QLatin1Char('F') || code == QLatin1Char('U')) && argument.size() != 2)
          return std::nullopt;
        if (++fileCodes > 1)
          return std::nullopt;
        expanded += sheet;
        tookFile = true;
      } else if (code == QLatin1Char('k')) {
        expanded += desktopFile;
      } else if (code == QLatin1Char('%')) {
        expanded += QLatin1Char('%');
      }
      // %i, %c and the deprecated codes are left out.
    }
    // "%i" alone vanishes, while "--x=%i" stays as "--x=".
    if (hadCode && expanded.isEmpty())
      continue;
    if (tookFile && fileAt < 0)
      fileAt = static_cast<int>(arguments.size());
    arguments << expanded;
  }
  if (arguments.isEmpty())
    return std::nullopt;
  // With no file code the sheet is appended: Exec "calc" gives calc followed by the sheet.
  if (fileAt < 0) {
    fileAt = static_cast<int>(arguments.size());
    arguments << sheet;
  }
  SheetApplication application;
  application.desktopId = desktopId;
  application.desktopFile = desktopFile;
  application.program = arguments.takeFirst();
  // The program was taken off the front, so fileAt now indexes the sheet within the remaining
  // arguments.
  --fileAt;
  application.libreOffice = IsLibreOffice(desktopId, application.program);
  // Example: remaining [--calc, @@u, sheet, @@] has fileAt 2; "@@u" precedes it, so the option
  // lands at 1: [--calc, --norestore, @@u, sheet, @@].
  if (application.libreOffice && !arguments.contains(QLatin1String("--norestore"))) {
    // A sandboxed application's files stand between "@@u" (or "@@") and "@@",
    // which hand them into the sandbox: the option goes before the marker.
    int at = std::max(0, fileAt);
    if (at > 0 && (arguments.at(at - 1) == QLatin1String("@@u") ||
                   arguments.at(at - 1) == QLatin1String("@@")))
      --at;
    arguments.insert(at, QStringLiteral("--norestore"));
  }
  application.arguments = arguments;
  return application;
}

// Example: /data/a.ods gives /data/.~lock.a.ods#.
QString LibreOfficeLockFile(const QString& document) {
  const QFileInfo info(document);
  return info.absoluteDir().filePath(QStringLiteral(".~lock.") + info.fileName() +
                                     QLatin1Char('#'));
}

// The XDG base-directory defaults: the data home first, then each data dir in order, each with
// "applications" appended; ResolveSheetApplication tries them in that order.
QStringList DesktopFileFolders() {
  const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  QStringList folders;
  QString home = environment.value(QStringLiteral("XDG_DATA_HOME"));
  if (home.isEmpty())
    home = QDir::homePath() + QStringLiteral("/.local/share");
  folders << home;
  QString dirs = environment.value(QStringLiteral("XDG_DATA_DIRS"));
  if (dirs.isEmpty())
    dirs = QStringLiteral("/usr/local/share:/usr/share");
  for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
    folders << dir;
  for (QString& folder : folders)
    folder = QDir(folder).filePath(QStringLiteral("applications"));
  return folders;
}

// An empty answer from a failed query fails here, as does a name without .desktop, one containing
// / or .., or one that starts with a dash.
bool IsSafeDesktopId(const QString& id) {
  // A desktop file ID is a file name: "a-b.desktop" stands for a/b.desktop
  // below an applications folder, and nothing may lead out of it.
  return !id.isEmpty() && id.endsWith(QLatin1String(".desktop")) &&
         !id.contains(QLatin1Char('/')) && !id.contains(QLatin1String("..")) &&
         !id.startsWith(QLatin1Char('-'));
}

// Runs the query in a local event loop bounded by wait; returns the first trimmed output line, or
// empty on a timeout, a failure to start, a crash or a non-zero exit.
QString QueryDefaultSheetApplication(std::chrono::milliseconds wait) {
  QProcess query;
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&query, &QProcess::finished, &loop, &QEventLoop::quit);
  // Only FailedToStart ends the loop here; other errors are followed by finished or by the timer.
  QObject::connect(&query, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart)
      loop.quit();
  });
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                           QString::fromLatin1(kSheetMimeType)});
  timer.start(static_cast<int>(wait.count()));
  // The window's events keep flowing while it answers.
  if (query.state() != QProcess::NotRunning)
    loop.exec();
  // Still running after the loop means the timer fired: the query is killed and given up to a
  // second to end.
  if (query.state() != QProcess::NotRunning) {
    query.kill();
    query.waitForFinished(1000);
    return {};
  }
  if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
    return {};
  return QString::fromUtf8(query.readAllStandardOutput())
      .section(QLatin1Char('\n'), 0, 0)
      .trimmed();
}

std::optional<SheetApplication> ResolveSheetApplication(const QString& sheet,
                                                        std::chrono::milliseconds wait) {
  const QString id = QueryDefaultSheetApplication(wait);
  if (!IsSafeDesktopId(id))
    return std::nullopt;
  // A desktop file ID names "a/b.desktop" as "a-b.desktop".
  QStringList names{id};
  // Each step replaces one more dash, so a-b-c.desktop also tries a/b-c.desktop and a/b/c.desktop.
  for (qsizetype dash = id.indexOf(QLatin1Char('-')); dash >= 0;
       dash = id.indexOf(QLatin1Char('-'), dash + 1)) {
    QString name = names.back();
    name[dash] = QLatin1Char('/');
    names << name;
  }
  // The first candidate that opens as a regular file and reads decides the result, even if its
  // Exec line proves unusable.
  for (const QString& folder : DesktopFileFolders()) {
    for (const QString& name : names) {
      const QString path = QDir(folder).filePath(name);
      // Distributions link desktop files to where a program keeps them, so a
      // link is followed here; a FIFO is never waited on.
      const OwnedFd fd(::open(QFile::encodeName(path).constData(),
                              O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
      struct stat info {};
      if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        continue;
      const auto text = ReadWholeFile(fd.get(), path.toStdString(), kMaxDesktopFileBytes, nullptr);
      if (!text)
        continue;
      return SheetApplicationFor(
          id, path, QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())), sheet);
    }
  }
  return std::nullopt;
}

CSheetEditor::CSheetEditor(QWidget* page) : page_(page) {}

OperatorPort::SheetEdit CSheetEditor::AskOperator(const std::filesystem::path& sheet) {
  CNoteDlg::ShowNote(page_, TranslateText(QStringLiteral("Note")),
                     TranslateText(QStringLiteral("Edit the sheet, save it, then press Ok:")) +
                         QStringLiteral("\n") + PathText(sheet),
                     false);
  return OperatorPort::SheetEdit::NoEditor;
}

OperatorPort::SheetEdit CSheetEditor::Edit(const std::filesystem::path& sheet) {
  // The nested event loop can deliver a second request while one waits; that request is refused.
  if (waiting_)
    return OperatorPort::SheetEdit::NotWaited;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(sheet, error);
  const QString sheetText = PathText(error ? sheet : absolute);
  const auto enable = [this](bool on) {
    waiting_ = !on;
    if (page_)
      page_->setEnabled(on);
  };
  enable(false);
  last_ = ResolveSheetApplication(sheetText, queryWait_);
  if (!last_) {
    enable(true);
    return AskOperator(sheet);
  }

  // The lock's state before launch is recorded so that a stale lock left from earlier is not taken
  // as the start of this edit.
  const QString lock = LibreOfficeLockFile(sheetText);
  const QFileInfo lockBefore(lock);
  const bool lockedBefore = lockBefore.exists();
  const QDateTime lockTimeBefore = lockedBefore ? lockBefore.lastModified() : QDateTime();

  qint64 pid = 0;
  if (!QProcess::startDetached(last_->program, last_->arguments,
                               QFileInfo(sheetText).absolutePath(), &pid)) {
    enable(true);
    return OperatorPort::SheetEdit::StartFailed;
  }

  // An application that returns at once may have handed the sheet to a copy
  // already running (LibreOffice, a launcher script, a single-instance
  // program): only a LibreOffice lock file appearing then shows the editing;
  // without one the operator is asked to say when the sheet is saved.
  enum class Outcome { Waiting, Edited, AskOperator };
  Outcome outcome = Outcome::Waiting;
  bool processGone = false;
  bool quickReturn = false;
  bool lockSeen = false;
  // A process that ends before quickReturn_ has passed counts as a quick return (a handoff); one
  // that ends later counts as the editor closing.
  QDeadlineTimer started;
  started.setRemainingTime(quickReturn_);
  QDeadlineTimer lockDeadline;

  QEventLoop loop;
  QTimer poll;
  poll.setInterval(static_cast<int>(poll_.count()));
  const auto check = [&] {
    if (!processGone && !ProcessAlive(pid)) {
      processGone = true;
      quickReturn = !started.hasExpired();
      lockDeadline.setRemainingTime(last_->libreOffice ? lockWait_ : quickReturn_);
    }
    const QFileInfo info(lock);
    const bool present = info.exists();
    // A lock left from before counts once it is written anew.
    if (present && (!lockedBefore || info.lastModified() != lockTimeBefore))
      lockSeen = true;
    // Once a lock has been seen, the edit ends only when the lock is removed, whatever the process
    // does.
    if (lockSeen) {
      if (!present)
        outcome = Outcome::Edited;
    } else if (processGone) {
      if (!quickReturn)
        outcome = Outcome::Edited;
      else if (lockDeadline.hasExpired())
        outcome = Outcome::AskOperator;
    }
    if (outcome != Outcome::Waiting)
      loop.quit();
  };
  QObject::connect(&poll, &QTimer::timeout, &loop, check);
  poll.start();
  // An immediate check lets an outcome already decided skip the loop.
  check();
  if (outcome == Outcome::Waiting)
    loop.exec();
  poll.stop();
  enable(true);

  switch (outcome) {
    case Outcome::Waiting:
      // The program is closing: the wait ends without an edit.
      return OperatorPort::SheetEdit::NotWaited;
    case Outcome::AskOperator:
      return AskOperator(sheet);
    case Outcome::Edited:
      break;
  }
  // The main window is brought back to the front once the editor is done.
  if (page_) {
    page_->window()->raise();
    page_->window()->activateWindow();
  }
  return OperatorPort::SheetEdit::Edited;
}

}  // namespace brevant

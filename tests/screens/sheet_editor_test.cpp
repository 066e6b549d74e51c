// Editing the sheet in the desktop's spreadsheet application: how the
// application is found and started, and when the editing counts as over.
#include "screens/sheet_editor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTimer>
#include <QWidget>

#include "private_desktop.h"
#include "screens/note_dlg.h"
#include "sheet_files.h"
#include "support/gui_test.h"
#include "support/temp_dir.h"
#include "tailoring/xlsx_reader.h"

namespace brevant {
namespace {

using testing::PrivateDesktop;
using testing::ReadBytes;
using testing::TempDir;
using namespace std::chrono_literals;

TEST(DesktopExec, SplitsQuotedArgumentsAndUndoesEscapes) {
  // Each case is an Exec value and the arguments it splits into. Splitting only undoes quoting and
  // backslash escapes, so `%%` and field codes stay as written, while inside quotes `\"a\\b\"`
  // becomes `"a\b"`, `\$HOME` becomes `$HOME` and `""` gives an empty argument.
  const std::pair<QString, QStringList> cases[] = {
      {"libreoffice --calc %U", {"libreoffice", "--calc", "%U"}},
      {"  gnumeric   %F ", {"gnumeric", "%F"}},
      {R"("/opt/My Office/calc" --view %f)", {"/opt/My Office/calc", "--view", "%f"}},
      {R"(app "100%% sure" %f)", {"app", "100%% sure", "%f"}},
      {R"(sh -c "echo \"a\\b\" \$HOME \`x\`" x)", {"sh", "-c", R"(echo "a\b" $HOME `x`)", "x"}},
      {R"(app "" %f)", {"app", "", "%f"}},
  };
  for (const auto& [exec, arguments] : cases) {
    const auto split = SplitDesktopExec(exec);
    ASSERT_TRUE(split) << exec.toStdString();
    EXPECT_EQ(*split, arguments) << exec.toStdString();
  }
  // A quote that is opened and never closed yields no result.
  EXPECT_FALSE(SplitDesktopExec(R"(app "unterminated %f)"));
  // The rules forbid field codes inside quotes: a file name there could end
  // the quoting (sh -c "soffice %f" would run what the name says).
  for (const char* exec : {R"(sh -c "soffice %f")", R"(app "--file=%U")", R"(app "%k")"})
    EXPECT_FALSE(SplitDesktopExec(QString::fromLatin1(exec))) << exec;
}

TEST(DesktopExec, ReadsTheExecOfTheDesktopEntryGroupOnly) {
  const QString text = QStringLiteral(
      "# comment\n[Desktop Action New]\nExec=wrong\n[Desktop Entry]\nName=Calc\n"
      "TryExec=calc\nExec = calc\\s--view\\t\\\\x %f\n[Other]\nExec=wrong too\n");
  EXPECT_EQ(DesktopEntryExec(text), QStringLiteral("calc --view\t\\x %f"));
  // A group without Exec gives an empty QString.
  EXPECT_EQ(DesktopEntryExec(QStringLiteral("[Desktop Entry]\nName=x\n")), QString());
}

TEST(DesktopExec, FieldCodesTakeTheSheetAndLibreOfficeGetsNoRestore) {
  const QString sheet = QStringLiteral("/tmp/a b/ExcelFiels.xlsx");
  struct Case {
    const char* id;
    const char* exec;
    const char* program;
    QStringList arguments;
    bool libreOffice;
  };
  // Each case gives the desktop ID and Exec, then the program, arguments and LibreOffice flag
  // expected. As the cases show, %f and %U become the sheet's path, %i and %c vanish, %k becomes
  // the desktop file's path and %% becomes %. An Exec with no file code gets the sheet appended.
  // For LibreOffice, --norestore goes just before the file code, or before the @@u marker, and is
  // not added twice when the Exec already has it.
  const Case cases[] = {
      {"libreoffice-calc.desktop",
       "libreoffice --calc %U",
       "libreoffice",
       {"--calc", "--norestore", sheet},
       true},
      {"org.libreoffice.LibreOffice.calc.desktop",
       "/usr/bin/flatpak run --branch=stable org.libreoffice.LibreOffice --calc %U",
       "/usr/bin/flatpak",
       {"run", "--branch=stable", "org.libreoffice.LibreOffice", "--calc", "--norestore", sheet},
       true},
      {"calc.desktop",
       "soffice --calc --norestore %f",
       "soffice",
       {"--calc", "--norestore", sheet},
       true},
      {"gnumeric.desktop",
       "gnumeric %i %c --file=%f 100%%",
       "gnumeric",
       {"--file=" + sheet, "100%"},
       false},
      {"editor.desktop", "editor --new-window", "editor", {"--new-window", sheet}, false},
      {"k.desktop", "kcalc %k %F", "kcalc", {"/apps/k.desktop", sheet}, false},
      // A sandboxed LibreOffice: the file between the markers that hand it in,
      // the option before them.
      {"org.libreoffice.LibreOffice.calc.desktop",
       "/usr/bin/flatpak run --branch=stable --command=libreoffice --file-forwarding "
       "org.libreoffice.LibreOffice --calc @@u %U @@",
       "/usr/bin/flatpak",
       {"run", "--branch=stable", "--command=libreoffice", "--file-forwarding",
        "org.libreoffice.LibreOffice", "--calc", "--norestore", "@@u", sheet, "@@"},
       true},
      {"pdf.desktop", "viewer @@ %f @@", "viewer", {"@@", sheet, "@@"}, false},
      {"percent.desktop", "app \"100%% sure\" %f", "app", {"100% sure", sheet}, false},
  };
  for (const Case& c : cases) {
    // The second argument is the desktop file's path, which only %k brings into the arguments.
    const auto application = SheetApplicationFor(
        QString::fromLatin1(c.id), QStringLiteral("/apps/k.desktop"),
        QStringLiteral("[Desktop Entry]\nExec=") + QString::fromLatin1(c.exec), sheet);
    ASSERT_TRUE(application) << c.exec;
    EXPECT_EQ(application->program, QString::fromLatin1(c.program)) << c.exec;
    EXPECT_EQ(application->arguments, c.arguments) << c.exec;
    EXPECT_EQ(application->libreOffice, c.libreOffice) << c.exec;
  }
  // Refused: a group without Exec, and an Exec whose quote never closes.
  EXPECT_FALSE(SheetApplicationFor("x.desktop", "", "[Desktop Entry]\nName=x\n", sheet));
  EXPECT_FALSE(SheetApplicationFor("x.desktop", "", "[Desktop Entry]\nExec=\"open %f\n", sheet));
  // Entries the rules refuse: a code inside quotes, %F or %U inside an
  // argument, two file codes.
  for (const char* exec : {"sh -c \"soffice %f\"", "app --files=%F", "app x%U", "app %f %u"}) {
    EXPECT_FALSE(SheetApplicationFor("x.desktop", "",
                                     QStringLiteral("[Desktop Entry]\nExec=") + exec, sheet))
        << exec;
  }
  // The lock file sits beside the sheet, named .~lock. followed by the sheet's file name and #.
  EXPECT_EQ(LibreOfficeLockFile(QStringLiteral("/tmp/x/ExcelFiels1.xlsx")),
            QStringLiteral("/tmp/x/.~lock.ExcelFiels1.xlsx#"));
}

TEST(DesktopExec, ADesktopIdLeadsNowhereOutOfTheApplicationsFolders) {
  // Accepted IDs end in .desktop and hold no .. and no /. IDs that start with -, that are empty,
  // or that lack the suffix are refused as well.
  const std::pair<const char*, bool> ids[] = {
      {"libreoffice-calc.desktop", true},
      {"org.gnome.Gnumeric.desktop", true},
      {"..-..-bin-evil.desktop", false},
      {"a..b.desktop", false},
      {"sub/calc.desktop", false},
      {"calc", false},
      {"", false},
      {"-x.desktop", false},
  };
  for (const auto& [id, safe] : ids)
    EXPECT_EQ(IsSafeDesktopId(QString::fromLatin1(id)), safe) << id;
}

class SheetEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cell(row, column) counts the header as row 0, so Cell(1, 1) is the first device's
    // loginPassword.
    sheet_ = work_ / "ModifyExcel" / "ExcelFiels2025-03-05-14-07-09.xlsx";
    std::filesystem::create_directories(sheet_.parent_path());
    testing::WriteInlineSheet(sheet_, {{"mac(*This column cannot be modified*)", "loginPassword"},
                                       {"C8:3A:35:00:00:0A", "old"},
                                       {"C8:3A:35:00:00:0B", "old"}});
    page_.resize(420, 324);
    ASSERT_TRUE(testing::ShowAndWait(&page_));
    editor_.SetPollInterval(20ms);
    // The stand-ins run for a few tenths of a second at least; one that ends
    // sooner returned at once.
    editor_.SetQuickReturn(150ms);
    // While the editor waits: the page is disabled and timers keep firing.
    connect_ = QObject::connect(&tick_, &QTimer::timeout, [this] {
      if (editor_.IsWaiting()) {
        ++ticksWhileWaiting_;
        disabledWhileWaiting_ = disabledWhileWaiting_ && !page_.isEnabled();
      }
    });
    tick_.start(10);
  }
  // Disconnects the lambda, which captures this, before the fixture's members are destroyed.
  void TearDown() override { QObject::disconnect(connect_); }

  std::string Cell(int row, int column) const {
    XlsxReader reader;
    EXPECT_TRUE(reader.Open(sheet_)) << reader.error();
    return reader.cell(row, column);
  }
  // The fill script writes its arguments one per line to <sheet>.args.
  std::string Arguments() const { return ReadBytes(sheet_.string() + ".args"); }

  // Declared first, so the private XDG variables are set before the other members are built and
  // restored only after all of them are destroyed.
  PrivateDesktop desktop_;
  TempDir work_;
  std::filesystem::path sheet_;
  QWidget page_;
  // Built after page_, the widget it disables while it waits.
  CSheetEditor editor_{&page_};
  QTimer tick_;
  QMetaObject::Connection connect_;
  int ticksWhileWaiting_ = 0;
  bool disabledWhileWaiting_ = true;
  // Collects the notes the editor shows; the tests count and read them through Notes().
  NoteAnswerer notes_;
};

TEST_F(SheetEditorTest, WaitsForTheApplicationWithThePageDisabledAndEventsFlowing) {
  const auto app =
      desktop_.Script("fill-sheet", testing::FillSheetScript({{"loginPassword", "admin-"}}));
  desktop_.RegisterSheetApplication("stand-in-sheet.desktop", app.string() + " %f");

  EXPECT_EQ(editor_.Edit(sheet_), OperatorPort::SheetEdit::Edited);
  // The application had saved when the wait ended.
  EXPECT_EQ(Cell(1, 1), "admin-C83A3500000A");
  EXPECT_EQ(Cell(2, 1), "admin-C83A3500000B");
  // With %f the sheet is the only argument.
  EXPECT_EQ(Arguments(), sheet_.string() + "\n");
  EXPECT_GT(ticksWhileWaiting_, 5);
  EXPECT_TRUE(disabledWhileWaiting_);
  EXPECT_TRUE(page_.isEnabled());
  EXPECT_FALSE(editor_.IsWaiting());
  EXPECT_TRUE(notes_.Notes().empty());
  ASSERT_TRUE(editor_.LastApplication());
  EXPECT_EQ(editor_.LastApplication()->desktopId, QStringLiteral("stand-in-sheet.desktop"));
}

TEST_F(SheetEditorTest, ARunningLibreOfficeIsFollowedThroughItsLockFile) {
  // As a LibreOffice that is already running: the start returns at once, the
  // running one locks the sheet, edits, saves and unlocks it.
  const auto fill =
      desktop_.Script("fill-sheet", testing::FillSheetScript({{"loginPassword", "lo-"}}, 0));
  const auto soffice = desktop_.Script("soffice", R"(#!/bin/sh
for last; do :; done
lock="$(dirname "$last")/.~lock.$(basename "$last")#"
( sleep 0.3; echo "user,host,user,05.03.2025 14:07,file:///home/user;" > "$lock"
  sleep 0.6; ")" + fill.string() + R"(" "$last"; rm -f "$lock" ) >/dev/null 2>&1 &
exit 0
)");
  desktop_.RegisterSheetApplication("libreoffice-calc.desktop", soffice.string() + " --calc %U");

  EXPECT_EQ(editor_.Edit(sheet_), OperatorPort::SheetEdit::Edited);
  // Edit returned only once the lock was gone.
  EXPECT_FALSE(std::filesystem::exists(
      LibreOfficeLockFile(QString::fromStdString(sheet_.string())).toStdString()));
  EXPECT_EQ(Cell(1, 1), "lo-C83A3500000A");
  // --norestore went in before the sheet.
  EXPECT_EQ(editor_.LastApplication()->arguments,
            (QStringList{"--calc", "--norestore", QString::fromStdString(sheet_.string())}));
  EXPECT_GT(ticksWhileWaiting_, 5);
  EXPECT_TRUE(disabledWhileWaiting_);
}

TEST_F(SheetEditorTest, WithNothingToWaitForANoteTellsWhereTheSheetIs) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
  };
  const Case cases[] = {
      {"no application registered", [] {}},
      {"a LibreOffice start that never locks the sheet",
       [this] {
         const auto quick = desktop_.Script("soffice", "#!/bin/sh\nexit 0\n");
         desktop_.RegisterSheetApplication("libreoffice-calc.desktop", quick.string() + " %U");
       }},
      {"a desktop file that is not there",
       [this] {
         desktop_.RegisterSheetApplication("gone.desktop", "x");
         std::filesystem::remove(desktop_.Folder() / "data/applications/gone.desktop");
       }},
      // A launcher, or a single-instance program that handed the sheet to its
      // running copy: it returns at once and no LibreOffice lock appears.
      {"a program that returns at once without locking the sheet",
       [this] {
         const auto quick = desktop_.Script("hand-over", "#!/bin/sh\nexit 0\n");
         desktop_.RegisterSheetApplication("gnumeric.desktop", quick.string() + " %f");
       }},
      {"a desktop file that is a FIFO",
       [this] {
         desktop_.RegisterSheetApplication("fifo.desktop", "x %f");
         const auto file = desktop_.Folder() / "data/applications/fifo.desktop";
         std::filesystem::remove(file);
         // A FIFO stands in place of the desktop file, and Edit must still finish with a note.
         ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0);
       }},
      {"an Exec with a file code inside quotes",
       [this] {
         const auto sh = desktop_.Script("shell", "#!/bin/sh\ntouch \"$0.ran\"\n");
         // The %f inside quotes gets this entry refused, so the script never runs; the missing
         // shell.ran below checks this.
         desktop_.RegisterSheetApplication("quoted.desktop", sh.string() + " -c \"calc %f\"");
       }},
  };
  // The cases that return at once and never lock the sheet give up after 300 ms and end in the
  // note.
  editor_.SetLockWait(300ms);
  for (const Case& c : cases) {
    c.setUp();
    // Notes pile up across the cases, so each case checks for exactly one more.
    const std::size_t before = notes_.Notes().size();
    EXPECT_EQ(editor_.Edit(sheet_), OperatorPort::SheetEdit::NoEditor) << c.name;
    ASSERT_EQ(notes_.Notes().size(), before + 1) << c.name;
    const auto& note = notes_.Notes().back();
    EXPECT_EQ(note.title, QStringLiteral("Note"));
    EXPECT_TRUE(note.text.endsWith(QString::fromStdString(sheet_.string()))) << c.name;
    EXPECT_FALSE(note.withCancel);
    EXPECT_TRUE(page_.isEnabled());
  }
  EXPECT_FALSE(std::filesystem::exists(desktop_.Folder() / "bin/shell.ran"));
}

TEST_F(SheetEditorTest, ALauncherThatReturnsAtOnceIsFollowedThroughTheLockFile) {
  // Not LibreOffice by its name: a script that hands the sheet over and
  // returns, after which LibreOffice locks, edits, saves and unlocks it.
  const auto fill =
      desktop_.Script("fill-sheet", testing::FillSheetScript({{"loginPassword", "via-"}}, 0));
  const auto launcher = desktop_.Script("open-sheet", R"(#!/bin/sh
lock="$(dirname "$1")/.~lock.$(basename "$1")#"
( sleep 0.2; echo "user,host,user,05.03.2025 14:07,file:///home/user;" > "$lock"
  sleep 0.4; ")" + fill.string() + R"(" "$1"; rm -f "$lock" ) >/dev/null 2>&1 &
exit 0
)");
  desktop_.RegisterSheetApplication("open-sheet.desktop", launcher.string() + " %f");
  // With the quick-return limit raised to 3 s, the launcher's immediate exit counts as quick, and
  // the lock that appears 0.2 s later is followed.
  editor_.SetQuickReturn(3s);
  EXPECT_EQ(editor_.Edit(sheet_), OperatorPort::SheetEdit::Edited);
  EXPECT_EQ(Cell(1, 1), "via-C83A3500000A");
  EXPECT_TRUE(notes_.Notes().empty());
  // Neither the ID nor the Exec marks this entry as LibreOffice, yet its lock file was followed.
  EXPECT_FALSE(editor_.LastApplication()->libreOffice);
}

// xdg-mime that does not answer, or names an ID that would lead out of the
// applications folders: the note takes over, and the window's events flowed
// all the while.
TEST_F(SheetEditorTest, ASlowOrStrangeAnswerOfXdgMimeGivesTheNote) {
  const auto evil = desktop_.Script("evil", "#!/bin/sh\ntouch \"$0.ran\"\n");
  // Script writes under bin/, so this path puts evil.desktop in data/, outside data/applications.
  // An ID that led there would run the evil script.
  desktop_.Script("../data/evil.desktop",
                  "[Desktop Entry]\nType=Application\nExec=" + evil.string() + " %f\n");
  const std::pair<const char*, std::string> cases[] = {
      {"no answer", "#!/bin/sh\nexec sleep 30\n"},
      {"an ID with ..", "#!/bin/sh\necho ..-evil.desktop\n"},
      {"an ID with /", "#!/bin/sh\necho ../evil.desktop\n"},
  };
  editor_.SetQueryWait(400ms);
  for (const auto& [what, script] : cases) {
    // Each case rewrites bin/xdg-mime and puts bin at the front of PATH again; the desktop's
    // destructor brings back the saved PATH.
    desktop_.StandInXdgMime(script);
    const std::size_t before = notes_.Notes().size();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(editor_.Edit(sheet_), OperatorPort::SheetEdit::NoEditor) << what;
    // It gave up on the query long before the stand-in would have answered.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << what;
    EXPECT_EQ(notes_.Notes().size(), before + 1) << what;
    EXPECT_TRUE(page_.isEnabled());
  }
  EXPECT_GT(ticksWhileWaiting_, 5) << "the window's events flowed while xdg-mime was asked";
  // Neither strange ID reached evil.desktop.
  EXPECT_FALSE(std::filesystem::exists(evil.string() + ".ran"));
}

TEST_F(SheetEditorTest, AnApplicationThatCannotStartIsReported) {
  // The Exec names a program that does not exist in the desktop's folder.
  desktop_.RegisterSheetApplication("broken.desktop",
                                    (desktop_.Folder() / "no-such-program").string() + " %f");
  EXPECT_EQ(editor_.Edit(sheet_), OperatorPort::SheetEdit::StartFailed);
  // A program that cannot start gets its own result, and no note is shown for it.
  EXPECT_TRUE(notes_.Notes().empty());
  EXPECT_TRUE(page_.isEnabled());
}

}  // namespace
}  // namespace brevant

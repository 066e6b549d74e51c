#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/exe_dir.h"
#include "app/places.h"
#include "app/startup.h"
#include "controls/skin_image.h"
#include "controls/skin_look.h"
#include "engine/remote_link.h"
#include "i18n/qt/retitle.h"
#include "i18n/qt/toolkit_translation.h"
#include "link/adapters.h"
#include "records/diag_log.h"
#include "records/station_history.h"
#include "records/status_store.h"
#include "screens/application_dlg.h"
#include "screens/note_dlg.h"
#include "screens/quit_signals.h"
#include "workflow/capture_setting.h"

// The composition root of the desktop application: the one-copy guard, the
// language pack, Setting.ini and the skin, then the store and the link engine
// handed to the window. It takes no command-line arguments and holds no
// capability: the engine it starts does.
int main(int argc, char** argv) {
  using namespace brevant;
  RouteDiagnostics(OperatorDiagnosticRoute("brevant"));
  // A second copy ends here, silently, before it reaches the display.
  std::string refusal;
  std::optional<AppCore> core = StartAppCore(ExecutableDirectory(), true, &refusal);
  if (!core && refusal.empty())
    return 0;

  QApplication app(argc, argv);
  // No folder of the user's own for the one-copy lock (another user made
  // /tmp/brevant-UID first): said, not ended silently.
  if (!core) {
    std::fprintf(stderr, "brevant: %s\n", refusal.c_str());
    WriteLog("main", 1, __LINE__, "%s", refusal.c_str());
    InstallSkinLook();
    CNoteDlg::ShowNote(nullptr, TranslateText("Note"), QString::fromStdString(refusal), false);
    return 1;
  }
  QApplication::setApplicationName(QStringLiteral("Brevant"));
  QApplication::setApplicationVersion(QStringLiteral(BREVANT_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("brevant"));
  // Notes shown while the window is in the tray must not end the program.
  QApplication::setQuitOnLastWindowClosed(false);
  InstallToolkitTranslation(app);
  // From here on a signal ends the program the clean way: jobs stopped, data.db deleted.
  QuitSignals quitSignals;
  // exit(), not quit(): quit() first offers every window a close, which the
  // window answers with its confirmation.
  const auto end = [] { QCoreApplication::exit(0); };
  QObject::connect(&quitSignals, &QuitSignals::Received, &app, end);
  InstallSkinLook();
  SetControlDiagnosticSink(
      [](const std::string& line) { WriteLog("controls", 2, 0, "%s", line.c_str()); });
  QApplication::setWindowIcon(CApplicationDlg::ApplicationIcon(ExecutableDirectory()));

  // The store stays in this process; the link is the engine's, a process of
  // its own that alone may capture frames. Destroyed in the opposite order:
  // the link (the engine ends, its jobs stopped) before the store, which
  // deletes data.db last.
  CSqlManagement store(CSqlManagement::DefaultDatabaseFile());
  // What the engine reports reaches the station's history as well.
  StationHistory history(ProgramPlaces().HistoryFile());
  HistoryRecords records(store, history);
  const std::unique_ptr<engine::RemoteLink> link =
      engine::RemoteLink::Launch(ExecutableDirectory() / "brevant-link", records);
  ScreenServices services;
  services.store = &store;
  services.history = &history;
  services.who = CurrentHistoryContext("brevant", BREVANT_VERSION);
  services.link = link.get();
  services.linkNotice = engine::StartNotice(*link);
  if (const std::string capture =
          StartConfiguredCapture(*link, core->settings, std::getenv("HOME"));
      !capture.empty() && services.linkNotice.empty())
    services.linkNotice = capture;
  services.adapters = std::make_shared<SysfsAdapterSource>();
  services.directory = ExecutableDirectory();
  services.places = ProgramPlaces();
  services.settings = core->settings;

  int status = 0;
  {
    CApplicationDlg window(services);
    QObject::connect(&window, &CApplicationDlg::ExitRequested, &app, end);
    NoteEngineEnd(window, *link);
    window.show();
    status = app.exec();
    link->SetFailureHandler({});
    // No job may outlive the window that watches it.
    link->StopJobs();
    if (!link->WaitForJobs(std::chrono::steady_clock::now() + std::chrono::seconds(10)))
      WriteLog("main", 1, __LINE__, "delivery jobs still running at exit");
  }
  return status;
}

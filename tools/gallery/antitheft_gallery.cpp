// brevant-antitheft-gallery: the anti-theft page (switched on, filled in, and
// switched off) and its two template dialogs in real windows over the main
// window's background, written to PNG files as the screen shows them.
// scripts/screenshot runs it under Xvfb, once per language.
//
//   brevant-antitheft-gallery --data DIR --out DIR
//
// DIR of --data holds Skin/ and Languages/ (the bundle does). The templates
// listed come from a scratch folder, never from DIR.
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "controls/skin_dialog.h"
#include "gallery_common.h"
#include "screens/anti_theft_dlg.h"
#include "screens/load_template_dlg.h"
#include "screens/save_template_dlg.h"

namespace brevant {
namespace {

// Output folder for the PNG files; main sets it from StartGallery's result before Run, and Save
// joins each file name onto it.
QString gOut;

// Page host whose two calls do nothing, so the page can be built and driven without any page
// switch or delivery following.
class NoHost : public PageHost {
 public:
  void ShowPage(PageId) override {}
  void DeliveryStarted(PageId) override {}
};

void Settle(int ms = 200) {
  QTest::qWait(ms);
}

// Moves the pointer to (1270, 890), outside the 817 x 540 window placed at (20, 20), so no control
// shows a hover look, then lets 60 ms of events run.
void Park() {
  QCursor::setPos(1270, 890);
  Settle(60);
}

QImage ScreenShot(const QRect& global) {
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, global.x(), global.y(), global.width(), global.height())
      .toImage();
}

// Grabs the screen under the window's area, so dialogs and popups lying over it are captured too;
// a failed write is reported on stderr and the run goes on.
void Save(QWidget* window, const char* name) {
  Park();
  Settle(250);
  const QImage image = ScreenShot(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
  const QString file = QDir(gOut).filePath(QString::fromLatin1(name));
  if (!image.save(file))
    std::fprintf(stderr, "cannot write %s\n", file.toLocal8Bit().constData());
  else
    std::printf("%s\n", file.toLocal8Bit().constData());
}

// Focuses the edit first, then sends key clicks one by one, so the text passes through the edit's
// own key handling.
void Type(QWidget* edit, const char* text) {
  edit->setFocus(Qt::MouseFocusReason);
  QTest::keyClicks(edit, QString::fromUtf8(text));
}

int Run(const std::filesystem::path& data) {
  // The scratch folder and all in it is removed when Run returns; Skin is linked in so
  // services.directory serves both the skin pictures and the templates written below.
  QTemporaryDir scratch;
  const std::filesystem::path folder = scratch.path().toStdString();
  std::filesystem::create_directory_symlink(std::filesystem::absolute(data / "Skin"),
                                            folder / "Skin");
  std::filesystem::create_directories(folder / "IniTemplate");
  // Three template sections with CRLF line ends; binary mode keeps the \r\n bytes as written.
  std::ofstream(folder / "IniTemplate" / "Config.ini", std::ios::binary)
      << "[Branch office]\r\nSwitchOn=1\r\nACName=AC-branch\r\n"
         "[Head office]\r\nSwitchOn=1\r\nACName=AC-head\r\nPrimaryDns=10.0.0.53\r\n"
         "[lab]\r\nSwitchOn=0\r\n";

  CTDialog window;
  window.setObjectName(QStringLiteral("mainWindow"));
  window.setFixedSize(817, 540);
  window.SetBackgroundPicture(QString::fromStdString((data / "Skin" / "main_bk3.jpg").string()));
  window.move(20, 20);
  ScreenServices services;
  services.directory = folder;
  NoHost host;
  // Parented to the window, which deletes it when Run returns.
  auto* page = new CAntiTheftProtectionDlg(&window, services, host);
  window.show();
  (void)QTest::qWaitForWindowExposed(&window);
  window.activateWindow();
  page->show();
  page->Entered();
  Save(&window, "antitheft_on.png");

  Type(Control<CTEditGdiplus>(page, "lockCodeEdit"), "Lock-2024");
  Type(Control<CTEditGdiplus>(page, "confirmLockCodeEdit"), "Lock-2024");
  Type(Control<CTEditGdiplus>(page, "acNameEdit"), "AC head office");
  Type(Control<CTEditGdiplus>(page, "primaryDnsEdit"), "10.0.0.53");
  // Focus is moved back from the DNS field so the filled shot shows the first field focused.
  Control<CTEditGdiplus>(page, "lockCodeEdit")->setFocus();
  Save(&window, "antitheft_on_filled.png");

  // The second toggle restores the switched-on state before the template dialogs are built from
  // the page.
  page->ToggleSwitch();
  Save(&window, "antitheft_off.png");
  page->ToggleSwitch();

  page->hide();
  {
    // The block scope destroys the save dialog before the load dialog opens.
    CSaveTemplateDlg save(*page);
    save.show();
    (void)QTest::qWaitForWindowExposed(&save);
    save.activateWindow();
    Type(Control<CTEditGdiplus>(&save, "templateNameEdit"), "Head office 2");
    Save(&window, "save_template.png");
  }
  {
    page->SetLastTemplateName("Head office");
    CLoadTemplateDlg load(*page);
    load.show();
    (void)QTest::qWaitForWindowExposed(&load);
    load.activateWindow();
    Save(&window, "load_template.png");
    auto* list = Control<CCustomComboBox>(&load, "templateList");
    list->showPopup();
    Settle(300);
    Save(&window, "load_template_list.png");
    list->hidePopup();
    // The context menu event goes straight to the list at local (40, 12), with the global position
    // taken from the same point.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(40, 12),
                            list->mapToGlobal(QPoint(40, 12)));
    QApplication::sendEvent(list, &event);
    Settle(300);
    Save(&window, "load_template_menu.png");
    if (auto* menu = Control<QMenu>(&load, "templateMenu"))
      menu->hide();
  }
  return 0;
}

}  // namespace
}  // namespace brevant

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // 2 is returned when StartGallery yields no folders.
  const auto folders = brevant::StartGallery(app, argc, argv, "brevant-antitheft-gallery");
  if (!folders)
    return 2;
  brevant::gOut = folders->out;
  return brevant::Run(folders->data.toStdString());
}

/*
 * Builds the one main window and switches its four pages. The constructor creates each page once
 * as a child at a fixed offset, hides them all, and gives the device list the two delivery pages'
 * interfaces so it can hand them targets. ShowPage hides every page, then sets the title buttons,
 * background and Close look for the one it shows. DeliveryStarted and StartStaging send the
 * delivery pages' work to the device list and bring that list forward. Close, the tray's Exit and
 * a window-manager close all go through a note; only "Ok" sets exiting_ and emits ExitRequested.
 */
#include "screens/application_dlg.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include "controls/picture_button.h"
#include "controls/placement.h"
#include "controls/skin_image.h"
#include "engine/remote_link.h"
#include "i18n/qt/retitle.h"
#include "records/status_store.h"
#include "screens/delayed_tooltip.h"
#include "screens/delivery_pages.h"
#include "screens/devices_control_dlg.h"
#include "screens/note_dlg.h"
#include "screens/select_adapter_dlg.h"
#include "screens/skin_files.h"

#ifndef BREVANT_VERSION
// The version ShowAbout prints when the build does not define one.
#define BREVANT_VERSION "0.0.0"
#endif

namespace brevant {

CApplicationDlg::CApplicationDlg(const ScreenServices& services, QWidget* parent)
    : CTDialog(parent, Kind::Window), services_(services) {
  // A main window, not a dialog: it has a task bar entry and can be minimised.
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowSystemMenuHint);
  setObjectName(QStringLiteral("applicationWindow"));
  setWindowTitle(QStringLiteral("Brevant"));
  setWindowIcon(ApplicationIcon(services_.directory));
  // The page offsets below are relative to this fixed 817 x 540 area, so changing the size means
  // checking every move().
  setFixedSize(817, 540);
  SetDraggable(true);

  adapterPage_ = new CSelectAdapterDlg(this, services_);
  adapterPage_->move(247, 126);
  deviceList_ = new CDevicesControlDlg(this, services_, *this);
  deviceList_->move(0, 48);
  // MakeDeliveryPage returns both halves of a page: the widget, which this window places and
  // shows, and the DeliveryPage interface, which goes to the device list.
  const DeliveryPageParts customization =
      MakeDeliveryPage(PageId::Customization, this, services_, *this);
  customizationPage_ = customization.widget;
  customizationPage_->move(200, 142);
  const DeliveryPageParts antiTheft = MakeDeliveryPage(PageId::AntiTheft, this, services_, *this);
  antiTheftPage_ = antiTheft.widget;
  antiTheftPage_->move(198, 57);
  deviceList_->SetDeliveryPage(PageId::Customization, customization.page);
  deviceList_->SetDeliveryPage(PageId::AntiTheft, antiTheft.page);
  // Everything starts hidden; ShowPage at the end of the constructor shows exactly one page.
  for (QWidget* page : {static_cast<QWidget*>(adapterPage_), static_cast<QWidget*>(deviceList_),
                        customizationPage_, antiTheftPage_})
    page->hide();

  // The title bar: about, minimise, close, 24 x 24 each, centred in its 48 pixels.
  about_ = new CTButtonPicture(this);
  minimize_ = new CTButtonPicture(this);
  close_ = new CTButtonPicture(this);
  // The buttons sit 28 pixels apart, each 24 wide with a 4-pixel gap; Close ends at 805, leaving
  // 12 pixels to the right edge.
  const Placement places[] = {
      {about_, "aboutButton", TranslateText("About"), {725, 12, 24, 24}},
      {minimize_, "minimizeButton", TranslateText("Min"), {753, 12, 24, 24}},
      {close_, "closeButton", TranslateText("Close"), {781, 12, 24, 24}},
  };
  PlaceControls(places);
  // About has one picture. Close has none yet: ShowPage calls SetCloseLook, which gives it its
  // pictures.
  about_->SetPicture(SkinFile(services_.directory, "help_normal.bmp"));
  minimize_->SetPictures(SkinFile(services_.directory, "btn_min_normal.png"),
                         SkinFile(services_.directory, "btn_min_over.png"),
                         SkinFile(services_.directory, "btn_min_down.png"));
  // Each button's tool tip is its name.
  for (auto* button : {about_, minimize_, close_}) {
    button->setToolTip(button->accessibleName());
    // NoFocus keeps a click on a title button from taking keyboard focus away from the shown
    // page's fields.
    button->setFocusPolicy(Qt::NoFocus);
    DelayedToolTip::Install(button, 500);
  }
  connect(about_, &QAbstractButton::clicked, this, &CApplicationDlg::ShowAbout);
  connect(minimize_, &QAbstractButton::clicked, this, &CApplicationDlg::Minimize);
  connect(close_, &QAbstractButton::clicked, this, &CApplicationDlg::AskToClose);

  // A settled scan moves to the device list first, then passes it the chosen adapter's name, then
  // refreshes it sorted by MAC in its current sort direction.
  connect(adapterPage_, &CSelectAdapterDlg::ScanSettled, this, [this] {
    ShowPage(PageId::DeviceList);
    deviceList_->SetAdapterName(adapterPage_->SelectedAdapterName());
    deviceList_->RefreshList(true, deviceList_->Ascending(), CDevicesControlDlg::kMacColumn);
  });
  // The adapter list is refilled before it shows, so it is current when the operator returns to
  // change adapters.
  connect(deviceList_, &CDevicesControlDlg::ChangeRequested, this, [this] {
    adapterPage_->FillList();
    ShowPage(PageId::Adapter);
  });
  // The device list gets the adapter page's current choice now, before any scan has settled.
  deviceList_->SetAdapterName(adapterPage_->SelectedAdapterName());

  TranslateWindow(this);
  MakeTray();
  ShowPage(PageId::Adapter);

  // Centred on the primary screen's work area; with no screen the window keeps its default
  // position.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

CApplicationDlg::~CApplicationDlg() = default;

QIcon CApplicationDlg::ApplicationIcon(const std::filesystem::path& directory) {
  QIcon icon;
  // Sizes whose file is missing are skipped; if none exist the icon stays empty.
  for (int size : {16, 32, 48, 64, 128, 256}) {
    const auto file = directory / "Icons" / ("brevant-" + std::to_string(size) + ".png");
    if (std::filesystem::exists(file))
      icon.addFile(PathText(file), QSize(size, size));
  }
  return icon;
}

QWidget* CApplicationDlg::Page(PageId page) const {
  // Any other id gives nullptr. ShowPage dereferences this result only for Customization and
  // AntiTheft, which always map to a created page.
  switch (page) {
    case PageId::Adapter:
      return adapterPage_;
    case PageId::DeviceList:
      return deviceList_;
    case PageId::Customization:
      return customizationPage_;
    case PageId::AntiTheft:
      return antiTheftPage_;
    default:
      return nullptr;
  }
}

void CApplicationDlg::SetBackground(const char* file) {
  background_ = QString::fromLatin1(file);
  SetBackgroundPicture(SkinFile(services_.directory, file));
  update();
}

void CApplicationDlg::SetCloseLook(bool second) {
  closeSecondLook_ = second;
  // Only the normal picture changes between the two looks; hover and pressed are shared.
  close_->SetPictures(
      SkinFile(services_.directory, second ? "btn_close_normal2.png" : "btn_close_normal.png"),
      SkinFile(services_.directory, "btn_close_over.png"),
      SkinFile(services_.directory, "btn_close_down.png"));
  close_->update();
}

void CApplicationDlg::ShowPage(PageId page) {
  current_ = page;
  for (QWidget* widget : {static_cast<QWidget*>(adapterPage_), static_cast<QWidget*>(deviceList_),
                          customizationPage_, antiTheftPage_})
    widget->hide();
  // The device list shows all three title buttons on main_bk.jpg.
  if (page == PageId::DeviceList) {
    SetCloseLook(false);
    about_->show();
    minimize_->show();
    close_->show();
    SetBackground("main_bk.jpg");
    deviceList_->show();
  } else if (page == PageId::Customization || page == PageId::AntiTheft) {
    SetCloseLook(false);
    about_->hide();
    minimize_->hide();
    close_->hide();
    SetBackground("main_bk3.jpg");
    Page(page)->show();
  } else {
    // Every other id lands here and current_ is reset to Adapter, so CurrentPage always names the
    // page that is actually showing.
    current_ = PageId::Adapter;
    SetBackground("main_bk.png");
    SetCloseLook(true);
    // The about picture is drawn for the white title bar, not the red band.
    about_->hide();
    minimize_->hide();
    close_->show();
    adapterPage_->show();
  }
}

// Only the two delivery pages start deliveries. The list is shown before StartWatching so the
// operator sees the jobs from their start.
void CApplicationDlg::DeliveryStarted(PageId page) {
  if (page != PageId::Customization && page != PageId::AntiTheft)
    return;
  ShowPage(PageId::DeviceList);
  deviceList_->StartWatching(page);
}

bool CApplicationDlg::StartStaging(PageId page, const StagingOptions& options, OperatorPort& port) {
  if (page != PageId::Customization && page != PageId::AntiTheft)
    return false;
  // The page switches only when the device list accepts staging; on false the calling page stays
  // in front.
  if (!deviceList_->StartStaging(options, port))
    return false;
  ShowPage(PageId::DeviceList);
  return true;
}

void CApplicationDlg::MakeTray() {
  // The menu is made whether or not a tray shows it, so it is retitled the same way.
  trayMenu_ = new QMenu(this);
  trayMenu_->setObjectName(QStringLiteral("trayMenu"));
  trayMenu_->addAction(QStringLiteral("Show Utility"), this, &CApplicationDlg::ShowUtility);
  trayMenu_->addAction(QStringLiteral("Exit"), this, &CApplicationDlg::AskToExit);
  TranslateMenu(trayMenu_);
  // Without a system tray, tray_ stays null; Minimize checks this and minimises instead of hiding.
  if (!QSystemTrayIcon::isSystemTrayAvailable())
    return;
  tray_ = new QSystemTrayIcon(windowIcon(), this);
  tray_->setObjectName(QStringLiteral("trayIcon"));
  tray_->setToolTip(TranslateText("Brevant"));
  tray_->setContextMenu(trayMenu_);
  // Only a double click restores the window; a right click opens the context menu set above.
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::DoubleClick)
      ShowUtility();
  });
  tray_->show();
}

void CApplicationDlg::Minimize() {
  // Hidden, it is reached again from the tray; without one it goes to the task bar.
  if (tray_ != nullptr && tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable())
    hide();
  else
    showMinimized();
}

void CApplicationDlg::ShowUtility() {
  showNormal();
  raise();
  activateWindow();
}

void CApplicationDlg::AskToClose() {
  if (CNoteDlg::ShowNote(this, TranslateText("Confirm Exit"),
                         TranslateText("Are you sure you want to exit Brevant?"),
                         true) != CNoteDlg::kOk)
    return;
  // exiting_ is set before the signal so that a close event arriving while the program quits is
  // not asked about a second time.
  exiting_ = true;
  emit ExitRequested();
}

void CApplicationDlg::AskToExit() {
  if (CNoteDlg::ShowNote(this, TranslateText("Note"), TranslateText("Are you sure close program?"),
                         true) != CNoteDlg::kOk)
    return;
  exiting_ = true;
  emit ExitRequested();
}

void CApplicationDlg::ShowAbout() {
  const QString text = QStringLiteral("Brevant ") + QStringLiteral(BREVANT_VERSION) +
                       QLatin1Char('\n') +
                       TranslateText("Copyright © Ostrel. All rights reserved.") +
                       QLatin1Char('\n') + TranslateText("Licensed for internal use only.");
  CNoteDlg::ShowNote(this, TranslateText("About Brevant"), text);
}

void CApplicationDlg::showEvent(QShowEvent* event) {
  CTDialog::showEvent(event);
  // shown_ limits the notes to the first show; restoring from the tray or task bar shows the
  // window again without repeating them.
  if (shown_)
    return;
  shown_ = true;
  if (services_.store != nullptr && !services_.store->IsOpen()) {
    // A zero-delay timer opens the note after the show completes, so it appears over the visible
    // window instead of before it.
    QTimer::singleShot(0, this, [this] {
      CNoteDlg::ShowNote(this, TranslateText("Note"),
                         TranslateText("Failed to open database, unable to get data."));
    });
  }
  if (!services_.linkNotice.empty()) {
    // The notice is translated now and captured by value, so the queued lambda needs nothing from
    // services_.
    const QString notice = TranslateText(services_.linkNotice);
    QTimer::singleShot(0, this,
                       [this, notice] { CNoteDlg::ShowNote(this, TranslateText("Note"), notice); });
  }
}

void CApplicationDlg::LinkEnded(const QString& notice) {
  CNoteDlg::ShowNote(this, TranslateText("Note"), notice);
}

void CApplicationDlg::closeEvent(QCloseEvent* event) {
  // The window manager's close (a task bar menu, a key) asks like the button.
  event->ignore();
  if (!exiting_)
    AskToClose();
}

// The handler ignores the link's message and always shows the fixed engine-ended notice. It
// captures the window by reference, which is why the handler must be cleared before the window is
// destroyed. QueuedConnection moves the call from the reader thread onto the window's thread.
void NoteEngineEnd(CApplicationDlg& window, engine::RemoteLink& link) {
  link.SetFailureHandler([&window](const std::string&) {
    QMetaObject::invokeMethod(
        &window, [&window] { window.LinkEnded(TranslateText(engine::kEngineEndedNotice)); },
        Qt::QueuedConnection);
  });
}

}  // namespace brevant

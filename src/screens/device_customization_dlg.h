#pragma once

#include <QMenu>
#include <QString>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "controls/color_line.h"
#include "controls/picture_button.h"
#include "controls/skin_dialog.h"
#include "controls/skin_label.h"
#include "screens/page_host.h"
#include "screens/screen_services.h"
#include "screens/sheet_editor.h"
#include "screens/window_operator_port.h"
#include "workflow/customization.h"

namespace brevant {

// The customization page (162): the operator picks a logo (cropped to
// 229 x 51 first when larger) and a configuration file, may tailor the file
// per device through a sheet edited in the spreadsheet application, and
// applies both to the target list the device list handed over. The rules are
// the customization workflow's; the page sequences them.
//
// 420 x 324 pixels when both file lines show; each empty file line is hidden
// and takes its 34 pixels with it, and the page is centred in its parent
// again. A file line shows six blanks and the file name (cut with "..." when
// long), its tool tip the full path after 500 ms; a click edits, a right
// click opens its menu (Edit, Delete). Cancel and the close button show the
// device list and keep every choice. Texts are retitled when the page is
// first shown. With "Keep delivering to devices as they are plugged in"
// ticked, Apply starts staging with the same choices (the sheet's rows with
// no MAC are the pool) and needs no target.
class CDeviceCustomizationDlg : public CTDialog, public DeliveryPage {
  Q_OBJECT

 public:
  static constexpr int kWidth = 420;
  static constexpr int kHeight = 324;
  // The room of one file line.
  static constexpr int kLineStep = 34;
  static constexpr int kTipDelayMs = 500;

  // The file-open dialogs' filters, their names in the pack's language.
  static QString PictureFilter();
  static QString ConfigurationFilter();

  CDeviceCustomizationDlg(QWidget* parent, const ScreenServices& services, PageHost& host);

  // DeliveryPage.
  void SetTargetList(const std::vector<std::string>& targets) override;

  const CustomizationState& State() const { return state_; }

  // What the buttons, lines and menu items do.
  void ChooseLogo();
  void EditLogo();
  void RemoveLogo();
  void ChooseConfiguration();
  void EditConfigurationFile();
  void RemoveConfiguration();
  void Apply();
  void BackToDeviceList();

  WindowOperatorPort& Port() { return port_; }
  CSheetEditor& SheetEditor() { return editor_; }
  // The result of the last Apply.
  const ApplyOutcome& LastApply() const { return lastApply_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct Placed {
    QWidget* widget;
    QRect rect;
    int below;  // 0 above both lines, 1 below the logo line, 2 below the configuration line
  };

  CustomizationServices Services();
  // The crop dialog over the picture, the page hidden meanwhile: the cropped
  // file, or nothing when cancelled.
  std::optional<std::filesystem::path> RunCropper(const std::filesystem::path& source);
  // The file-open dialog (run through RunModal): the chosen file, or empty.
  QString ChooseFile(const QString& filter);
  void LayOut();
  void Retitle();

  ScreenServices services_;
  PageHost& host_;
  CustomizationState state_;
  CSheetEditor editor_;
  WindowOperatorPort port_;
  ApplyOutcome lastApply_;
  bool retitled_ = false;

  CTStaticGdiplus* title_;
  CTButtonPicture* close_;
  CColorLine* topLine_;
  CTStaticGdiplus* logoLabel_;
  CTButtonPicture* logoChoose_;
  CTButtonPicture* logoLine_;
  CTStaticGdiplus* logoHint_;
  CTStaticGdiplus* configLabel_;
  CTButtonPicture* configChoose_;
  CTButtonPicture* configLine_;
  CTStaticGdiplus* configHint_;
  CColorLine* bottomLine_;
  CTButtonPicture* cancel_;
  CTButtonPicture* apply_;
  CTButtonPicture* keepBox_;
  CTStaticGdiplus* keepCaption_;
  QMenu* logoMenu_;
  QMenu* configMenu_;
  std::vector<Placed> placed_;
};

}  // namespace brevant

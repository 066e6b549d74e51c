/*
 * Builds the load-template window over the anti-theft page and carries out its actions. The
 * constructor reads the template names through a TemplateList made from the page's template file
 * and port, fills the combo box, and preselects the page's last used name. A 100 ms timer keeps
 * the delete button's visibility in step with the selection. Load hands the chosen template to the
 * page and remembers its name there, Delete removes it from the file and from the list, and a
 * right click on the list opens a menu built on first use.
 */
#include "screens/load_template_dlg.h"

#include <QMenu>

#include "controls/placement.h"
#include "controls/skin_look.h"
#include "i18n/qt/retitle.h"
#include "screens/anti_theft_dlg.h"
#include "screens/skin_colors.h"
#include "screens/skin_files.h"
#include "screens/template_dialog_frame.h"
#include "text/text.h"

namespace brevant {

CLoadTemplateDlg::CLoadTemplateDlg(CAntiTheftProtectionDlg& page)
    : CTDialog(page.window(), Kind::Window),
      page_(page),
      templates_(page.TemplateFile(), page.Port()),
      title_(new CTStaticGdiplus(QStringLiteral("Load Template"), this)),
      close_(new CTButtonPicture(this)),
      topLine_(new CColorLine(kSeparator, this)),
      label_(new CTStaticGdiplus(QStringLiteral("Select Template:"), this)),
      list_(new CCustomComboBox(this)),
      delete_(new CTButtonPicture(this)),
      bottomLine_(new CColorLine(kSeparator, this)),
      cancel_(new CTButtonPicture(QStringLiteral("Cancel"), this)),
      load_(new CTButtonPicture(QStringLiteral("Load"), this)) {
  setObjectName(QStringLiteral("loadTemplateDialog"));
  setWindowTitle(QStringLiteral("Load Template"));
  TranslateWindow(this);
  setAccessibleName(windowTitle());

  const Placement places[] = {
      {title_, "loadTemplateTitle", title_->text(), {16, 11, 106, 18}},
      {close_, "loadTemplateClose", QStringLiteral("Close"), {388, 12, 16, 16}},
      {topLine_, "loadTemplateTopSeparator", {}, {0, 40, 420, 1}},
      {label_, "selectTemplateLabel", label_->text(), {59, 59, 102, 18}},
      {list_, "templateList", label_->text(), {171, 59, 180, 24}},
      {delete_, "deleteTemplateButton", QStringLiteral("Delete template"), {357, 62, 24, 24}},
      {bottomLine_, "loadTemplateBottomSeparator", {}, {0, 96, 420, 1}},
      {cancel_, "loadTemplateCancel", cancel_->text(), {252, 112, 71, 27}},
      {load_, "loadTemplateLoad", load_->text(), {332, 112, 67, 27}},
  };
  PlaceControls(places);

  DressTemplateDialog(*this, page, {title_, label_, close_, cancel_, load_});
  list_->SetFieldHeight(18);
  list_->SetItemHeight(20);
  ComboColors colors;
  colors.hotBorder = kBrandRed;
  list_->SetColors(colors);
  list_->SetArrowPictures(SkinFile(page.Directory(), "combox_down.png"));
  delete_->SetPictures(SkinFile(page.Directory(), "btn_close_normal.png"),
                       SkinFile(page.Directory(), "btn_close_over.png"),
                       SkinFile(page.Directory(), "btn_close_down.png"));

  // Template names are the operator's: never retitled, listed in byte order.
  for (const std::string& name : templates_.Names())
    list_->AddItem(QString::fromStdString(name));
  // Nothing is selected unless the last used name is found below; findText gives -1 for a name no
  // longer in the file, which leaves the list with no selection. Exact, case-sensitive matching
  // keeps names that differ only in case apart.
  list_->setCurrentIndex(-1);
  if (!page.LastTemplateName().empty()) {
    list_->setCurrentIndex(list_->findText(QString::fromStdString(page.LastTemplateName()),
                                           Qt::MatchExactly | Qt::MatchCaseSensitive));
  }

  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QWidget::customContextMenuRequested, this, &CLoadTemplateDlg::OpenContextMenu);
  connect(load_, &QAbstractButton::clicked, this, &CLoadTemplateDlg::Load);
  connect(delete_, &QAbstractButton::clicked, this, &CLoadTemplateDlg::Delete);
  connect(&deleteCheck_, &QTimer::timeout, this, &CLoadTemplateDlg::UpdateDeleteButton);
  // Called once before the timer starts, so the button is right from the first paint rather than
  // 100 ms later.
  UpdateDeleteButton();
  deleteCheck_.start(kDeleteCheckMs);
}

CLoadTemplateDlg::~CLoadTemplateDlg() = default;

void CLoadTemplateDlg::UpdateDeleteButton() {
  delete_->setVisible(list_->currentIndex() >= 0);
}

void CLoadTemplateDlg::Load() {
  const int index = list_->currentIndex();
  // With no selection an empty name goes to the template list's Load, and whatever it returns is
  // still applied to the page.
  const std::string selected = index >= 0 ? list_->itemText(index).toStdString() : std::string();
  page_.ApplyTemplate(templates_.Load(selected));
  accept();
  // Only a real selection becomes the page's last template name, stored with its surrounding white
  // space trimmed.
  if (index >= 0)
    page_.SetLastTemplateName(TrimWhite(selected));
}

void CLoadTemplateDlg::Delete() {
  const int index = list_->currentIndex();
  if (index < 0)
    return;
  templates_.Delete(list_->itemText(index).toStdString());
  list_->removeItem(index);
  // After a deletion the first remaining entry is selected, or none when the list is now empty;
  // the button is updated at once instead of waiting for the next timer tick.
  list_->setCurrentIndex(list_->count() > 0 ? 0 : -1);
  UpdateDeleteButton();
}

void CLoadTemplateDlg::OpenContextMenu(const QPoint& at) {
  // The menu is made on the first right click and kept as a child of the dialog, so later clicks
  // reuse it.
  if (menu_ == nullptr) {
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("templateMenu"));
    // White, with an edge that shows over the white dialog.
    ApplyMenuLook(menu_, MenuLook::Dialog);
    menu_->addAction(QStringLiteral("Edit"))->setObjectName(QStringLiteral("templateEdit"));
    TranslateMenu(menu_);
  }
  // The requested point is relative to the combo box, so it is mapped to screen coordinates for
  // the popup.
  menu_->popup(list_->mapToGlobal(at));
}

}  // namespace brevant

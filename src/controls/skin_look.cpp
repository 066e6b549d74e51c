/*
 * Sets the application-wide tooltip palette and font, and styles pop-up menus with one of two
 * style sheets.
 */
#include "controls/skin_look.h"

#include <QMenu>
#include <QPalette>
#include <QToolTip>

#include "controls/skin_font.h"

namespace brevant {

void InstallSkinLook() {
  InstallFontSubstitutions();
  QPalette tips = QToolTip::palette();
  // All three palette groups get the same colours, so a tip looks the same whether or not its
  // window is active.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    tips.setColor(group, QPalette::ToolTipBase, QColor(255, 255, 255));
    tips.setColor(group, QPalette::ToolTipText, QColor(68, 68, 79));
  }
  QToolTip::setPalette(tips);
  // The tooltip font gets an empty face name, while menus pass kSkinFontFace explicitly.
  QToolTip::setFont(SkinFont(QString(), 16));
}

void ApplyMenuLook(QMenu* menu, MenuLook look) {
  menu->setFont(SkinFont(QString::fromLatin1(kSkinFontFace), 16, 400));
  // Dialog returns after its own sheet. Any other look gets the page sheet, which also greys
  // disabled items.
  if (look == MenuLook::Dialog) {
    menu->setStyleSheet(QStringLiteral(
        "QMenu { background-color: #ffffff; border: 1px solid rgb(222,224,230); padding: 4px 0; }"
        "QMenu::item { color: rgb(68,68,79); padding: 4px 28px 4px 16px; }"
        "QMenu::item:selected { background-color: rgb(235,244,255); color: rgb(216,34,40); }"));
    return;
  }
  menu->setStyleSheet(QStringLiteral(
      "QMenu { background-color: #ffffff; color: rgb(68,68,79); border: 1px solid rgb(222,224,230);"
      " padding: 4px 0px; }"
      "QMenu::item { padding: 5px 28px 5px 20px; background-color: transparent; }"
      "QMenu::item:selected { background-color: rgb(252,236,237); color: rgb(216,34,40); }"
      "QMenu::item:disabled { color: rgb(180,180,186); }"));
}

}  // namespace brevant

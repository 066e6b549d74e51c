#pragma once

class QMenu;

namespace brevant {

// What the whole application shares with its skinned controls: the font face
// substitution and the look of tooltips (white, ink text, the skin's face).
// Call once after the QApplication is made and before the first window.
void InstallSkinLook();

// How the screens' pop-up menus look: white with a grey edge, the skin's ink
// and face, red text under the pointer. A page's menus have a pink hover; the
// template dialog's list menu is more compact, with a blue one.
enum class MenuLook { Page, Dialog };
void ApplyMenuLook(QMenu* menu, MenuLook look = MenuLook::Page);

}  // namespace brevant

#pragma once

// Helpers of the real-X suite (label x11): the test's own connection to the
// X server, to look at windows as the server has them and to stand in for
// the desktop's parts a bare Xvfb lacks (a compositing manager, a tray, a
// window manager's iconify), and screen grabs of what the server shows.
//
// Every test derives from X11Test, which skips with the reason when there is
// no X server to use (main's QApplication is on the offscreen platform then).

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QTest>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/gui_test.h"

namespace brevant::testing {

// Why the suite cannot run here; empty when an X server answers on DISPLAY.
const std::string& X11SkipReason();

class X11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!X11SkipReason().empty())
      GTEST_SKIP() << X11SkipReason();
  }
};

// What the X server shows in a rectangle of the screen now.
inline QImage ScreenGrab(const QRect& area) {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

inline std::string Describe(const QColor& color) {
  return "(" + std::to_string(color.red()) + "," + std::to_string(color.green()) + "," +
         std::to_string(color.blue()) + ")";
}

// Waits until the screen shows this colour at a point (screen coordinates).
inline bool WaitForScreenColor(const QPoint& at, const QColor& color, int ms = 5000) {
  return QTest::qWaitFor(
      [&] { return Near(ScreenGrab(QRect(at, QSize(1, 1))).pixelColor(0, 0), color); }, ms);
}

// A plain window of one colour, so a screen grab tells what lies under
// another window from that window's own pixels.
class Backdrop : public QWidget {
 public:
  Backdrop(const QRect& area, const QColor& color)
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
    setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, color);
    setPalette(palette);
    setGeometry(area);
  }
  // Shown and painted on the screen.
  bool ShowAndWait() {
    show();
    return QTest::qWaitForWindowExposed(this) &&
           WaitForScreenColor(geometry().center(), palette().color(QPalette::Window));
  }
};

// The test's own connection to the X server (not Qt's).
class XServer {
 public:
  XServer() {
    int screen = 0;
    connection_ = xcb_connect(nullptr, &screen);
    screenNumber_ = screen;
    if (xcb_connection_has_error(connection_) == 0) {
      xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
      for (int i = 0; i < screen && it.rem > 0; ++i)
        xcb_screen_next(&it);
      root_ = it.data->root;
    }
  }
  ~XServer() {
    for (xcb_window_t window : owners_)
      xcb_destroy_window(connection_, window);
    xcb_flush(connection_);
    xcb_disconnect(connection_);
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool Connected() const { return xcb_connection_has_error(connection_) == 0; }
  int ScreenNumber() const { return screenNumber_; }

  xcb_atom_t Atom(const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
  }

  xcb_window_t SelectionOwner(const std::string& selection) {
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, Atom(selection)), nullptr);
    const xcb_window_t owner = reply != nullptr ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
    std::free(reply);
    return owner;
  }

  // Takes a selection with a window of the test's own, as a compositing
  // manager (_NET_WM_CM_S<screen>) or a tray (_NET_SYSTEM_TRAY_S<screen>)
  // announces itself; released when this connection ends. Never takes one
  // that another client holds: false then.
  bool OwnSelection(const std::string& selection) {
    if (SelectionOwner(selection) != XCB_WINDOW_NONE)
      return false;
    const xcb_window_t window = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    owners_.push_back(window);
    xcb_set_selection_owner(connection_, window, Atom(selection), XCB_CURRENT_TIME);
    return SelectionOwner(selection) == window;
  }

  struct WindowState {
    bool exists = false;
    bool viewable = false;  // mapped, and so are its ancestors
    bool mapped = false;
    int depth = 0;
    QRect geometry;  // relative to its parent (the root for a top-level window without a frame)
  };

  WindowState State(xcb_window_t window) {
    WindowState state;
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr);
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    if (attributes != nullptr && geometry != nullptr) {
      state.exists = true;
      state.mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
      state.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      state.depth = geometry->depth;
      state.geometry = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
    }
    std::free(attributes);
    std::free(geometry);
    return state;
  }

  // A text property (WM_NAME, _NET_WM_NAME) of a window.
  std::string Text(xcb_window_t window, const std::string& property) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, Atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr);
    std::string text;
    if (reply != nullptr && reply->format == 8)
      text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                  static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return text;
  }

  // The viewable top-level windows of a process (by _NET_WM_PID).
  std::vector<xcb_window_t> ViewableWindowsOf(pid_t pid) {
    std::vector<xcb_window_t> found;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
    if (tree == nullptr)
      return found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const xcb_atom_t pidAtom = Atom("_NET_WM_PID");
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      xcb_get_property_reply_t* reply = xcb_get_property_reply(
          connection_,
          xcb_get_property(connection_, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
      const bool ours = reply != nullptr && reply->format == 32 &&
                        xcb_get_property_value_length(reply) == 4 &&
                        *static_cast<const std::uint32_t*>(xcb_get_property_value(reply)) ==
                            static_cast<std::uint32_t>(pid);
      std::free(reply);
      if (ours && State(children[i]).viewable)
        found.push_back(children[i]);
    }
    std::free(tree);
    return found;
  }

  // From now on the connection hears what clients ask of the window manager
  // (messages sent to the root window with the structure or substructure
  // masks; the redirect that makes a window manager stays free).
  void ListenToRoot() {
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
  }

  // Whether, since the last call, a client asked the window manager to
  // iconify this window (ICCCM WM_CHANGE_STATE with IconicState).
  bool IconifyAsked(xcb_window_t window) {
    const xcb_atom_t changeState = Atom("WM_CHANGE_STATE");
    bool asked = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
        const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (message->window == window && message->type == changeState && message->format == 32 &&
            message->data.data32[0] == kIconicState)
          asked = true;
      }
      std::free(event);
    }
    return asked;
  }

  // Synthetic input through the XTEST extension, as from the server's own
  // pointer and keyboard; each call returns once the server has taken it.
  bool HasTestExtension() {
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection_, &xcb_test_id);
    return extension != nullptr && extension->present != 0;
  }

  void MovePointer(const QPoint& at) {
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                        static_cast<std::int16_t>(at.x()), static_cast<std::int16_t>(at.y()), 0);
    Sync();
  }

  // The left button pressed and released at a point of the screen.
  void Click(const QPoint& at) {
    MovePointer(at);
    for (std::uint8_t type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE})
      xcb_test_fake_input(connection_, type, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    Sync();
  }

  // Each character's key pressed and released; false, typing nothing, when
  // the keymap has a character only with a modifier (upper case, most
  // punctuation) or not at all.
  bool Type(const std::string& text) {
    std::vector<xcb_keycode_t> keys;
    for (char c : text) {
      const xcb_keycode_t key = KeyFor(static_cast<unsigned char>(c));
      if (key == 0)
        return false;
      keys.push_back(key);
    }
    for (xcb_keycode_t key : keys) {
      for (std::uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE})
        xcb_test_fake_input(connection_, type, key, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    }
    Sync();
    return true;
  }

  // What a window manager does when it iconifies a window: unmaps it and
  // marks it iconic (ICCCM 4.1.4).
  void Iconify(xcb_window_t window) {
    const xcb_atom_t wmState = Atom("WM_STATE");
    const std::uint32_t state[] = {kIconicState, XCB_WINDOW_NONE};
    xcb_unmap_window(connection_, window);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, wmState, wmState, 32, 2, state);
    xcb_flush(connection_);
  }

 private:
  static constexpr std::uint32_t kIconicState = 3;

  // A round trip: everything sent before has been handled.
  void Sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  // The key whose first keysym is this Latin-1 character's; 0 when none is.
  xcb_keycode_t KeyFor(unsigned char c) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        connection_,
        xcb_get_keyboard_mapping(connection_, setup->min_keycode, static_cast<std::uint8_t>(count)),
        nullptr);
    xcb_keycode_t found = 0;
    if (map != nullptr) {
      const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(map);
      for (int i = 0; i < count && found == 0; ++i) {
        if (symbols[i * map->keysyms_per_keycode] == c)
          found = static_cast<xcb_keycode_t>(setup->min_keycode + i);
      }
    }
    std::free(map);
    return found;
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  int screenNumber_ = 0;
  std::vector<xcb_window_t> owners_;
};

inline std::string ScreenSelection(const char* prefix, const XServer& x) {
  return prefix + std::to_string(x.ScreenNumber());
}

}  // namespace brevant::testing

/*
 * Builds the pieces the main window uses for its two delivery pages: the page object for a page
 * id, the delivery services that route a started delivery back through the host, and the
 * keep-delivering check box with a caption that ticks it too.
 */
#include "screens/delivery_pages.h"

#include <QEvent>
#include <QMouseEvent>

#include "controls/picture_button.h"
#include "controls/skin_font.h"
#include "controls/skin_label.h"
#include "screens/anti_theft_dlg.h"
#include "screens/device_customization_dlg.h"
#include "screens/skin_colors.h"
#include "screens/skin_files.h"

namespace brevant {

namespace {

// A click on the caption ticks its box.
class CaptionClick : public QObject {
 public:
  CaptionClick(CTButtonPicture* box, QObject* parent) : QObject(parent), box_(box) {}
  // Returns false so the caption still gets its own release; a left release toggles the box only
  // while the box is enabled.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && box_->isEnabled())
      box_->toggle();
    return false;
  }

 private:
  CTButtonPicture* box_;
};

template <class Page>
DeliveryPageParts Parts(Page* page) {
  // Both members point at one object, seen once as the widget and once as the delivery page; the
  // template does both conversions for either page class.
  return {page, page};
}

}  // namespace

DeliveryPageParts MakeDeliveryPage(PageId page, QWidget* parent, const ScreenServices& services,
                                   PageHost& host) {
  // Any id other than Customization gets the anti-theft page.
  if (page == PageId::Customization)
    return Parts(new CDeviceCustomizationDlg(parent, services, host));
  return Parts(new CAntiTheftProtectionDlg(parent, services, host));
}

DeliveryServices PageDeliveryServices(const ScreenServices& services, PageHost& host, PageId page) {
  DeliveryServices delivery;
  delivery.store = services.store;
  delivery.link = services.link;
  delivery.history = services.history;
  delivery.who = services.who;
  // The host is captured by reference, so it must outlive the returned services; the callback
  // first reports the delivery for this page, then switches to the device list.
  delivery.deliveryStarting = [&host, page] {
    host.DeliveryStarted(page);
    host.ShowPage(PageId::DeviceList);
  };
  return delivery;
}

KeepDeliveringBox MakeKeepDeliveringBox(QWidget* page, const std::filesystem::path& directory) {
  KeepDeliveringBox made;
  made.box = new CTButtonPicture(page);
  made.box->setCheckable(true);
  const QString clear = SkinFile(directory, "unselect.bmp");
  const QString ticked = SkinFile(directory, "select.bmp");
  made.box->SetPicture(clear);
  // The picture follows every toggle, so it shows ticked exactly when the box is checked; the box
  // is the connection's context, so the connection ends with it.
  QObject::connect(
      made.box, &QAbstractButton::toggled, made.box,
      [box = made.box, clear, ticked](bool on) { box->SetPicture(on ? ticked : clear); });
  // Written with the pack's line-break marker; retitling makes it a break.
  made.caption = new CTStaticGdiplus(
      QStringLiteral("Keep delivering to devices\\nas they are plugged in"), page);
  made.caption->SetTextFont(QString::fromLatin1(kSkinFontFace), 13, 400);
  made.caption->SetTextColor(kInk);
  made.caption->SetTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The filter is a child of the caption, so it is deleted with it.
  made.caption->installEventFilter(new CaptionClick(made.box, made.caption));
  return made;
}

}  // namespace brevant

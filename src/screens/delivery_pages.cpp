#include "screens/delivery_pages.h"

#include "screens/anti_theft_dlg.h"
#include "screens/device_customization_dlg.h"

namespace brevant {

namespace {

template <class Page>
DeliveryPageParts Parts(Page* page) {
  return {page, page};
}

}  // namespace

DeliveryPageParts MakeDeliveryPage(PageId page, QWidget* parent, const ScreenServices& services,
                                   PageHost& host) {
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
  delivery.deliveryStarting = [&host, page] {
    host.DeliveryStarted(page);
    host.ShowPage(PageId::DeviceList);
  };
  return delivery;
}

}  // namespace brevant

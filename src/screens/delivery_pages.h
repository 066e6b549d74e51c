#pragma once

#include <filesystem>

#include "screens/page_host.h"
#include "screens/screen_services.h"
#include "workflow/delivery_start.h"

class QWidget;

namespace brevant {

class CTButtonPicture;
class CTStaticGdiplus;

// A delivery page as the main window holds it: the widget, and the page the
// device list hands its targets to (the same object).
struct DeliveryPageParts {
  QWidget* widget = nullptr;
  DeliveryPage* page = nullptr;
};

// Makes page 162 (customization) or 163 (anti-theft), a hidden child of the
// main window. The one place where the window learns which classes they are.
DeliveryPageParts MakeDeliveryPage(PageId page, QWidget* parent, const ScreenServices& services,
                                   PageHost& host);

// What a delivery page hands the workflow: the store and the link, and, once
// a delivery is confirmed and checked, the device list told and shown through
// the host. Both pages tell it this one way.
DeliveryServices PageDeliveryServices(const ScreenServices& services, PageHost& host, PageId page);

// "Keep delivering to devices as they are plugged in" beside a delivery
// page's Apply: a check box drawn with the device list's tick pictures, and
// its caption (two lines in English), which ticks it as well. Apply then
// starts staging instead of a delivery to the target list. The page places
// both and retitles the caption with its other texts.
struct KeepDeliveringBox {
  CTButtonPicture* box = nullptr;
  CTStaticGdiplus* caption = nullptr;
};
KeepDeliveringBox MakeKeepDeliveringBox(QWidget* page, const std::filesystem::path& directory);

}  // namespace brevant

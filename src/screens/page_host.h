#pragma once

#include <string>
#include <vector>

#include "workflow/staging.h"

namespace brevant {

// The main window's four pages, by their dialog ids.
enum class PageId : int {
  Adapter = 160,
  DeviceList = 161,
  Customization = 162,
  AntiTheft = 163,
};

// What a page asks of the window that hosts it.
class PageHost {
 public:
  virtual ~PageHost() = default;
  // Shows one page and hides the others, with that page's background and
  // title buttons.
  virtual void ShowPage(PageId page) = 0;
  // A delivery page (PageId::Customization or PageId::AntiTheft) started a delivery
  // to the target list the device list handed it: the device list locks its
  // buttons and watches those devices.
  virtual void DeliveryStarted(PageId page) = 0;
  // A delivery page's Apply with "Keep delivering to devices as they are
  // plugged in" ticked: staging with these choices, its notes through port
  // while it prepares. True when it runs (the device list shows it); a host
  // without a device list stages nothing.
  virtual bool StartStaging(PageId /*page*/, const StagingOptions& /*options*/,
                            OperatorPort& /*port*/) {
    return false;
  }
};

// A delivery page (customization or anti-theft) as the device list sees it.
// The page itself is a widget of the main window, created once and hidden.
class DeliveryPage {
 public:
  virtual ~DeliveryPage() = default;
  // Replaces the page's target list: the MAC texts of the ticked devices in
  // list order. Called each time the device list shows the page.
  virtual void SetTargetList(const std::vector<std::string>& targets) = 0;
  // The page has just been shown by the device list (the anti-theft page puts
  // the focus in its first field).
  virtual void Entered() {}
};

}  // namespace brevant

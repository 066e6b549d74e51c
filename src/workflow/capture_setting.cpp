/*
 * Turns the capture file named in the settings into a running frame capture on the link. The path
 * is resolved against home, the file is created, and its descriptor goes to link.StartCapture with
 * the byte limit and the lock-code flag. Each failing step goes through one lambda, which logs the
 * reason and returns it as operator text.
 */
#include "workflow/capture_setting.h"

#include "link/frame_capture.h"
#include "records/diag_log.h"

namespace brevant {

std::string StartConfiguredCapture(LinkControl& link, const AppSettings& settings,
                                   const char* home) {
  // A link that cannot be used has its own notice; the file is left alone.
  if (settings.captureFile.empty() || !link.Failure().empty())
    return {};
  // Every refusal is both logged and returned, so the diagnostic log and the operator see the same
  // reason.
  auto refuse = [](const std::string& why) {
    WriteLog("StartConfiguredCapture", 1, __LINE__, "%s", why.c_str());
    return "No capture is written: " + why;
  };
  const std::filesystem::path file = CapturePathFor(settings.captureFile, home);
  if (file.empty()) {
    return refuse("CaptureFile=" + settings.captureFile +
                  " in Setting.ini is neither an absolute path nor one starting with ~/");
  }
  std::string why;
  const int fd = CreateCaptureFile(file, &why);
  if (fd < 0)
    return refuse(why);
  CaptureSettings capture;
  capture.name = file.string();
  // The MiB count is widened before multiplying, so the product is computed in at least 64 bits
  // and not in int.
  capture.limitBytes = static_cast<std::uint64_t>(settings.captureLimitMiB) * kMiB;
  capture.showLockCode = settings.captureLockCode;
  if (!link.StartCapture(fd, capture, &why))
    return refuse(why);
  return {};
}

}  // namespace brevant

/*
 * Builds the AppCore for the desktop application, or refuses to start when the one-copy guard is
 * asked for and cannot be taken.
 */
#include "app/startup.h"

#include "i18n/language.h"

namespace brevant {

std::optional<AppCore> StartAppCore(const std::filesystem::path& executableDirectory,
                                    bool singleCopy, std::string* refusal) {
  std::optional<SingleInstanceGuard> guard;
  if (singleCopy) {
    std::string problem;
    guard = SingleInstanceGuard::Acquire(kSingleInstanceName, &problem);
    if (!guard) {
      // An empty problem means another copy holds the lock, so no refusal text is made. The
      // language pack is loaded early here only so the reason can be translated.
      if (!problem.empty() && refusal != nullptr) {
        InitLanguage(executableDirectory);
        *refusal = Translate("Brevant cannot start:") + " " + problem;
      }
      return std::nullopt;
    }
  }
  InitLanguage(executableDirectory);
  // The guard is moved into the core, so the lock stays held for as long as the caller keeps the
  // AppCore.
  AppCore core{std::move(guard), ReadAppSettings(executableDirectory / "Setting.ini"),
               SkinPaths(executableDirectory)};
  RaiseOpenFileLimit();
  return core;
}

}  // namespace brevant

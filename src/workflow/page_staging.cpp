/*
 * Turns a delivery page's current choices into StagingOptions for a staging run: the window's
 * places and copy policy, plus the page's kind and its files or command.
 */
#include "workflow/page_staging.h"

namespace brevant {

StagingOptions PageStagingOptions(const Places& places, bool keepDeviceCopies) {
  StagingOptions options;
  options.places = places;
  options.keepCopies = keepDeviceCopies;
  return options;
}

// KIND_LOGO keeps only the logo, KIND_CONFIG only the configuration and sheet,
// KIND_LOGO_AND_CONFIG both; nothing is built when the confirmation fails.
std::optional<StagingOptions> CustomizationStaging(CustomizationState& state, OperatorPort& port,
                                                   const CustomizationServices& services) {
  if (!ConfirmCustomization(state, port, services))
    return std::nullopt;
  StagingOptions options = PageStagingOptions(services.places, services.keepDeviceCopies);
  options.kind = state.deliveryMode;
  if (state.deliveryMode != KIND_CONFIG)
    options.logo = state.chosenLogoPath;
  if (state.deliveryMode != KIND_LOGO) {
    options.config = state.chosenConfigPath;
    options.sheet = state.sheetPath;
  }
  return options;
}

StagingOptions AntiTheftStaging(const std::string& command, const Places& places,
                                bool keepDeviceCopies) {
  StagingOptions options = PageStagingOptions(places, keepDeviceCopies);
  options.kind = KIND_COMMAND;
  options.command = command;
  return options;
}

}  // namespace brevant

#pragma once

#include <optional>
#include <string>

#include "app/places.h"
#include "workflow/customization.h"
#include "workflow/staging.h"

namespace brevant {

// What a delivery page starts instead of a one-off delivery when the operator
// keeps delivering to devices as they are plugged in: a staging run with the
// very choices Apply would send, and the window's own pace (a discovery every
// two seconds, no limit on jobs at once, three attempts, no end but Stop).
StagingOptions PageStagingOptions(const Places& places, bool keepDeviceCopies);

// The customization page: Apply's checks and question (ConfirmCustomization),
// then the logo, the configuration or both, tailored from the sheet when one
// was made (its rows with an empty MAC cell are the pool). Nothing, with a
// note, when Apply would have stopped there; the sheet's rows are checked
// when the run prepares.
std::optional<StagingOptions> CustomizationStaging(CustomizationState& state, OperatorPort& port,
                                                   const CustomizationServices& services);

// The anti-theft page: the command Apply decided (DecideAntiTheft).
StagingOptions AntiTheftStaging(const std::string& command, const Places& places,
                                bool keepDeviceCopies);

}  // namespace brevant

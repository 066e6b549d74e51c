#pragma once

#include <string>

#include "app/settings.h"
#include "link/link_control.h"

namespace brevant {

// Starts the capture that Setting.ini's [Diagnostics] asks for on the link
// (the window's: the engine writes it); home resolves "~/". Empty when none
// is asked for or it runs; otherwise what went wrong, for the operator
// (untranslated), also written to the diagnostic log.
std::string StartConfiguredCapture(LinkControl& link, const AppSettings& settings,
                                   const char* home);

}  // namespace brevant

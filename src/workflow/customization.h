#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/places.h"
#include "link/delivery.h"
#include "workflow/customization_state.h"
#include "workflow/delivery_start.h"
#include "workflow/operator_port.h"

namespace brevant {

class CSqlManagement;

// Where the customization page's logic reaches beyond the page.
struct CustomizationServices {
  // The store, the link, and how the window learns that a delivery starts.
  DeliveryServices delivery;
  // Where the operator's own ModifyExcel/, ModifyXml/ and ModifyJson/ are.
  Places places;
  // The per-device copies stay after their jobs have them open (the setting
  // [Files] KeepDeviceCopies=1); by default each goes at once.
  bool keepDeviceCopies = false;
};

// The most logo a device shows; a larger picture is cropped first.
inline constexpr int kLogoWidth = 229;
inline constexpr int kLogoHeight = 51;
bool LogoNeedsCropping(int width, int height);

// Where a cropped logo goes, relative to the operator's personal folder:
// "ModifyPicture/logo-14-05-09.final.png" for logo.final.png cropped at
// 14:05:09 (the name up to its first ".", the time, then the rest of the name;
// a name without "." keeps it all after the time). Empty when that text would
// be longer than kCroppedLogoNameMax UTF-16 code units.
inline constexpr std::size_t kCroppedLogoNameMax = 255;
std::string CroppedLogoName(const std::string& sourceFileName, const std::tm& localTime);

// The file lines show six blanks and the file name; an empty line means no file.
void SetTargetList(CustomizationState& state, const std::vector<std::string>& targets);
void SetLogo(CustomizationState& state, const std::filesystem::path& logo);
void DeleteLogo(CustomizationState& state);
void SetConfiguration(CustomizationState& state, const std::filesystem::path& configuration);
// Also forgets the sheet: the file then goes to every device unchanged.
void DeleteConfiguration(CustomizationState& state);

// ".xml" or ".json" from the configuration line's last ".", lower case; empty otherwise.
std::string ConfigurationKind(const CustomizationState& state);

// "Edit" on the configuration line: reads the chosen file's tailorable fields,
// writes the per-device sheet and lets the operator fill it in. True when the
// sheet was made and edited.
bool EditConfiguration(CustomizationState& state, OperatorPort& port,
                       const CustomizationServices& services);

struct ApplyOutcome {
  bool started = false;  // confirmed and checked; the devices were prepared
  int jobs = 0;          // delivery jobs started
};

// The sheet steps of Edit and Apply, each with its note when it fails.
// Lets the operator edit state.sheetPath; "Open excel fail!" when no editor
// starts. True when the edit is over, or the front end has no editor and told
// the operator where the sheet is.
bool OpenDeviceSheet(const CustomizationState& state, OperatorPort& port);
// Tests the rows in order; the first failure's message goes to a note.
bool ValidateSheetRows(const std::vector<DeviceFieldRecord>& rows, OperatorPort& port);
// Replaces state.sheetRows with one row per target in target order; a note
// naming the first target without a row, or with two.
bool OrderSheetRowsByTarget(CustomizationState& state, OperatorPort& port);

// What Apply checks and asks before anything else, also when it starts
// staging: a file chosen (the delivery mode follows the lines), a
// configuration that is .xml or .json, the store and the link ready, then the
// operator's confirmation. False, with a note, when it goes no further.
bool ConfirmCustomization(CustomizationState& state, OperatorPort& port,
                          const CustomizationServices& services);

// "Apply": the delivery mode and its confirmation, the sheet read, matched to
// the targets and checked (the sheet opens again when a target has no row or
// two, or a row breaks a rule), then the
// delivery starts through StartDelivery: each device's own copy of the
// configuration is written as its turn comes. Without an open store or a
// listening link it says so before asking anything, and changes nothing.
ApplyOutcome ApplyCustomization(CustomizationState& state, OperatorPort& port,
                                const CustomizationServices& services);

}  // namespace brevant

/*
 * Drives the customization page over one CustomizationState: the chosen logo and configuration,
 * the target list, and the per-device sheet. EditConfiguration reads the chosen XML or JSON as a
 * template, writes a sheet for the targets into the operator's private folder and opens it for
 * editing. ApplyCustomization confirms, reads the sheet back, orders its rows by target MAC,
 * checks them, and then starts delivery. The delivery callback writes each device's configuration
 * file as its job needs it. Tailoring depends only on sheetPath being set, so DeleteConfiguration
 * drops back to plain copies.
 */
#include "workflow/customization.h"

#include <cstdio>

#include "i18n/language.h"
#include "records/diag_log.h"
#include "records/status_store.h"
#include "tailoring/device_sheet.h"
#include "tailoring/field_rules.h"
#include "tailoring/json_config.h"
#include "tailoring/xml_config.h"
#include "text/text.h"

namespace brevant {

namespace {

// Indents the file-name lines the page shows for the chosen logo and configuration.
constexpr const char* kLinePrefix = "      ";

void Tell(OperatorPort& port, const std::string& text) {
  port.Note(Translate("Note"), Translate(text), false);
}

bool Ask(OperatorPort& port, const std::string& text) {
  return port.Note(Translate("Note"), Translate(text), true);
}

std::string LineFor(const std::filesystem::path& file) {
  return kLinePrefix + file.filename().string();
}

// The device's configuration file, rewritten from its row while a sheet is in
// use, in the operator's own folder; its path becomes state.perDeviceConfigPath.
bool WriteDeviceConfiguration(CustomizationState& state, const std::string& kind,
                              const DeviceFieldRecord& row, const std::string& mac,
                              OperatorPort& port, const Places& places) {
  // The tailored flag follows sheetPath alone, so after DeleteConfiguration cleared it every
  // device gets a plain copy of the chosen file.
  const DeviceFileSource source{state.chosenConfigPath, !state.sheetPath.empty(),
                                state.templateFields.dualBand};
  std::string why;
  // Any kind other than ".json" takes the XML folder and writer; ConfirmCustomization has refused
  // other extensions before a callback runs.
  const auto folder = places.PrivateFolder(kind == ".json" ? "ModifyJson" : "ModifyXml", &why);
  if (!folder) {
    port.Note(Translate("Note"), Translate("Failed to copy the configuration file!") + "\n" + why,
              false);
    return false;
  }
  std::string note;
  const bool written =
      kind == ".json"
          ? WriteDeviceJson(source, row, mac, *folder, &state.perDeviceConfigPath, &note)
          : WriteDeviceXml(source, row, mac, *folder, &state.perDeviceConfigPath, &note);
  if (!written)
    port.Note(Translate("Note"), note, false);
  return written;
}

// The sheet opens again after its rows failed, so the operator mends them.
void ReopenSheet(const CustomizationState& state, OperatorPort& port) {
  if (!OpenDeviceSheet(state, port))
    Tell(port, "Unable to open excel file!");
}

}  // namespace

bool LogoNeedsCropping(int width, int height) {
  return width > kLogoWidth || height > kLogoHeight;
}

std::string CroppedLogoName(const std::string& sourceFileName, const std::tm& localTime) {
  const auto dot = sourceFileName.find('.');
  // The split is at the first dot. Example: "logo.png" at 09:05:07 gives
  // "ModifyPicture/logo-09-05-07.png". For "a.b.png" the time goes after "a". With no dot, the
  // time comes first.
  const std::string base = dot == std::string::npos ? std::string() : sourceFileName.substr(0, dot);
  const std::string rest = dot == std::string::npos ? sourceFileName : sourceFileName.substr(dot);
  char time[16];
  std::snprintf(time, sizeof time, "-%02d-%02d-%02d", localTime.tm_hour, localTime.tm_min,
                localTime.tm_sec);
  std::string name = "ModifyPicture/" + base + time + rest;
  // The UTF-16 length is checked against the limit, so a multi-byte name is measured in units and
  // not bytes.
  if (Utf8ToUtf16(name).size() > kCroppedLogoNameMax)
    return {};
  return name;
}

void SetTargetList(CustomizationState& state, const std::vector<std::string>& targets) {
  state.targetList = targets;
}

void SetLogo(CustomizationState& state, const std::filesystem::path& logo) {
  state.chosenLogoPath = logo;
  state.logoLine = LineFor(logo);
}

void DeleteLogo(CustomizationState& state) {
  // Only the line is cleared; whether a logo is sent is decided by logoLine being non-empty, so
  // the stale chosenLogoPath is ignored.
  state.logoLine.clear();
}

void SetConfiguration(CustomizationState& state, const std::filesystem::path& configuration) {
  state.chosenConfigPath = configuration;
  state.configLine = LineFor(configuration);
}

void DeleteConfiguration(CustomizationState& state) {
  state.configLine.clear();
  // The sheet belongs to the removed file; clearing it stops a later apply from tailoring another
  // file with its rows.
  state.sheetPath.clear();
}

std::string ConfigurationKind(const CustomizationState& state) {
  const auto dot = state.configLine.rfind('.');
  if (dot == std::string::npos)
    return {};
  // The extension is taken from the last dot and compared case-insensitively: "Cfg.XML" gives
  // ".xml".
  const std::string extension = AsciiLower(state.configLine.substr(dot));
  return extension == ".xml" || extension == ".json" ? extension : std::string();
}

bool EditConfiguration(CustomizationState& state, OperatorPort& port,
                       const CustomizationServices& services) {
  if (state.configLine.empty()) {
    Tell(port, "Please select the xml or json file");
    return false;
  }
  const std::string kind = ConfigurationKind(state);
  if (kind.empty()) {
    Tell(port, "Modify file is not .xml or .json file!");
    return false;
  }
  if (!Ask(port, "Are you sure you want to modify configration?"))
    return false;

  // Reset first, so a failed read leaves no fields from an earlier file.
  state.templateFields = DeviceFieldRecord{};
  if (kind == ".xml") {
    if (!ReadXmlTemplate(state.chosenConfigPath, state.templateFields)) {
      Tell(port, "Failed to read the XML file.");
      return false;
    }
  } else {
    std::string error;
    if (!ReadJsonTemplate(state.chosenConfigPath, state.templateFields, error)) {
      Tell(port, error);
      return false;
    }
  }

  const DeviceLookup lookup = [&](const std::string& mac, ap_info_stu& row) {
    // Without a store the lookup finds no device.
    return services.delivery.store != nullptr && services.delivery.store->GetDevice(mac, row);
  };
  // The page names the new sheet before anything can fail. It holds every
  // target's secrets: it goes to the operator's own folder.
  state.sheetPath = DeviceSheetPath(services.places.personal / "ModifyExcel");
  std::string note;
  // The folder is made first; the note shown is from whichever step failed.
  if (!services.places.PrivateFolder("ModifyExcel", &note) ||
      !CreateDeviceSheet(state.sheetPath, state.targetList, state.templateFields, lookup, &note)) {
    port.Note(Translate("Note"), note, false);
    Tell(port, "Create excel fields Info error!");
    return false;
  }
  if (!OpenDeviceSheet(state, port)) {
    Tell(port, "Unable to open excel file!");
    return false;
  }
  return true;
}

bool OpenDeviceSheet(const CustomizationState& state, OperatorPort& port) {
  switch (port.EditSheet(state.sheetPath)) {
    // A missing editor still counts as success. NotWaited leaves the switch and returns false
    // without a note.
    case OperatorPort::SheetEdit::Edited:
    case OperatorPort::SheetEdit::NoEditor:
      return true;
    case OperatorPort::SheetEdit::StartFailed:
      Tell(port, "Open excel fail!");
      return false;
    case OperatorPort::SheetEdit::NotWaited:
      break;
  }
  return false;
}

bool ValidateSheetRows(const std::vector<DeviceFieldRecord>& rows, OperatorPort& port) {
  for (const DeviceFieldRecord& row : rows) {
    // Stops at the first failing row, so one note is shown per apply.
    if (auto message = FirstRuleFailure(row)) {
      port.Note(Translate("Note"), *message, false);
      return false;
    }
  }
  return true;
}

bool OrderSheetRowsByTarget(CustomizationState& state, OperatorPort& port) {
  SheetRowMatch match = MatchSheetRows(state.targetList, state.sheetRows);
  if (match.outcome != SheetRowMatch::Matched) {
    port.Note(Translate("Note"), SheetRowMatchNote(match), false);
    return false;
  }
  // On success the rows stand in target order, so configFor's index i is target i's row.
  state.sheetRows = std::move(match.rows);
  return true;
}

bool ConfirmCustomization(CustomizationState& state, OperatorPort& port,
                          const CustomizationServices& services) {
  const bool logo = !state.logoLine.empty();
  const bool config = !state.configLine.empty();
  if (!logo && !config) {
    Tell(port, "Please select a logo image or a configuration file!");
    return false;
  }
  // Both lines set give logo and configuration; otherwise the kind is whichever one is set.
  state.deliveryMode = logo && config ? KIND_LOGO_AND_CONFIG : config ? KIND_CONFIG : KIND_LOGO;
  // Any other file would go out as whatever a previous apply left behind.
  if (config && ConfigurationKind(state).empty()) {
    Tell(port, "Modify file is not .xml or .json file!");
    return false;
  }
  // Without the store (it could not be opened) or a listening link nothing
  // can be marked or sent: said before the operator is asked anything.
  if (const std::string why = CheckDeliveryLink(services.delivery); !why.empty()) {
    Tell(port, why);
    return false;
  }
  const char* question = state.deliveryMode == KIND_LOGO_AND_CONFIG
                             ? "Are you sure you want to submit logo and configration?"
                         : state.deliveryMode == KIND_CONFIG
                             ? "Are you sure you want to submit configration?"
                             : "Are you sure you want to submit logo?";
  return Ask(port, question);
}

ApplyOutcome ApplyCustomization(CustomizationState& state, OperatorPort& port,
                                const CustomizationServices& services) {
  ApplyOutcome outcome;
  if (!ConfirmCustomization(state, port, services))
    return outcome;
  // Empty for a logo-only delivery, which writes no configuration file.
  const std::string kind = state.configLine.empty() ? std::string() : ConfigurationKind(state);

  // Tailoring needs both a configuration to send and a sheet from EditConfiguration.
  const bool tailored = state.deliveryMode != KIND_LOGO && !state.sheetPath.empty();
  if (tailored) {
    std::string why;
    // Read afresh at apply, so edits the operator saved since the sheet opened are used.
    if (!ReadDeviceSheet(state.sheetPath, state.templateFields, state.sheetRows, &why)) {
      port.Note(Translate("Note"),
                Translate("Obtaining excel format information is incorrect!") +
                    (why.empty() ? std::string() : "\n" + why),
                false);
      return outcome;
    }
    // Rows go to devices by their MAC cell, never by position: a sorted sheet
    // must not give one device another's account.
    if (!OrderSheetRowsByTarget(state, port) || !ValidateSheetRows(state.sheetRows, port)) {
      // The sheet opens again for mending, and no job starts.
      ReopenSheet(state, port);
      return outcome;
    }
  }

  DeliveryRequest request;
  request.kind = state.deliveryMode;
  request.targets = state.targetList;
  request.logo = state.chosenLogoPath;
  request.configFor = [&](std::size_t i,
                          const std::string& mac) -> std::optional<DeviceConfiguration> {
    const DeviceFieldRecord row =
        tailored && i < state.sheetRows.size() ? state.sheetRows[i] : DeviceFieldRecord{};
    // perDeviceConfigPath is overwritten for each device, so it is read here right after its own
    // write.
    if (!WriteDeviceConfiguration(state, kind, row, mac, port, services.places))
      return std::nullopt;
    // The copy is this job's alone; the chosen file itself (picked from the
    // folder of copies) is the operator's and stays.
    std::error_code error;
    const bool copy =
        !std::filesystem::equivalent(state.chosenConfigPath, state.perDeviceConfigPath, error);
    return DeviceConfiguration{state.perDeviceConfigPath, copy && !services.keepDeviceCopies};
  };
  const std::optional<int> jobs = StartDelivery(request, port, services.delivery);
  // started shows whether StartDelivery returned a count; jobs is 0 when it did not.
  outcome.started = jobs.has_value();
  outcome.jobs = jobs.value_or(0);
  return outcome;
}

}  // namespace brevant

#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brevant {

// Where the tool's files live, and who may read them.
//
// A bundle (build/bundle, a copy of it) keeps everything beside its programs;
// it is one user's, so what it writes there is private (files 0600, folders
// 0700). An installed copy is told so by its Layout.ini, which the
// installation puts beside the programs (root's folder, so no operator can
// make one): what the operators share (the result logs, the anti-theft
// templates) then lives in the station's state folder that Layout.ini names,
// and every operator's secrets (per-device copies, sheets, cropped logos) in
// a folder of their own, $XDG_STATE_HOME/brevant (by default
// ~/.local/state/brevant).
struct Places {
  bool installed = false;
  std::filesystem::path programs;  // Skin/, Languages/, Setting.ini: read only
  std::filesystem::path shared;    // Log/, IniTemplate/, History/, .brevant.lock
  std::filesystem::path personal;  // ModifyExcel/, ModifyXml/, ModifyJson/, ModifyPicture/

  // Everything in one folder, as the bundle (and a test) has it.
  static Places Bundle(const std::filesystem::path& folder);

  // IniTemplate/Config.ini of the shared folder.
  std::filesystem::path TemplateFile() const;
  // The station's history of deliveries, which every program and operator of
  // the station writes: History/history.db of an installed copy's shared
  // folder, history.db of a bundle's.
  std::filesystem::path HistoryFile() const;

  // The operator's folder `name` ("ModifyXml") under the personal folder:
  // made 0700 when missing, and the personal folder with it. Nothing, and
  // the reason, when it is not a folder of this user's own (a link, another
  // user's); one of the user's own that is open to others is closed (0700).
  std::optional<std::filesystem::path> PrivateFolder(std::string_view name,
                                                     std::string* why = nullptr) const;
};

// The name of the file that marks an installed copy.
inline constexpr char kLayoutFileName[] = "Layout.ini";

// The places of a copy whose programs are in `programs`: from its Layout.ini
// when it has one; a bundle otherwise. stateHome and home are
// $XDG_STATE_HOME and $HOME (null when unset); without HOME the user's home
// comes from the password database.
Places PlacesFor(const std::filesystem::path& programs, const char* stateHome, const char* home,
                 uid_t user);

// The places of the running program, computed once.
const Places& ProgramPlaces();

}  // namespace brevant

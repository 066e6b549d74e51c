#include "app/places.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "app/exe_dir.h"
#include "files/files.h"
#include "ini/profile.h"

namespace brevant {

namespace {

// The user's home: $HOME when it is an absolute path, else the password
// database's (the link engine starts with an empty environment).
std::filesystem::path HomeOf(const char* home, uid_t user) {
  if (home != nullptr && home[0] == '/')
    return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

}  // namespace

Places Places::Bundle(const std::filesystem::path& folder) {
  Places places;
  places.programs = places.shared = places.personal = folder;
  return places;
}

std::filesystem::path Places::TemplateFile() const {
  return shared / "IniTemplate" / "Config.ini";
}

std::filesystem::path Places::HistoryFile() const {
  // The installation's own folder, where it made the file and its journal
  // for the group: no operator can replace them there.
  return installed ? shared / "History" / "history.db" : shared / "history.db";
}

std::optional<std::filesystem::path> Places::PrivateFolder(std::string_view name,
                                                           std::string* why) const {
  if (personal.empty()) {
    if (why != nullptr)
      *why = "no folder of your own for Brevant's files (HOME is not set)";
    return std::nullopt;
  }
  const std::filesystem::path folder = personal / std::string(name);
  // The bundle's folder is the bundle's; the installed one is made here.
  if (installed && !MakePrivateFolder(personal, why, {.makeParents = true, .closeToOthers = true}))
    return std::nullopt;
  if (!MakePrivateFolder(folder, why, {.closeToOthers = true}))
    return std::nullopt;
  return folder;
}

Places PlacesFor(const std::filesystem::path& programs, const char* stateHome, const char* home,
                 uid_t user) {
  const ProfileFile layout = ProfileFile::Load(programs / kLayoutFileName);
  const std::string sharedFolder = layout.GetString("Layout", "SharedFolder", "", 4096);
  if (sharedFolder.empty() || sharedFolder[0] != '/')
    return Places::Bundle(programs);
  Places places;
  places.installed = true;
  places.programs = programs;
  places.shared = sharedFolder;
  // The XDG rule: a relative XDG_STATE_HOME is none.
  if (stateHome != nullptr && stateHome[0] == '/') {
    places.personal = std::filesystem::path(stateHome) / "brevant";
  } else if (const auto userHome = HomeOf(home, user); !userHome.empty()) {
    places.personal = userHome / ".local" / "state" / "brevant";
  }
  return places;
}

const Places& ProgramPlaces() {
  static const Places places = PlacesFor(ExecutableDirectory(), std::getenv("XDG_STATE_HOME"),
                                         std::getenv("HOME"), ::geteuid());
  return places;
}

}  // namespace brevant

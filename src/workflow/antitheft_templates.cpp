#include "workflow/antitheft_templates.h"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "i18n/language.h"
#include "text/text.h"

namespace brevant {

namespace {

void NoteWriteFailure(OperatorPort& port, const std::filesystem::path& file,
                      const std::string& why) {
  port.Note(Translate("Note"),
            Translate("The template file could not be written: ") + file.string() +
                (why.empty() ? std::string() : "\n" + why),
            false);
}

// The pack translates the pattern; the name goes in afterwards, as typed.
std::string FillName(std::string pattern, const std::string& name) {
  const auto at = pattern.find("%s");
  if (at != std::string::npos)
    pattern.replace(at, 2, name);
  return pattern;
}

}  // namespace

std::optional<TemplateFileLock> TemplateFileLock::Take(const std::filesystem::path& file,
                                                       std::string* why,
                                                       std::chrono::milliseconds wait) {
  // The folder itself is locked, not a file in it: in an installed copy it is
  // root's (so no operator can put another in its place) and holds nothing
  // a member could plant to take the lock from the others.
  auto folder = Folder::Open(file.parent_path(), why);
  if (!folder)
    return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(folder->fd(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      if (why != nullptr)
        *why = folder->path().string() + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      if (why != nullptr)
        *why = folder->path().string() + ": another program is saving templates there";
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return TemplateFileLock(std::move(*folder));
}

std::filesystem::path TemplateFilePath(const std::filesystem::path& sharedFolder) {
  return sharedFolder / "IniTemplate" / "Config.ini";
}

bool SaveTemplate(const std::filesystem::path& file, const std::string& name,
                  const TemplateValues& page, OperatorPort& port, bool* clearName) {
  if (clearName != nullptr)
    *clearName = false;
  // Read, changed and written under the lock every saver takes: two operators
  // saving at once both keep their template.
  std::string why;
  const auto lock = TemplateFileLock::Take(file, &why);
  if (!lock) {
    NoteWriteFailure(port, file, why);
    return false;
  }
  CIniDocument document;
  if (!document.Load(file.string())) {
    port.Note(Translate("Note"), Translate(document.LastErrorText()), false);
    return false;
  }
  if (name.empty()) {
    port.Note(Translate("Note"), Translate("Please enter the Template Name!"), false);
    return false;
  }
  // The name becomes a section line and the values lines of the file: a line
  // break would move keys into another template or make a duplicate section
  // that blocks every later load.
  if (HasControlCharacter(name) || name.find_first_of("[]") != std::string::npos) {
    port.Note(Translate("Note"),
              Translate("The Template Name cannot contain control characters (such as line "
                        "breaks or tabs) or the characters [ and ]!"),
              false);
    return false;
  }
  if (page.switchOn) {
    const std::pair<const char*, const std::string*> values[] = {
        {"The AC Name of a template cannot contain control characters (such as line breaks or "
         "tabs)!",
         &page.acName},
        {"The Primary DNS of a template cannot contain control characters (such as line breaks "
         "or tabs)!",
         &page.primaryDns},
        {"The Secondary DNS of a template cannot contain control characters (such as line "
         "breaks or tabs)!",
         &page.secondaryDns},
    };
    for (const auto& [message, value] : values) {
      if (HasControlCharacter(*value)) {
        port.Note(Translate("Note"), Translate(message), false);
        return false;
      }
    }
  }
  if (document.FindSection(name)) {
    port.Note(Translate("Note"),
              FillName(Translate("The name %s has already exists.Please re-enter!"), name), false);
    if (clearName != nullptr)
      *clearName = true;
    return false;
  }
  document.SetValue(name, "SwitchOn", page.switchOn ? "1" : "0");
  document.SetValue(name, "ACName", page.switchOn ? page.acName : "");
  document.SetValue(name, "PrimaryDns", page.switchOn ? page.primaryDns : "");
  document.SetValue(name, "SecondaryDns", page.switchOn ? page.secondaryDns : "");
  if (!document.Save(file.string(), &why)) {
    NoteWriteFailure(port, file, why);
    return false;
  }
  return true;
}

TemplateList::TemplateList(std::filesystem::path file, OperatorPort& port)
    : file_(std::move(file)), port_(port) {
  if (!document_.Load(file_.string())) {
    port_.Note(Translate("Note"), Translate(document_.LastErrorText()), false);
    return;
  }
  names_ = document_.GetSectionNames();
}

TemplateValues TemplateList::Load(const std::string& selected) const {
  TemplateValues values;
  values.switchOn = document_.GetValue(selected, "SwitchOn", "") == "1";
  values.acName = document_.GetValue(selected, "ACName", "");
  values.primaryDns = document_.GetValue(selected, "PrimaryDns", "");
  values.secondaryDns = document_.GetValue(selected, "SecondaryDns", "");
  return values;
}

bool TemplateList::Delete(const std::string& selected) {
  const std::string name = TrimWhite(selected);
  const auto entry = std::find(names_.begin(), names_.end(), selected);
  if (entry != names_.end())
    names_.erase(entry);
  // The file as it is now, not as the list read it: a template another
  // operator saved meanwhile stays.
  std::string why;
  const auto lock = TemplateFileLock::Take(file_, &why);
  CIniDocument current;
  if (!lock || !current.Load(file_.string())) {
    NoteWriteFailure(port_, file_, lock ? current.LastErrorText() : why);
    return false;
  }
  current.RemoveSection(name);
  document_.RemoveSection(name);
  if (!current.Save(file_.string(), &why)) {
    NoteWriteFailure(port_, file_, why);
    return false;
  }
  return true;
}

}  // namespace brevant

#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/files.h"
#include "ini/ini_document.h"
#include "workflow/operator_port.h"

namespace brevant {

// The network entries of the anti-theft page that a template keeps (never the
// lock code).
struct TemplateValues {
  bool switchOn = false;
  std::string acName;
  std::string primaryDns;  // as displayed: may be the placeholder text
  std::string secondaryDns;
};

// IniTemplate/Config.ini of the shared folder (an installed copy's state
// folder, a bundle's own).
std::filesystem::path TemplateFilePath(const std::filesystem::path& sharedFolder);

// Held while a program reads, changes and writes the template file: an
// exclusive lock on its folder, which the window and brevant-cli of every
// operator take, so no save undoes another's.
class TemplateFileLock {
 public:
  // Waits up to `wait` while another holds it; nothing, with *why, then or
  // when the folder cannot be opened (never through a link).
  static std::optional<TemplateFileLock> Take(
      const std::filesystem::path& file, std::string* why,
      std::chrono::milliseconds wait = std::chrono::seconds(5));

 private:
  explicit TemplateFileLock(Folder folder) : folder_(std::move(folder)) {}
  Folder folder_;  // the lock goes with its descriptor
};

// The save dialog's "Save": under the lock, the file is read afresh, the
// template added and the file replaced whole (never partly written: a full
// disk leaves it as it was). False when nothing was saved: the note has been
// shown, and *clearName says whether the name field is to be emptied.
bool SaveTemplate(const std::filesystem::path& file, const std::string& name,
                  const TemplateValues& page, OperatorPort& port, bool* clearName = nullptr);

// The load dialog: the file is read when it opens; Load and Delete work on
// what was read.
class TemplateList {
 public:
  // Reads the file; a note with the reason when it cannot be read (the list is
  // then empty).
  TemplateList(std::filesystem::path file, OperatorPort& port);

  // Section names in byte order.
  const std::vector<std::string>& Names() const { return names_; }
  // The values of a template; an unknown or empty name gives empty values and
  // the switch off.
  TemplateValues Load(const std::string& selected) const;
  // Removes the template named by the trimmed selection from the file as it
  // is now (read afresh under the lock, so templates saved since the list was
  // read stay) and writes it whole; a note when the file could not be
  // written. The entry leaves the list either way (a name with outer blanks
  // stays in the file, as it is looked up trimmed).
  bool Delete(const std::string& selected);

 private:
  std::filesystem::path file_;
  OperatorPort& port_;
  CIniDocument document_;
  std::vector<std::string> names_;
};

}  // namespace brevant

/*
 * Finds the running program's folder and chooses where per-run scratch files and the user's
 * private runtime folder go. ExecutableDirectory reads /proc/self/exe once into a function-local
 * static, and ExecutableDirectoryText adds the trailing slash that callers append names to.
 * ScratchDirectoryFor holds the whole choice with its inputs passed in. ScratchDirectory and
 * PrivateRuntimeDirectory only feed it the environment, the effective user id and /tmp.
 */
#include "app/exe_dir.h"

#include "app/places.h"
#include "files/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace brevant {

// Keeps everything up to and including the last slash, so "/opt/b/brevant-cli" gives "/opt/b/"; a
// bare name with no slash gives "./".
std::string DirectoryOfExecutable(const std::string& executablePath) {
  const auto slash = executablePath.rfind('/');
  if (slash == std::string::npos)
    return "./";
  return executablePath.substr(0, slash + 1);
}

const std::filesystem::path& ExecutableDirectory() {
  static const std::filesystem::path directory = [] {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    // When the link cannot be read, the current directory is used instead.
    if (error)
      return std::filesystem::current_path(error);
    return std::filesystem::path(DirectoryOfExecutable(exe.string()));
  }();
  return directory;
}

std::string ExecutableDirectoryText() {
  std::string text = ExecutableDirectory().string();
  // The read_symlink branch already ends in '/', but a current_path fallback does not.
  if (text.empty() || text.back() != '/')
    text += '/';
  return text;
}

std::optional<std::filesystem::path> ScratchDirectoryFor(
    const std::filesystem::path& executableDirectory, bool besideProgram,
    const char* runtimeDirectory, unsigned user, const std::filesystem::path& sharedTemp,
    std::string* why) {
  if (besideProgram)
    return executableDirectory;
  // A relative runtime folder is not one (the XDG rule). /tmp is shared, so
  // the folder there is only used once it is shown to be this user's alone.
  std::vector<std::filesystem::path> candidates;
  if (runtimeDirectory != nullptr && runtimeDirectory[0] == '/')
    candidates.push_back(std::filesystem::path(runtimeDirectory) / "brevant");
  candidates.push_back(sharedTemp / ("brevant-" + std::to_string(user)));
  std::string reasons;
  for (const auto& folder : candidates) {
    std::string fault;
    // Candidates are tried in order, runtime folder first, and the first one that can be made this
    // user's alone wins.
    if (MakePrivateFolder(folder, &fault, {.owner = user}))
      return folder;
    // Every candidate's failure is kept, joined by "; ", so *why explains both when neither folder
    // works.
    reasons += (reasons.empty() ? "" : "; ") + fault;
  }
  if (why != nullptr)
    *why = reasons;
  return std::nullopt;
}

std::optional<std::filesystem::path> ScratchDirectory(std::string* why) {
  const auto& folder = ExecutableDirectory();
  // An installed copy's folder is the programs' alone, even for root.
  const bool besideProgram =
      !ProgramPlaces().installed && ::access(folder.c_str(), W_OK | X_OK) == 0;
  return ScratchDirectoryFor(folder, besideProgram, std::getenv("XDG_RUNTIME_DIR"), ::geteuid(),
                             "/tmp", why);
}

std::optional<std::filesystem::path> PrivateRuntimeDirectory(std::string* why) {
  // The empty executable folder is never returned, because besideProgram is false.
  return ScratchDirectoryFor({}, false, std::getenv("XDG_RUNTIME_DIR"), ::geteuid(), "/tmp", why);
}

}  // namespace brevant

#include "link/result_log.h"

#include <cstdio>
#include <optional>

#include "files/files.h"
#include "records/diag_log.h"

namespace brevant {

std::string_view ResultTypeText(unsigned category) {
  switch (category) {
    case 1:
      return "PARA_DATA";
    case 2:
      return "LOG_DATA";
    case 3:
      return "JSON_CMD_DATA";
    default:
      return {};
  }
}

ResultLog::ResultLog(std::filesystem::path baseDirectory, Clock clock)
    : base_(std::move(baseDirectory)), clock_(std::move(clock)) {}

bool ResultLog::AppendRecord(const std::filesystem::path& file, std::string_view text,
                             std::string* error) {
  if (text.empty())
    return true;
  const auto folder = Folder::Open(file.has_parent_path() ? file.parent_path() : ".", error, true);
  return folder && AppendToFile(*folder, file.filename().string(), std::string(text) + "\r\n", {},
                                SharedFileMode(*folder), error);
}

void ResultLog::WriteResult(std::string_view type, std::string_view deviceMac, bool success) {
  const std::time_t now = clock_ ? clock_() : std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[48];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  char time[96];
  std::snprintf(time, sizeof time, "%s %02d:%02d:%02d", date, local.tm_hour, local.tm_min,
                local.tm_sec);
  const char* name = success ? "Success.txt" : "Fail.txt";
  const std::string line = std::string(deviceMac) + "\t" + std::string(type) + "\t" + time + "\n";

  std::lock_guard lock(mutex_);
  std::string error;
  // Log/ and the day's folder are entered without following a link: another
  // operator may have put one there. A day's folder takes the mode of Log/
  // (in an installed copy the group's, with the sticky bit, so nobody
  // replaces another's file), and its files Log/'s read and write bits.
  std::optional<Folder> day;
  // The base is the program's own folder: made when missing, as the day's
  // folder always was, with every folder above it.
  std::error_code made;
  std::filesystem::create_directories(base_, made);
  if (const auto base = Folder::Open(base_, &error, true)) {
    if (const auto logs = base->Child("Log", 0700, &error))
      day = logs->Child(date, logs->mode(), &error);
  }
  // A new file starts with the header; each record ends with CR LF.
  const bool ok = day && AppendToFile(*day, name, line + "\r\n", std::string(kHeader) + "\r\n",
                                      SharedFileMode(*day), &error);
  if (!ok) {
    const std::string file = (base_ / "Log" / date / name).string();
    WriteLog("ResultLog::WriteResult", 1, __LINE__, "result log line lost (%s): %s %s %s: %s",
             file.c_str(), std::string(deviceMac).c_str(), std::string(type).c_str(),
             success ? "success" : "fail", error.c_str());
  }
}

}  // namespace brevant

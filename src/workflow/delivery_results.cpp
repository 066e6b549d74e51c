/*
 * Turns the store's per-device status codes into result rows for a list of target MACs and writes
 * them out as CSV. ReadDeviceResults reads every stored device in one query, indexes the rows by
 * lower-cased MAC, then builds one row per target with its three codes and the verdict and advice
 * that CSqlManagement derives from them. ResultsCsvText renders the rows, using CsvField for each
 * text field. WriteCsvFile checks the destination and hands the text to WriteFileAtomically. The
 * store overload of ExportResultsCsv chains all three.
 */
#include "workflow/delivery_results.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <unordered_map>

#include "files/files.h"
#include "text/text.h"

namespace brevant {

namespace {

// Sets *error only when the caller passed one, and always returns false so a check can return it
// directly.
bool Failure(std::string* error, std::string message) {
  if (error != nullptr)
    *error = std::move(message);
  return false;
}

}  // namespace

std::vector<DeviceResultRow> ReadDeviceResults(CSqlManagement& store,
                                               const std::vector<std::string>& targets) {
  std::vector<ap_info_stu> stored;
  int count = 0, successes = 0, failures = 0;
  store.QueryDevices(true, SORT_BY_MAC, "", stored, count, successes, failures);
  std::unordered_map<std::string, const ap_info_stu*> byMac;
  for (const ap_info_stu& row : stored)
    byMac.emplace(AsciiLower(row.mac), &row);

  // Read once, so every row of one call carries the same time.
  const std::string time = LocalTimeText();
  std::vector<DeviceResultRow> rows;
  rows.reserve(targets.size());
  for (const std::string& mac : targets) {
    DeviceResultRow row;
    row.mac = mac;
    row.time = time;
    if (const auto found = byMac.find(AsciiLower(mac)); found != byMac.end()) {
      const ap_info_stu& s = *found->second;
      // Same order as kResultKinds and the CSV columns; a target the store lacks keeps all three
      // codes 0.
      row.codes = {s.paraStatus, s.logoStatus, s.antiTheftStatus};
    }
    // The verdict and advice are always computed from the codes, so a missing target gets whatever
    // the zero codes yield.
    row.verdict = CSqlManagement::EvaluateCodes(row.codes[0], row.codes[1], row.codes[2]);
    row.advice = CSqlManagement::AdviceFor(row.codes[0], row.codes[1], row.codes[2]);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string_view VerdictName(DeviceResult verdict) {
  switch (verdict) {
    case RESULT_SUCCESS:
      return "success";
    case RESULT_FAILED:
      return "failed";
    case RESULT_BUSY:
      return "busy";
    case RESULT_IDLE:
      break;
  }
  // Reached for RESULT_IDLE and for any value outside the four cases.
  return "idle";
}

std::string ResultsCsvText(const std::vector<DeviceResultRow>& rows) {
  std::string text;
  text += "mac";
  for (const std::string_view kind : kResultKinds) {
    // Two columns per kind, e.g. "configuration_code,configuration_status".
    text += "," + std::string(kind) + "_code";
    text += "," + std::string(kind) + "_status";
  }
  text += ",verdict,advice,time\r\n";
  for (const DeviceResultRow& row : rows) {
    text += CsvField(row.mac);
    for (const std::int32_t code : row.codes) {
      text += "," + std::to_string(code);
      text += "," + CsvField(CSqlManagement::StatusEnglishText(code));
    }
    text += "," + CsvField(VerdictName(row.verdict));
    text += "," + CsvField(row.advice);
    text += "," + CsvField(row.time);
    text += "\r\n";
  }
  return text;
}

std::string CsvField(std::string_view text) {
  // Example: `a,b` becomes `"a,b"`, and `say "hi"` becomes `"say ""hi"""`.
  if (text.find_first_of(",\"\r\n") == std::string_view::npos)
    return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"')
      quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

bool ExportResultsCsv(const std::vector<DeviceResultRow>& rows, const std::filesystem::path& file,
                      std::string* error) {
  return WriteCsvFile(ResultsCsvText(rows), file, error);
}

bool WriteCsvFile(const std::string& text, const std::filesystem::path& file, std::string* error) {
  std::error_code status;
  if (file.empty())
    return Failure(error, "no file to export the results to");
  if (std::filesystem::is_directory(file, status))
    return Failure(error, "cannot export the results to " + file.string() + ": it is a folder");
  // A bare name such as "out.csv" has no parent path, so "." is checked; no folder is ever
  // created.
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  if (!std::filesystem::is_directory(folder, status)) {
    return Failure(error, "cannot export the results to " + file.string() + ": the folder " +
                              folder.string() + " does not exist");
  }
  // Whole or not at all, never through a link at its name (which would write
  // over what the link points at). It holds no secret: an ordinary file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // umask can only be read by setting it, hence the restore. With umask 022 the file gets 0644, as
  // a plain open would give.
  std::string why;
  if (!WriteFileAtomically(file, text, 0666 & ~mask, &why))
    return Failure(error, "cannot export the results to " + file.string() + ": " + why);
  return true;
}

bool ExportResultsCsv(CSqlManagement& store, const std::vector<std::string>& targets,
                      const std::filesystem::path& file, std::string* error) {
  // Reads the store afresh, so the file shows the codes as they are at this moment.
  return ExportResultsCsv(ReadDeviceResults(store, targets), file, error);
}

}  // namespace brevant

#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/places.h"
#include "app/settings.h"
#include "records/station_history.h"

namespace brevant {

class AdapterSource;
class CSqlManagement;
class LinkControl;
class StationHistory;

// What the screens work with, made once by the program's main (or by a test
// over a temporary store and the in-memory segment) and handed down: no
// screen reaches for a process-wide instance.
struct ScreenServices {
  // The device status store; it may have failed to open (IsOpen() false).
  CSqlManagement* store = nullptr;
  // The device link: adapter, discovery and delivery jobs (the link engine in
  // the program, the link in this process in tests).
  LinkControl* link = nullptr;
  // The station's history of deliveries (null: none kept) and who delivers.
  StationHistory* history = nullptr;
  HistoryContext who;
  // What to tell the operator about the link once the window shows
  // (untranslated); empty when it is ready.
  std::string linkNotice;
  // The system's adapters (or a test's).
  std::shared_ptr<AdapterSource> adapters;
  // The folder beside the executable: Skin/, Icons/.
  std::filesystem::path directory;
  // Where the operators' files are (templates, per-device files, cropped
  // logos); a bundle in `directory` unless given.
  std::optional<Places> places;
  Places FilePlaces() const { return places ? *places : Places::Bundle(directory); }
  // The display settings of Setting.ini (colours and grid fonts); the
  // defaults of a missing file unless the caller read one.
  AppSettings settings = ReadAppSettings({});
};

}  // namespace brevant

#pragma once

#include <QString>
#include <filesystem>
#include <string_view>

#include "app/skin.h"
#include "controls/skin_image.h"

namespace brevant {

// A picture of the screens' skin: Skin/<name> in the folder beside the
// executable (ScreenServices::directory), as the controls take a path.
inline QString SkinFile(const std::filesystem::path& directory, std::string_view name) {
  return PathText(SkinPaths(directory).Path(name));
}

}  // namespace brevant

#pragma once

// Where the tests find the source tree and the build's bundle. The absolute
// paths are compiled into one generated file of the build, not into every
// test's object, so a clone in another folder still hits the compiler cache.
#include <filesystem>
#include <string>
#include <string_view>

namespace brevant::testing {

std::filesystem::path SourceDir();
std::filesystem::path BundleDir();

inline std::string SourcePath(std::string_view relative) {
  return (SourceDir() / relative).string();
}

inline std::filesystem::path TailoringFixtures() {
  return SourceDir() / "tests/tailoring/fixtures";
}

}  // namespace brevant::testing

// Where an installed copy and a bundle keep their files: an installed copy
// (told so by its Layout.ini) shares the logs and templates in the station's
// state folder and keeps every operator's secrets in a folder of their own.
#include "app/places.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace brevant {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(Places, ABundleKeepsEverythingBesideItsPrograms) {
  TempDir bundle;
  const Places places = PlacesFor(bundle.path(), "/state", "/home/a", ::geteuid());
  EXPECT_FALSE(places.installed);
  EXPECT_EQ(places.programs, bundle.path());
  EXPECT_EQ(places.shared, bundle.path());
  EXPECT_EQ(places.personal, bundle.path());
  EXPECT_EQ(places.TemplateFile(), bundle / "IniTemplate/Config.ini");
}

TEST(Places, AnInstalledCopySharesTheStateFolderAndKeepsSecretsInTheUsersOwn) {
  TempDir programs;
  programs.Write("Layout.ini", "[Layout]\nSharedFolder=/var/lib/brevant\n");
  struct Case {
    const char* stateHome;
    const char* home;
    fs::path personal;
  };
  const Case cases[] = {
      {"/home/a/.state", "/home/a", "/home/a/.state/brevant"},
      {nullptr, "/home/a", "/home/a/.local/state/brevant"},
      {"relative/state", "/home/a", "/home/a/.local/state/brevant"},  // the XDG rule
      {"", "/home/a", "/home/a/.local/state/brevant"},
  };
  for (const Case& c : cases) {
    const Places places = PlacesFor(programs.path(), c.stateHome, c.home, ::geteuid());
    EXPECT_TRUE(places.installed);
    EXPECT_EQ(places.shared, "/var/lib/brevant");
    EXPECT_EQ(places.personal, c.personal) << (c.stateHome ? c.stateHome : "(unset)");
    EXPECT_EQ(places.TemplateFile(), "/var/lib/brevant/IniTemplate/Config.ini");
  }
  // Without HOME (the link engine's empty environment) the password database tells.
  const Places engine = PlacesFor(programs.path(), nullptr, nullptr, 0);
  EXPECT_EQ(engine.personal, "/root/.local/state/brevant");
  // A Layout.ini without an absolute shared folder marks nothing.
  programs.Write("Layout.ini", "[Layout]\nSharedFolder=state\n");
  EXPECT_FALSE(PlacesFor(programs.path(), nullptr, "/home/a", ::geteuid()).installed);
}

TEST(Places, PrivateFoldersAreMadeTheUsersOwnAndLinksAreRefused) {
  TempDir home;
  Places installed;
  installed.installed = true;
  installed.personal = home / ".local/state/brevant";
  std::string why;
  const auto xml = installed.PrivateFolder("ModifyXml", &why);
  ASSERT_TRUE(xml) << why;
  EXPECT_EQ(*xml, home / ".local/state/brevant/ModifyXml");
  for (const auto& folder : {home / ".local/state", home / ".local/state/brevant", *xml})
    EXPECT_EQ(ModeOf(folder), 0700u) << folder;

  // A bundle's folder of the user's own that others may enter is closed.
  TempDir bundle;
  fs::create_directory(bundle / "ModifyExcel");
  ::chmod((bundle / "ModifyExcel").c_str(), 0755);
  ASSERT_TRUE(Places::Bundle(bundle.path()).PrivateFolder("ModifyExcel", &why)) << why;
  EXPECT_EQ(ModeOf(bundle / "ModifyExcel"), 0700u);

  // A link where the folder should be is never followed.
  TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), bundle / "ModifyJson");
  EXPECT_FALSE(Places::Bundle(bundle.path()).PrivateFolder("ModifyJson", &why));
  EXPECT_NE(why.find((bundle / "ModifyJson").string()), std::string::npos) << why;
  EXPECT_NE(why.find("symbolic link"), std::string::npos) << why;
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

}  // namespace
}  // namespace brevant

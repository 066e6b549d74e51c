/*
 * Tests the avatar crop dialog over a scratch folder holding a linked Skin folder, an empty
 * ModifyPicture folder and a 1000 x 200 blue picture, with a shown owner window to centre on. Each
 * test builds the dialog on that folder, sometimes with a language pack, a fixed clock or a Places
 * value. It then drives Apply, Cancel or Close and checks the layout, the notes caught by the note
 * answerer, the JPEG written and its file modes.
 */
#include "screens/avatar_crop_dlg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include <QImageReader>

#include "i18n/language.h"
#include "screens/note_dlg.h"
#include "support/gui_test.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace brevant {
namespace {

using testing::SourcePath;
using testing::TempDir;

QString Text(const std::filesystem::path& path) {
  return QString::fromStdString(path.string());
}

// Only the time fields are set. The expected output name takes just hour, minute and second, so a
// zeroed date cannot change it.
std::tm At(int hour, int minute, int second) {
  std::tm t{};
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

class CropDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dialog draws its skin from the Skin folder under the directory it is given, so the
    // shared skin data is linked in rather than copied.
    std::filesystem::create_directory_symlink(SourcePath("data/Skin"), dir_ / "Skin");
    std::filesystem::create_directory(dir_ / "ModifyPicture");
    // The picture is larger than the 229 x 51 result in both directions, so Apply has something to
    // scale down.
    QImage picture(1000, 200, QImage::Format_RGB32);
    picture.fill(QColor(30, 120, 200));
    ASSERT_TRUE(picture.save(Text(dir_ / "logo.final.png")));
    // A known owner geometry lets the centring check compare centres exactly.
    owner_.resize(817, 540);
    owner_.move(100, 60);
    ASSERT_TRUE(testing::ShowAndWait(&owner_));
  }
  // Restores the default English texts, because a test that loaded the pack would otherwise leave
  // its language to later tests that expect English notes.
  void TearDown() override { InitLanguage("/nonexistent", 1033); }

  TempDir dir_;
  QWidget owner_;
  // Catches each note the dialog raises instead of showing it, so tests can count and read them.
  NoteAnswerer notes_;
};

TEST_F(CropDialogTest, ControlsSitWhereTheScreenPutsThemInTheLanguageOfThePack) {
  InitLanguage(SourcePath("data"), 2052);
  CAvatarCropDlg dialog(&owner_, Text(dir_ / "logo.final.png"), dir_.path());
  EXPECT_EQ(dialog.size(), QSize(420, 276));
  const std::pair<const char*, QRect> places[] = {
      {"cropTitle", {16, 18, 358, 48}},      {"cropClose", {388, 18, 16, 16}},
      {"cropTopSeparator", {0, 64, 420, 1}}, {"cropCanvas", {16, 70, 387, 118}},
      {"cropHelp", {16, 194, 387, 36}},      {"cropBottomSeparator", {0, 232, 420, 1}},
      {"cropCancel", {252, 242, 71, 27}},    {"cropApply", {332, 242, 67, 27}},
  };
  for (const auto& [name, rect] : places) {
    auto* widget = dialog.findChild<QWidget*>(QString::fromLatin1(name));
    ASSERT_NE(widget, nullptr) << name;
    EXPECT_EQ(widget->geometry(), rect) << name;
  }
  ASSERT_TRUE(testing::ShowAndWait(&dialog));
  EXPECT_EQ(dialog.Title()->text(), QStringLiteral("图片裁剪 - [logo.final.png]"));
  EXPECT_EQ(dialog.ApplyButton()->text(), QStringLiteral("应用"));
  EXPECT_EQ(dialog.CancelButton()->text(), QStringLiteral("取消"));
  EXPECT_EQ(dialog.HelpText()->text().count(QLatin1Char('\n')), 1);
  // Every line of the help fits its box.
  EXPECT_LE(static_cast<int>(dialog.HelpText()->Lines().size()) *
                QFontMetrics(dialog.HelpText()->font()).height(),
            dialog.HelpText()->height());
  EXPECT_TRUE(dialog.Loaded());
  EXPECT_TRUE(dialog.ApplyButton()->isEnabled());
  EXPECT_TRUE(dialog.Draggable());
  // The corner pixel lies outside the window mask, so the dialog is not a plain rectangle.
  EXPECT_FALSE(dialog.mask().contains(QPoint(0, 0)));
  // Centred over the owner's window.
  EXPECT_EQ(dialog.geometry().center(), owner_.geometry().center());
  const QImage look = testing::Look(&dialog);
  // Rows 64 and 232 are the two separators' rows from the table above.
  EXPECT_EQ(look.pixelColor(200, 64), QColor(235, 238, 237));
  EXPECT_EQ(look.pixelColor(200, 232), QColor(235, 238, 237));
  EXPECT_TRUE(notes_.Notes().empty());
}

TEST_F(CropDialogTest, APictureThatCannotBeDecodedGivesANoteAndNothingToApply) {
  InitLanguage(SourcePath("data"), 2052);
  // The file has a .png name but text inside, so decoding fails while the dialog is being
  // constructed, before it is ever shown.
  const auto broken = dir_.Write("broken.png", "not a picture at all");
  CAvatarCropDlg dialog(&owner_, Text(broken), dir_.path());
  ASSERT_EQ(notes_.Notes().size(), 1u);
  EXPECT_EQ(notes_.Notes()[0].title, QString::fromUtf8("\xE6\x8F\x90\xE7\xA4\xBA"));  // 提示
  EXPECT_FALSE(notes_.Notes()[0].withCancel);
  EXPECT_FALSE(dialog.Loaded());
  EXPECT_FALSE(dialog.ApplyButton()->isEnabled());
  ASSERT_TRUE(testing::ShowAndWait(&dialog));
  // Apply is disabled, so this click must neither close the dialog nor set a result path.
  dialog.ApplyButton()->click();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(dialog.ResultPath().empty());
  dialog.CancelButton()->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// A FIFO chosen as the picture (or put in its place) is never waited on: the
// dialog opens at once with the note of a picture that cannot be loaded.
TEST_F(CropDialogTest, AFifoAsThePictureNeverBlocksTheWindow) {
  // No writer ever opens this FIFO, so any blocking open or read of it would hang the test at the
  // constructor below.
  ASSERT_EQ(::mkfifo((dir_ / "fifo.png").c_str(), 0666), 0);
  CAvatarCropDlg dialog(&owner_, Text(dir_ / "fifo.png"), dir_.path());
  ASSERT_EQ(notes_.Notes().size(), 1u);
  EXPECT_FALSE(dialog.Loaded());
  EXPECT_FALSE(dialog.ApplyButton()->isEnabled());
}

TEST_F(CropDialogTest, ApplyWritesAJpegNamedBySourceAndTimeAndCloses) {
  CAvatarCropDlg dialog(&owner_, Text(dir_ / "logo.final.png"), dir_.path());
  // With the clock fixed at 14:05:09, the output name becomes the source's first stem, then the
  // time, then the rest of the name: logo.final.png gives logo-14-05-09.final.png.
  dialog.SetClock([] { return At(14, 5, 9); });
  ASSERT_TRUE(testing::ShowAndWait(&dialog));
  dialog.ApplyButton()->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const auto written = dir_ / "ModifyPicture" / "logo-14-05-09.final.png";
  EXPECT_EQ(dialog.ResultPath(), written);
  QImageReader reader(Text(written));
  // The output keeps the .png suffix but holds JPEG data, so the format is taken from the bytes.
  reader.setDecideFormatFromContent(true);
  EXPECT_EQ(reader.format(), QByteArray("jpeg"));
  const QImage image = reader.read();
  EXPECT_EQ(image.size(), QSize(229, 51));
  // The tolerance of 6 allows for JPEG loss on the solid fill.
  EXPECT_TRUE(testing::Near(image.pixelColor(100, 25), QColor(30, 120, 200), 6));
  EXPECT_TRUE(notes_.Notes().empty());
}

// A name too long, or another user's link where the output or its folder
// belongs (a folder the operators once shared): nothing is written through
// the link, a note says why and the dialog stays open.
TEST_F(CropDialogTest, AnOutputThatCannotBeWrittenLeavesTheDialogOpenWithANote) {
  TempDir elsewhere;
  // This file outside dir_ must still hold its own bytes after every case, which shows nothing was
  // written through a link.
  const auto victim = elsewhere.Write("victim.png", "the victim's own");
  struct Case {
    const char* why;
    std::string source;
    std::function<void()> plant;
    const char* note;
  };
  const Case cases[] = {
      {"a name too long for the output", std::string(233, 'n') + ".png", [] {},
       "The file name of the picture is too long!"},
      {"a link at the output's name", "logo.png",
       [&] {
         // The link sits at exactly the name the fixed clock produces.
         std::filesystem::create_symlink(victim, dir_ / "ModifyPicture" / "logo-14-05-09.png");
       },
       "Failed to save the cropped picture!\n"},
      {"a link where ModifyPicture belongs", "logo.png",
       [&] {
         // The real folder is replaced by a link, and this case runs after the second one, so the
         // link left by that case goes away with it.
         std::filesystem::remove_all(dir_ / "ModifyPicture");
         std::filesystem::create_directory_symlink(elsewhere.path(), dir_ / "ModifyPicture");
       },
       "Failed to save the cropped picture!\n"},
  };
  for (const Case& c : cases) {
    QImage picture(400, 100, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(Text(dir_ / c.source), "PNG")) << c.why;
    c.plant();
    CAvatarCropDlg dialog(&owner_, Text(dir_ / c.source), dir_.path());
    dialog.SetClock([] { return At(14, 5, 9); });
    ASSERT_TRUE(testing::ShowAndWait(&dialog));
    // Notes pile up across cases, so each case compares against the count it started with.
    const std::size_t before = notes_.Notes().size();
    dialog.ApplyButton()->click();
    ASSERT_EQ(notes_.Notes().size(), before + 1) << c.why;
    EXPECT_TRUE(notes_.Notes().back().text.startsWith(QString::fromLatin1(c.note)))
        << notes_.Notes().back().text.toStdString();
    EXPECT_TRUE(dialog.isVisible()) << c.why;
    EXPECT_TRUE(dialog.ResultPath().empty());
    dialog.CloseButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(testing::ReadBytes(victim), "the victim's own") << c.why;
  }
  // Only the file planted earlier remains in the other folder, so no cropped output landed there
  // through the folder link.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// The cropped logo may be a customer's: it goes to the operator's own
// ModifyPicture/ (made when missing), for its owner alone.
TEST_F(CropDialogTest, TheLogoGoesToTheOperatorsOwnFolderForTheOwnerAlone) {
  TempDir home;
  // An installed Places with a personal folder sends the output under that folder rather than
  // under dir_, creating the missing levels.
  Places places;
  places.installed = true;
  places.personal = home / "state/brevant";
  CAvatarCropDlg dialog(&owner_, Text(dir_ / "logo.final.png"), dir_.path(), places);
  dialog.SetClock([] { return At(14, 5, 9); });
  ASSERT_TRUE(testing::ShowAndWait(&dialog));
  dialog.ApplyButton()->click();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  const auto written = home / "state/brevant/ModifyPicture/logo-14-05-09.final.png";
  EXPECT_EQ(dialog.ResultPath(), written);
  for (const auto& [path, mode] :
       {std::pair{home / "state/brevant", 0700u},
        std::pair{home / "state/brevant/ModifyPicture", 0700u}, std::pair{written, 0600u}}) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Masking with 0777 drops the file-type bits, leaving only the permission bits to compare with
    // 0700 for folders and 0600 for the file.
    EXPECT_EQ(info.st_mode & 0777, mode) << path;
  }
}

}  // namespace
}  // namespace brevant

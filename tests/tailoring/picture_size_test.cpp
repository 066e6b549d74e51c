/*
 * Checks the picture-size reader on fixture files and on hand-made bytes. ReadPictureSize takes a
 * path and PictureSizeOf takes bytes already in memory; each returns an optional holding width,
 * height and format name, and no value for input it does not take as a picture.
 */
#include "tailoring/picture_size.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "sheet_files.h"
#include "support/temp_dir.h"

namespace brevant {
namespace {

TEST(PictureSize, ReadsTheSizeOfEachFormatFromItsHeader) {
  struct Case {
    const char* file;
    int width, height;
    const char* format;
  };
  // Widths and heights differ within each case and across the files, so swapped or mixed-up fields
  // fail.
  const Case cases[] = {{"pictures/logo_229x51.png", 229, 51, "PNG"},
                        {"pictures/logo_230x51.jpg", 230, 51, "JPEG"},
                        {"pictures/logo_229x52.bmp", 229, 52, "BMP"},
                        {"pictures/small_12x7.gif", 12, 7, "GIF"}};
  for (const auto& c : cases) {
    const auto size = ReadPictureSize(testing::Fixture(c.file));
    ASSERT_TRUE(size.has_value()) << c.file;
    EXPECT_EQ(size->width, c.width) << c.file;
    EXPECT_EQ(size->height, c.height) << c.file;
    EXPECT_EQ(size->format, c.format);
  }
}

TEST(PictureSize, AnythingElseIsNoPicture) {
  testing::TempDir dir;
  const std::string png = testing::ReadBytes(testing::Fixture("pictures/logo_229x51.png"));
  std::string topDown = testing::ReadBytes(testing::Fixture("pictures/logo_229x52.bmp"));
  topDown[22] = static_cast<char>(0xCC);  // height -52, stored top-down
  topDown[23] = topDown[24] = topDown[25] = static_cast<char>(0xFF);
  // The negative BMP height patched in above is expected back as its magnitude, 52.
  EXPECT_EQ(PictureSizeOf(topDown)->height, 52);
  // Empty input, a GIF prefix with nothing after it, plain text, a PNG cut at 20 bytes and a
  // four-byte stub each give no value.
  for (const std::string& bytes :
       {std::string(), std::string("GIF89"), std::string("not a picture"), png.substr(0, 20),
        std::string("\xFF\xD8\xFF\xD9", 4)}) {
    EXPECT_FALSE(PictureSizeOf(bytes).has_value());
  }
  // A directory and an absent path give no value rather than an error.
  EXPECT_FALSE(ReadPictureSize(dir.path()).has_value());
  EXPECT_FALSE(ReadPictureSize(dir / "missing.png").has_value());
  // A FIFO in a picture's place is no picture, and is never waited on.
  ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0666), 0);
  EXPECT_FALSE(ReadPictureSize(dir / "fifo.png").has_value());
}

}  // namespace
}  // namespace brevant

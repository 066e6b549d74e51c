// Inputs the fuzz targets found (fuzz/), kept as ordinary cases.

#include <gtest/gtest.h>

#include <json/reader.h>

#include <sstream>

#include "tailoring/json_config.h"

namespace brevant {
namespace {

using namespace std::string_literals;

// A line comment that ends in blanks after the last element of a table: the
// layout took the blank for indentation and wrote the closing bracket, and
// whatever followed, into the comment, so the device got a file that did not
// parse.
TEST(FuzzRegressions, ALineCommentEndingInBlanksKeepsTheFileWhole) {
  const std::string source =
      "{\"SYSMNG_ACCOUNT_ATTR_TAB\": [{\"aucUserAccountName\": \"admin\"} // last one  \n"
      "  ], \"REMOTEMGT_LOID_REG_ATTR_TAB\": [], \"REMOTEMGT_PASSWORD_REG_ATTR_TAB\": [],\n"
      " \"WLAN_SSID_ATTR_CFG_TAB\": [{\"ulIndex\": 0}, // tab  \n {\"ulIndex\": 1}]}\n";
  std::string output;
  std::string error;
  ASSERT_TRUE(RewriteJsonText(source, DeviceFieldRecord{}, output, error)) << error;
  Json::CharReaderBuilder builder;
  Json::Value before;
  Json::Value after;
  std::istringstream in(source);
  std::istringstream out(output);
  ASSERT_TRUE(Json::parseFromStream(builder, in, &before, &error)) << error;
  ASSERT_TRUE(Json::parseFromStream(builder, out, &after, &error)) << error << output;
  EXPECT_EQ(after, before);
  EXPECT_NE(output.find("// last one  \n"), std::string::npos) << output;
  EXPECT_NE(output.find("// tab  \n"), std::string::npos) << output;
}

// A VLAN the template writes as a whole real was set as an integer: the
// device got a file with another kind of member than the operator's template.
// The template still reads it as its number, so sheets made from it keep their
// vid column.
TEST(FuzzRegressions, AVlanWrittenAsARealStaysARealWithTheSheetsValue) {
  struct Case {
    const char* vlan;
    const char* vid;      // as the template reads it
    const char* written;  // as the device gets it
    Json::ValueType type;
  };
  const Case cases[] = {
      {"100.0", "100", "200.0", Json::realValue},
      {"1e2", "100", "200.0", Json::realValue},
      {"0000000000000000000000.0", "0", "200.0", Json::realValue},
      {"100", "100", "200", Json::intValue},
      {"null", "0", "200", Json::intValue},
  };
  for (const Case& c : cases) {
    const std::string source =
        "{\"REMOTEMGT_LOID_REG_ATTR_TAB\": [], \"REMOTEMGT_PASSWORD_REG_ATTR_TAB\": [],\n"
        " \"SYSMNG_ACCOUNT_ATTR_TAB\": [], \"WLAN_SSID_ATTR_CFG_TAB\": [],\n"
        " \"WAN_CONNECTION_ATTR_TAB\": [{\"aucWanName\": \"w\", \"ulVlanIdMark\": "s +
        c.vlan + "}]}\n";
    DeviceFieldRecord fields;
    std::string error;
    ASSERT_TRUE(ReadJsonTemplateText(source, fields, error)) << c.vlan << ": " << error;
    EXPECT_EQ(fields.vid[0], c.vid) << c.vlan;

    DeviceFieldRecord row;
    row.wanCount = 1;
    row.WanName[0] = "w";
    row.vid[0] = "200";
    row.columns.vid[0] = true;
    std::string output;
    ASSERT_TRUE(RewriteJsonText(source, row, output, error)) << c.vlan << ": " << error;
    EXPECT_NE(output.find("\"ulVlanIdMark\" : "s + c.written + "\n"), std::string::npos)
        << c.vlan << ":\n"
        << output;
    Json::Value after;
    std::istringstream out(output);
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), out, &after, &error)) << error;
    const Json::Value& vlan = after["WAN_CONNECTION_ATTR_TAB"][0]["ulVlanIdMark"];
    EXPECT_EQ(vlan.type(), c.type) << c.vlan;
    EXPECT_EQ(vlan.asInt(), 200) << c.vlan;
  }
}

}  // namespace
}  // namespace brevant

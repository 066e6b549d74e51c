/*
 * Tests how the CLI reads its command line and checks the files it would deliver.
 * ParseCliArguments turns a word list into a ParseResult that carries one of three things: the
 * parsed options, a help text, or an error message. The tests compare whole error strings, the
 * option fields, and help text against UsageText for each name from CommandNames. CheckLogoFile
 * and CheckConfigFile return an empty string for a file that may be sent and a message otherwise.
 */
#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli_app.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "workflow/delivery_start.h"

namespace brevant::cli {
namespace {

using brevant::testing::TailoringFixtures;
// Splits on whitespace as operator>> does, so runs of spaces collapse and an empty line gives no
// words; there is no quoting, so arguments that contain spaces are passed as explicit vectors
// instead.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;)
    words.push_back(word);
  return words;
}

// One refused command line and the full message expected for it, which always ends by pointing at
// the matching help.
struct BadCase {
  const char* line;
  const char* error;
};

// Messages are compared whole, so any change of wording in the parser must be made here too; note
// that "--watch 5s" gets the same range message as "--watch 0", so a value that is not a number is
// reported as out of range.
TEST(CliOptions, RefusesUsageErrorsWithAClearMessage) {
  const BadCase cases[] = {
      {"", "a command is needed (see brevant-cli --help)"},
      {"frobnicate", "unknown command \"frobnicate\" (see brevant-cli --help)"},
      {"scan", "--adapter is required (see brevant-cli scan --help)"},
      {"deliver --adapter e0 --logo l.png",
       "deliver needs either --all or --devices MAC[,MAC...] (see brevant-cli deliver --help)"},
      {"deliver --adapter e0 --all --devices C8:3A:35:A1:B2:C3 --logo l.png",
       "deliver needs either --all or --devices MAC[,MAC...] (see brevant-cli deliver --help)"},
      {"deliver --adapter e0 --all",
       "deliver needs --logo FILE, --config FILE or both (see brevant-cli deliver --help)"},
      {"deliver --adapter e0 --all --logo l.png --sheet s.xlsx",
       "--sheet goes with --config: it tailors that file (see brevant-cli deliver --help)"},
      {"deliver --adapter e0 --devices C8:3A:35:A1:B2 --logo l.png",
       "--devices: \"C8:3A:35:A1:B2\" is no MAC address (six two-digit hexadecimal numbers "
       "separated by colons, like C8:3A:35:A1:B2:C3) (see brevant-cli deliver --help)"},
      // A bad address after good ones, in a list and as a second value.
      {"antitheft --adapter e0 --lock-code a --devices C8:3A:35:A1:B2:C3,c8:3a:35:a1:b2:c4,C8:3 "
       "s.xlsx",
       "--devices: \"C8:3\" is no MAC address (six two-digit hexadecimal numbers separated by "
       "colons, like C8:3A:35:A1:B2:C3) (see brevant-cli antitheft --help)"},
      {"deliver --adapter e0 --all --logo l.png --watch 0",
       "--watch: Value 0 not in range 1 to 86400 (see brevant-cli deliver --help)"},
      {"deliver --adapter e0 --all --logo l.png --watch 5s",
       "--watch: Value 5s not in range 1 to 86400 (see brevant-cli deliver --help)"},
      {"deliver --adapter e0 --all --logo",
       "--logo: 1 required FILE missing (see brevant-cli deliver --help)"},
      {"deliver --adapter e0 --all --logo a --logo b",
       "--logo: At Most 1 required but received 2 (see brevant-cli deliver --help)"},
      {"scan --adapter e0 --lock-code x",
       "unexpected arguments: --lock-code x (see brevant-cli scan --help)"},
      {"scan --adapter e0 extra", "unexpected argument: extra (see brevant-cli scan --help)"},
      {"sheet --adapter e0 --all", "--config is required (see brevant-cli sheet --help)"},
      {"antitheft --adapter e0 --all",
       "antitheft needs --lock-code-file FILE (or --lock-code CODE) (see brevant-cli antitheft "
       "--help)"},
      {"antitheft --adapter e0 --all --lock-code a --lock-code-file f",
       "--lock-code and --lock-code-file exclude each other (see brevant-cli antitheft --help)"},
      {"antitheft --adapter e0 --all --lock-code a --on --off",
       "--on and --off exclude each other (see brevant-cli antitheft --help)"},
      {"template", "A subcommand is required (see brevant-cli template --help)"},
      {"template rename x", "A subcommand is required (see brevant-cli template --help)"},
      {"template save", "NAME is required (see brevant-cli template save --help)"},
      {"template list --off", "unexpected argument: --off (see brevant-cli template list --help)"},
      {"help frob", "help: there is no command \"frob\" (see brevant-cli --help)"},
      {"adapters --capture run.pcap",
       "unexpected arguments: --capture run.pcap (see brevant-cli adapters --help)"},
      {"scan --adapter e0 --capture-lock-code",
       "--capture-limit and --capture-lock-code go with --capture FILE (see brevant-cli scan "
       "--help)"},
      {"scan --adapter e0 --capture c.pcap --capture-limit 0",
       "--capture-limit: Value 0 not in range 1 to 65536 (see brevant-cli scan --help)"},
  };
  // Each case is parsed on its own; the line is streamed as context so that a failure names its
  // case.
  for (const auto& c : cases) {
    const ParseResult result = ParseCliArguments(Words(c.line));
    EXPECT_FALSE(result.ok) << c.line;
    EXPECT_EQ(result.error, c.error) << c.line;
  }
}

TEST(CliOptions, ReadsEveryOptionOfItsCommand) {
  // Covers the --adapter=VALUE form and a repeated --devices option, whose values are merged.
  const ParseResult deliver = ParseCliArguments(
      Words("deliver --adapter=veth0 --devices c8:3a:35:a1:b2:c3,C8:3A:35:A1:B2:C4 "
            "--devices C8:3A:35:A1:B2:C3 --logo l.png --config c.xml --sheet s.xlsx --watch 15 "
            "--csv r.csv --json --quiet --tick-ms 250"));
  ASSERT_TRUE(deliver.ok) << deliver.error;
  const CliOptions& o = deliver.options;
  EXPECT_EQ(o.command, "deliver");
  EXPECT_EQ(o.adapter, "veth0");
  // Three addresses in mixed case become two: each is upper-cased, the repeat of C8:3A:35:A1:B2:C3
  // is dropped, and first-seen order is kept.
  EXPECT_EQ(o.devices, (std::vector<std::string>{"C8:3A:35:A1:B2:C3", "C8:3A:35:A1:B2:C4"}));
  EXPECT_EQ(o.logo, "l.png");
  EXPECT_EQ(o.config, "c.xml");
  EXPECT_EQ(o.sheet, "s.xlsx");
  EXPECT_EQ(o.csv, "r.csv");
  EXPECT_EQ(o.watchSeconds, 15);
  EXPECT_TRUE(o.json && o.quiet);
  EXPECT_EQ(o.tickMs, 250);
  // Options that are not given stay unset: no --capture and no --verbose here.
  EXPECT_FALSE(o.capture);
  EXPECT_FALSE(o.verbose);

  // --capture-limit and --capture-lock-code are accepted only because --capture is also given;
  // without it the parser refuses them, as in the last cases above.
  const ParseResult captured =
      ParseCliArguments(Words("sheet --adapter e0 --all --config c.xml --capture run.pcap "
                              "--capture-limit 8 --capture-lock-code --verbose"));
  ASSERT_TRUE(captured.ok) << captured.error;
  EXPECT_EQ(captured.options.capture, "run.pcap");
  EXPECT_EQ(captured.options.captureLimitMiB, 8);
  EXPECT_TRUE(captured.options.captureLockCode);
  EXPECT_TRUE(captured.options.verbose);

  // Passed as a vector rather than through Words, because "ac one" and "site A" contain spaces.
  const ParseResult anti = ParseCliArguments(
      {"antitheft", "--adapter", "e0", "--all", "--lock-code", "abc", "--on", "--ac-name", "ac one",
       "--dns1", "8.8.8.8", "--dns2", "::1", "--template", "site A"});
  ASSERT_TRUE(anti.ok) << anti.error;
  EXPECT_TRUE(anti.options.all);
  // Compared with true rather than only tested, so --on must set the value and not merely leave it
  // falsy.
  EXPECT_EQ(anti.options.switchOn, true);
  EXPECT_EQ(anti.options.lockCode, "abc");
  EXPECT_FALSE(anti.options.lockCodeFile);
  // "-" is accepted as the file name and kept as given, and lockCode stays unset when only the
  // file form is used.
  const ParseResult fromFile =
      ParseCliArguments({"antitheft", "--adapter", "e0", "--all", "--lock-code-file", "-"});
  ASSERT_TRUE(fromFile.ok) << fromFile.error;
  EXPECT_EQ(fromFile.options.lockCodeFile, "-");
  EXPECT_FALSE(fromFile.options.lockCode);
  EXPECT_EQ(anti.options.acName, "ac one");
  EXPECT_EQ(anti.options.dns2, "::1");
  EXPECT_EQ(anti.options.loadTemplate, "site A");
  // Without --watch, watchSeconds is 60.
  EXPECT_EQ(anti.options.watchSeconds, 60);  // the default
  EXPECT_FALSE(anti.options.csv);

  // The template name keeps its surrounding spaces, and --off is accepted after the positional
  // NAME.
  const ParseResult save = ParseCliArguments({"template", "save", " padded ", "--off"});
  ASSERT_TRUE(save.ok) << save.error;
  EXPECT_EQ(save.options.command, "template");
  EXPECT_EQ(save.options.subcommand, "save");
  EXPECT_EQ(save.options.templateName, " padded ");
  EXPECT_EQ(save.options.switchOn, false);
  // With neither --on nor --off, switchOn tests false.
  EXPECT_FALSE(ParseCliArguments({"template", "list"}).options.switchOn);
}

// For each command, "--help", "-h" and "help COMMAND" must all give exactly UsageText(command),
// and that text must contain the usage line for the command.
TEST(CliOptions, HelpForEveryCommand) {
  for (const std::string& command : CommandNames()) {
    for (const std::vector<std::string>& asked :
         {std::vector<std::string>{command, "--help"}, {command, "-h"}, {"help", command}}) {
      const ParseResult result = ParseCliArguments(asked);
      ASSERT_TRUE(result.ok) << result.error;
      EXPECT_TRUE(result.help);
      EXPECT_EQ(result.helpText, UsageText(command)) << command;
    }
    EXPECT_NE(UsageText(command).find("Usage: brevant-cli " + command), std::string::npos);
  }
  // Help wins over whatever else is missing or wrong after it.
  EXPECT_TRUE(ParseCliArguments({"deliver", "--help", "--watch", "0"}).help);
  // With no command, --help gives the general text, which lists the commands.
  const ParseResult general = ParseCliArguments({"--help"});
  ASSERT_TRUE(general.ok && general.help);
  EXPECT_EQ(general.helpText, UsageText());
  EXPECT_NE(general.helpText.find("Commands:"), std::string::npos);
}

TEST(CliFiles, LogosAndConfigurationsThatCannotBeDeliveredAreRefused) {
  testing::TempDir dir;
  const std::string fixtures = (TailoringFixtures() / "pictures/").string();
  // 70 × 1024 × 1024 = 73400320 bytes, the size the refusal at the config check reports.
  const auto huge = dir / "huge.xml";
  { std::ofstream(huge).put('x'); }
  std::filesystem::resize_file(huge, 70ull * 1024 * 1024);  // sparse: costs no disk
  const auto exact = dir / "exact.json";
  { std::ofstream(exact).put('x'); }
  // A file of exactly kLargestTransfer bytes must pass, so the size limit is inclusive.
  std::filesystem::resize_file(exact, kLargestTransfer);
  dir.Write("notes.txt", "x");
  // Named .png but holding text, so a refusal shows that the check reads the content rather than
  // trusting the extension.
  dir.Write("fake.png", "not a picture");
  // A folder whose name ends in .xml passes the extension test and must still be refused as a
  // folder.
  std::filesystem::create_directory(dir / "folder.xml");

  // 229 × 51 and 12 × 7 pass while 230 × 51 and 229 × 52 fail: width and height are each bounded
  // on their own, with both limits inclusive.
  EXPECT_EQ(CheckLogoFile(fixtures + "logo_229x51.png"), "");
  EXPECT_EQ(CheckLogoFile(fixtures + "small_12x7.gif"), "");
  EXPECT_NE(CheckLogoFile(fixtures + "logo_230x51.jpg").find("is 230 x 51 pixels"),
            std::string::npos);
  EXPECT_NE(CheckLogoFile(fixtures + "logo_229x52.bmp").find("at most 229 x 51"),
            std::string::npos);
  EXPECT_EQ(CheckLogoFile(dir / "fake.png"),
            "logo " + (dir / "fake.png").string() + " is not a PNG, JPEG, BMP or GIF picture");
  EXPECT_EQ(CheckLogoFile(dir / "gone.png"),
            "logo " + (dir / "gone.png").string() + " does not exist");

  EXPECT_EQ(CheckConfigFile(exact), "");
  EXPECT_NE(CheckConfigFile(huge).find("has 73400320 bytes; one transfer carries at most 67107840"),
            std::string::npos);
  EXPECT_EQ(CheckConfigFile(dir / "folder.xml"),
            "configuration file " + (dir / "folder.xml").string() + " is a folder, not a file");
  // A real file is refused only for its .txt extension.
  EXPECT_EQ(CheckConfigFile(dir / "notes.txt"),
            "configuration file " + (dir / "notes.txt").string() + " is neither .xml nor .json");
  // A path with a valid suffix that does not exist is reported as missing before any other check.
  EXPECT_EQ(CheckConfigFile("/dev/null.xml"), "configuration file /dev/null.xml does not exist");
}

}  // namespace
}  // namespace brevant::cli

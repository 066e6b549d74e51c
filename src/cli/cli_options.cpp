/*
 * Turns brevant-cli's arguments into a checked CliOptions record, a help text or an error message.
 * A Parser builds one CLI11 application whose commands bind each option to a member field, and the
 * same field is shared by every command that has that option. Parse runs CLI11 and turns help
 * requests and CLI11's refusals into a ParseResult. When the arguments parse, Finish copies the
 * filled fields into CliOptions and checks the combinations CLI11 cannot express. UsageText and
 * ParseCliArguments each build a fresh Parser, so no field or parsed command carries over from an
 * earlier call.
 */
#include "cli/cli_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>

#include "link/frame.h"

namespace brevant::cli {

namespace {

// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS", digits where digits go.
bool IsDateText(const std::string& text) {
  // The shape is chosen by length alone: a 10-character text is held against the date shape and
  // any other length against the date-time shape. The length test then refuses every text that is
  // neither 10 nor 19 characters; a 9-character text meets a 19-character shape and fails.
  const std::string shape = text.size() == 10 ? "dddd-dd-dd" : "dddd-dd-dd dd:dd:dd";
  if (text.size() != shape.size())
    return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // A 'd' position needs a digit; every other position must be exactly the shape's character
    // ('-', ' ' or ':'). Only the characters are checked, not whether the numbers make a real day
    // or time.
    if (shape[i] == 'd' ? !digit : text[i] != shape[i])
      return false;
  }
  return true;
}

// The top-level help's description; the commands' footers are built from the footer texts below.
constexpr const char* kDescription =
    R"(Prepares devices on one Ethernet segment without a window: the same store,
result logs, rules and tailoring as the desktop application.)";

// Shown under the top-level help only; each command gets its own footer, assembled from the shared
// texts that follow.
constexpr const char* kGeneralFooter = R"(
"brevant-cli COMMAND --help" or "brevant-cli help COMMAND" tells a command's
options.

Exit status, for every command: 0 when everything succeeded (every target
device succeeded); 1 when some device failed or was not decided, or the link
could not be used; 2 on bad input or files that cannot be used (the message
on standard error; nothing was sent).

--json writes one JSON object on standard output, whatever the command:
{"schema": 1, "command": ..., "exit": STATUS, ...}, with "error" holding the
message when the command ended before its work. Status codes are written as
numbers with their untranslated names and English texts. The README tells
every member.)";

// Appended to the footers of deliver, sheet and antitheft, the commands that take --all or
// --devices.
constexpr const char* kTargetsFooter = R"(
The devices are found by a scan first: at least four ticks, another broadcast
every twelfth tick while devices keep answering. --all takes every device that
answered; --devices only those named, each of which must have answered.)";

// Appended to the footer of every command that calls Capture.
constexpr const char* kCaptureFooter = R"(
--capture FILE writes every frame this run sends and receives on the devices'
protocol to FILE (pcap, for a packet analyser), replacing it; the file is the
operator's alone and holds the files delivered as sent, the lock code masked
(each character *) unless --capture-lock-code. It stops growing at
--capture-limit MiB, saying so.)";

// Appended to the footers of the commands that call Watch: deliver and antitheft.
constexpr const char* kWatchFooter = R"(
After the start the devices' results are watched until every target is
decided or SECONDS have passed; jobs still sending then are stopped. Each
device's statuses and verdict are printed (tab-separated, or with --json).
--csv FILE writes them as CSV too: mac, the three status codes and texts,
verdict, advice, time; UTF-8, quoted as RFC 4180 says. A file that cannot be
written makes the exit status 2.)";

// The options of every command, bound to the options they fill.
class Parser {
 public:
  // Builds every command up front. Options of the same name on different commands write the same
  // field, so deliver's and stage's --logo both fill logo_. One Parser parses only once, and a
  // single command is reached per parse, so nothing else writes that field.
  Parser() {
    app_.name("brevant-cli");
    app_.description(kDescription);
    app_.footer(kGeneralFooter);
    app_.set_help_flag("-h,--help", "Show this help; COMMAND --help shows a command's");
    // Exactly one command; a bare "brevant-cli" with no arguments is refused earlier, in Parse.
    app_.require_subcommand(1);
    // These settings shape only the help layout: the option column width, and the words CLI11
    // prints for required options and for the command placeholder.
    app_.get_formatter()->column_width(30);
    app_.get_formatter()->label("REQUIRED", "(required)");
    app_.get_formatter()->label("SUBCOMMAND", "COMMAND");

    auto* adapters = Command("adapters", "List the Ethernet adapters to work on");
    adapters->footer(
        "\nOne line per adapter: the text the adapter page shows, a tab, the system name.\n"
        "Only Ethernet adapters that are up are listed.");
    // adapters has no Progress or Capture, so it takes only --json and --verbose.
    Json(adapters);

    auto* scan = Command("scan", "Discover the devices on an adapter");
    scan->footer(
        "\nPrints each device that answered: MAC, time of discovery, 2.4 GHz and 5 GHz\n"
        "network names, tab-separated. A scan lasts at least four ticks and ends at the\n"
        "first fourth tick without a new device.\n" +
        std::string(kCaptureFooter));
    // Progress brings --json and --verbose as well, so scan needs no separate Json call.
    Adapter(scan);
    Progress(scan);
    Capture(scan);

    auto* deliver = Command("deliver", "Send a logo, a configuration file or both");
    Adapter(deliver);
    Targets(deliver);
    // No size or format check happens here; the text is only the help line, and the file is
    // handled once the command runs.
    deliver->add_option("--logo", logo_, "The logo: PNG, JPEG, BMP or GIF, at most 229 x 51")
        ->type_name("FILE");
    deliver->add_option("--config", config_, "The configuration file: .xml or .json")
        ->type_name("FILE");
    deliver
        ->add_option("--sheet", sheet_,
                     "Tailor each device's copy of --config from its row of this sheet")
        ->type_name("FILE");
    Watch(deliver);
    DryRun(deliver);
    Progress(deliver);
    Capture(deliver);
    // deliver's own rules come first, then the target, watch and capture texts, each separated by
    // a blank line.
    deliver->footer(std::string("\nAt least one of --logo and --config; both go as one job per "
                                "device, the logo\nfirst. A larger picture is cropped in the "
                                "window first. Sheet rows are found by\ntheir MAC cell; "
                                "\"brevant-cli sheet\" makes a sheet to fill in.\n") +
                    kTargetsFooter + "\n" + kWatchFooter + "\n" + kCaptureFooter);

    auto* sheet = Command("sheet", "Write the per-device sheet for a configuration file");
    Adapter(sheet);
    Targets(sheet);
    // Required here, so CLI11 refuses sheet without --config and Finish does not need to check it.
    sheet->add_option("--config", config_, "The configuration file: .xml or .json")
        ->type_name("FILE")
        ->required();
    sheet
        ->add_option("--out", out_,
                     "Write the sheet here, for you alone (default: ModifyExcel/ of your own "
                     "folder, ~/.local/state/brevant, or beside the program in a bundle)")
        ->type_name("FILE");
    Progress(sheet);
    Capture(sheet);
    sheet->footer(
        std::string("\nOne row per chosen device, filled in from the file and the "
                    "devices' stored\nnetwork names and keys. Prints the sheet's path. ") +
        kTargetsFooter + "\n" + kCaptureFooter);

    auto* antitheft = Command("antitheft", "Send the anti-theft lock command");
    Adapter(antitheft);
    Targets(antitheft);
    // Whether this or --lock-code was given, and never both, is checked in Finish, not by CLI11.
    antitheft
        ->add_option("--lock-code-file", lockCodeFile_,
                     "Read the lock code (it is also its confirmation) from the first line of "
                     "FILE; - reads it from standard input (a pipe)")
        ->type_name("FILE");
    antitheft
        ->add_option("--lock-code", lockCode_,
                     "The lock code on the command line, for scripts: every local user can read "
                     "it there (ps, /proc) while the command runs; --lock-code-file keeps it out")
        ->type_name("CODE");
    Entries(antitheft);
    antitheft
        ->add_option("--template", loadTemplate_,
                     "Start from this template's switch, AC name and DNS servers")
        ->type_name("NAME");
    Watch(antitheft);
    DryRun(antitheft);
    Progress(antitheft);
    Capture(antitheft);
    antitheft->footer(
        std::string("\nOne of --lock-code-file and --lock-code gives the lock code.\n"
                    "The entries are checked as the anti-theft page checks them. Options given\n"
                    "override the template's values; --on turns protection on over a template\n"
                    "saved with it off. With protection off only the lock code is sent.\n") +
        kTargetsFooter + "\n" + kWatchFooter + "\n" + kCaptureFooter);

    auto* stage = Command("stage", "Deliver to every device plugged in, once, until stopped");
    Adapter(stage);
    stage->add_option("--logo", logo_, "The logo: PNG, JPEG, BMP or GIF, at most 229 x 51")
        ->type_name("FILE");
    stage->add_option("--config", config_, "The configuration file: .xml or .json")
        ->type_name("FILE");
    stage
        ->add_option("--sheet", sheet_,
                     "Per-device values: rows by MAC, and rows without one as a pool")
        ->type_name("FILE");
    stage
        ->add_option("--lock-code-file", lockCodeFile_,
                     "Stage the anti-theft command with the lock code on the first line of FILE; "
                     "- reads it from standard input (a pipe)")
        ->type_name("FILE");
    stage
        ->add_option("--lock-code", lockCode_,
                     "Stage the anti-theft command with this lock code (every local user can "
                     "read it in ps; --lock-code-file keeps it out)")
        ->type_name("CODE");
    Entries(stage);
    stage
        ->add_option("--template", loadTemplate_,
                     "The anti-theft command from this template's switch, AC name and DNS")
        ->type_name("NAME");
    // Given in seconds as a double; Finish turns it into whole milliseconds. The empty description
    // keeps CLI11's range text out of the help line.
    stage
        ->add_option("--period", periodSeconds_, "Seconds between discovery broadcasts (default 2)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.05, 3600.0).description(""));
    // Left at 0 when not given, and the help reads that as no limit; the range applies only to a
    // value that is given.
    stage->add_option("--jobs", jobs_, "Devices sent to at once (default: no limit)")
        ->type_name("N")
        ->check(CLI::Range(1, 100000).description(""));
    stage->add_option("--count", count_, "Stop after N devices succeeded")
        ->type_name("N")
        ->check(CLI::Range(1, 1000000).description(""));
    stage->add_option("--idle", idleSeconds_, "Stop when no new device came for this long")
        ->type_name("SECONDS")
        ->check(CLI::Range(1, 86400 * 7).description(""));
    // A flag: present sets again_ to true, and absent leaves it false.
    stage->add_flag("--again", again_,
                    "Also deliver what the history says a device received with success");
    stage->add_option("--attempts", attempts_, "Tries per device, a replug each (default 3)")
        ->type_name("N")
        ->check(CLI::Range(1, 100).description(""));
    stage->add_option("--bindings", bindings_, "At the end, which MAC got which sheet row (CSV)")
        ->type_name("FILE");
    DryRun(stage);
    Progress(stage);
    Capture(stage);
    stage->footer(
        std::string(
            "\nThe adapter listens and broadcasts a discovery request every period; each device\n"
            "seen for the first time gets the delivery (--logo, --config, both, or the anti-theft\n"
            "command of --lock-code or --template) with its own values. A device that\n"
            "succeeded gets nothing more, nor later while the station's history holds a success\n"
            "of the same bytes (unless --again); one that failed is tried again when it comes\n"
            "back after being away for two periods, up to --attempts. A sheet row goes to one\n"
            "device only, bound in the history before anything is sent. Ctrl-C (SIGINT) or\n"
            "SIGTERM stops it: no new delivery, those under way finish, then the summary.\n"
            "One line per event on standard error; --json writes one JSON object per event\n"
            "on standard output (seen, started, result, skipped, planned, summary).\n"
            "Exit status 0 when every device delivered to succeeded, 1 otherwise (or when\n"
            "none was), 2 on bad input.\n") +
        kCaptureFooter);

    // history takes no --adapter. Its --csv is a flag that fills csvOut_, unlike deliver's --csv
    // FILE, which fills csv_.
    auto* history = Command("history", "What the station delivered to which device");
    history->add_option("--since", since_, "From this day or time on (YYYY-MM-DD[ HH:MM:SS])")
        ->type_name("DATE");
    history->add_option("--mac", mac_, "One device")->type_name("MAC");
    history->add_flag("--failed", failed_, "Only deliveries that did not end in success");
    Json(history);
    history->add_flag("--csv", csvOut_, "Write CSV on standard output");
    history->footer(
        "\nOne line per device and kind of each delivery, oldest first: start and end\n"
        "time, MAC, kind, last status, file and the SHA-256 of the bytes sent, sheet row,\n"
        "operator, program, station, adapter. Every program of the station writes it.");

    // template itself takes no options; exactly one of list, save or delete must follow it.
    auto* templates = Command("template", "List, save or delete anti-theft templates");
    templates->require_subcommand(1);
    templates->footer(
        "\nThe templates of IniTemplate/Config.ini in the shared folder (/var/lib/brevant\n"
        "when installed, beside the program in a bundle). A saved template\n"
        "keeps the switch and, when it is on, the AC name and DNS servers (a DNS server\n"
        "not given is kept as the field's placeholder, which sends 0.0.0.0).");
    auto* list = Subcommand(templates, "list", "List the templates");
    Json(list);
    auto* save = Subcommand(templates, "save", "Save a new template");
    // A positional NAME. The empty type name drops CLI11's type placeholder from the help.
    save->add_option("NAME", templateName_, "The template's name")->type_name("")->required();
    Entries(save);
    Json(save);
    auto* remove = Subcommand(templates, "delete", "Delete a template");
    remove->add_option("NAME", templateName_, "The template's name (outer blanks are ignored)")
        ->type_name("")
        ->required();
    Json(remove);

    // Kept so that Parse can test whether help was the command reached, and so Usage can treat it
    // like no command.
    help_ = Command("help", "Show the help of a command");
    help_->add_option("COMMAND", helpTopic_, "The command (and for template: list, save or delete)")
        ->type_name("");
  }

  // The arguments come without the program's name. The first word is checked here so that an
  // unknown command gets a short message naming it. A first word that starts with '-' (for example
  // --help) is left to CLI11; an empty one is refused.
  ParseResult Parse(const std::vector<std::string>& arguments) {
    ParseResult result;
    if (arguments.empty())
      return Failure("a command is needed (see brevant-cli --help)");
    const std::string& first = arguments[0];
    const auto& names = CommandNames();
    if (first.empty() || (first[0] != '-' && first != "help" &&
                          std::find(names.begin(), names.end(), first) == names.end())) {
      return Failure("unknown command \"" + first + "\" (see brevant-cli --help)");
    }
    // As the kernel hands them: the program's name first.
    std::vector<const char*> argv = {"brevant-cli"};
    for (const std::string& argument : arguments)
      argv.push_back(argument.c_str());
    try {
      app_.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
      result.ok = result.help = true;
      result.helpText = HelpOfDeepest();
      return result;
    } catch (const CLI::CallForAllHelp&) {
      result.ok = result.help = true;
      result.helpText = HelpOfDeepest();
      return result;
    } catch (const CLI::ExtrasError&) {
      // CLI11 names them last first: in the order given instead.
      CLI::App* at = Deepest();
      // Joins CLI11's leftovers with single spaces and uses the plural for more than one. "scan
      // --adapter eth0 x y" gives "unexpected arguments: x y".
      std::string words;
      for (const std::string& word : at->remaining())
        words += (words.empty() ? "" : " ") + word;
      return Refused(arguments, "unexpected argument" +
                                    std::string(at->remaining().size() > 1 ? "s" : "") + ": " +
                                    words);
    } catch (const CLI::ParseError& error) {
      // Any other refusal, such as a range check or a missing required option, still becomes help
      // when -h or --help appears anywhere.
      return Refused(arguments, error.what());
    }

    // helpTopic_ holds the words after "help": none, one, or two for a template form.
    if (*help_) {
      result.ok = result.help = true;
      // After a parse the application's help is the parsed command's: the
      // general one comes from a parser that has parsed nothing.
      if (helpTopic_.empty()) {
        result.helpText = Parser().Usage("");
        return result;
      }
      // The first word is looked up among the commands and the second inside that command. "help
      // template save" reaches save. "help scan x" finds nothing inside scan and is refused. "help
      // help x" does not descend below help and gives help's own text.
      CLI::App* topic = Find(&app_, helpTopic_[0]);
      if (topic != nullptr && topic != help_ && helpTopic_.size() == 2)
        topic = Find(topic, helpTopic_[1]);
      if (topic == nullptr || helpTopic_.size() > 2) {
        std::string asked;
        for (const std::string& word : helpTopic_)
          asked += (asked.empty() ? "" : " ") + word;
        return Failure("help: there is no command \"" + asked + "\" (see brevant-cli --help)");
      }
      result.helpText = HelpOf(topic);
      return result;
    }
    return Finish();
  }

  // "template save" gives that form's help.
  std::string Usage(const std::string& command) {
    // Splits at the first blank. An unknown second word falls back to the command's own help, so
    // "template bogus" gives template's help. An empty, unknown or "help" command gives the
    // general help.
    const auto blank = command.find(' ');
    CLI::App* sub = command.empty() ? nullptr : Find(&app_, command.substr(0, blank));
    if (sub != nullptr && blank != std::string::npos) {
      CLI::App* form = Find(sub, command.substr(blank + 1));
      sub = form != nullptr ? form : sub;
    }
    if (sub == nullptr || sub == help_)
      return app_.help();
    return HelpOf(sub);
  }

 private:
  // A command directly under brevant-cli.
  CLI::App* Command(const std::string& name, const std::string& description) {
    return Subcommand(&app_, name, description);
  }
  // Each command gets its own -h,--help, and all are listed under a "Commands" heading in their
  // parent's help.
  static CLI::App* Subcommand(CLI::App* parent, const std::string& name,
                              const std::string& description) {
    auto* sub = parent->add_subcommand(name, description);
    sub->set_help_flag("-h,--help", "Show this help");
    sub->group("Commands");
    return sub;
  }

  // The subcommand of that name; nothing for any other name.
  static CLI::App* Find(CLI::App* parent, const std::string& name) {
    // The filtered form searches every subcommand, whether parsed or not, and the first match is
    // taken.
    const auto found =
        parent->get_subcommands([&](const CLI::App* sub) { return sub->get_name() == name; });
    return found.empty() ? nullptr : found.front();
  }

  void Json(CLI::App* sub) {
    // Every command with --json also gets --verbose. Both write the shared json_ and verbose_
    // fields.
    sub->add_flag("--json", json_, "Write one JSON object on standard output");
    sub->add_flag("--verbose", verbose_, "Print diagnostic lines on standard error too");
  }
  void Capture(CLI::App* sub) {
    // Finish refuses --capture-limit and --capture-lock-code without this option.
    sub->add_option("--capture", capture_, "Write every frame sent and received to this file")
        ->type_name("FILE");
    sub->add_option("--capture-limit", captureLimitMiB_,
                    "The capture stops growing at this size (default 256)")
        ->type_name("MIB")
        ->check(CLI::Range(1, 65536).description(""));
    sub->add_flag("--capture-lock-code", captureLockCode_,
                  "The lock code in the capture as sent (otherwise masked)");
  }
  void Adapter(CLI::App* sub) {
    // Required, so CLI11 itself refuses a command that takes an adapter when --adapter is missing.
    sub->add_option("--adapter", adapter_, "The adapter cabled to the devices (see adapters)")
        ->type_name("IFNAME")
        ->required();
  }
  void Targets(CLI::App* sub) {
    // Exactly one of the two; Finish says so.
    sub->add_flag("--all", all_, "Every device that answers the scan");
    // Each value is split at commas, and repeated options add to devices_; "--devices A,B
    // --devices C" yields A, B and C. The texts are checked as MACs only in Finish.
    sub->add_option("--devices", devices_,
                    "These devices (may be repeated), e.g. C8:3A:35:A1:B2:C3")
        ->type_name("MAC[,MAC...]")
        ->delimiter(',');
  }
  void Progress(CLI::App* sub) {
    // Progress includes Json, so a command that calls Progress must not call Json too.
    Json(sub);
    sub->add_flag("--quiet", quiet_, "No progress lines on standard error");
    // Only the length of a scan tick in milliseconds; a default of 1000 is kept when the option is
    // not given.
    sub->add_option("--tick-ms", tickMs_, "Length of a scan tick (default 1000)")
        ->type_name("MS")
        ->check(CLI::Range(1, 60000).description(""));
  }
  void Watch(CLI::App* sub) {
    sub->add_option("--watch", watchSeconds_, "Watch the results this long (default 60)")
        ->type_name("SECONDS")
        ->check(CLI::Range(1, 86400).description(""));
    // The FILE form of --csv, bound to csv_; history's flag of the same name is declared
    // separately.
    sub->add_option("--csv", csv_, "Also write the results to this CSV file")->type_name("FILE");
  }
  void DryRun(CLI::App* sub) {
    // Only a flag here; what a dry run writes or skips is left to the command that reads dryRun_.
    sub->add_flag("--dry-run", dryRun_,
                  "Check everything and write each device's file; send nothing but discovery");
  }
  void Entries(CLI::App* sub) {
    // Not both; Finish says so.
    sub->add_flag("--on", on_, "Protection on (the default without a template)");
    sub->add_flag("--off", off_, "Protection off");
    // Strings taken as given; no address check happens here. Finish passes them on only when they
    // were given.
    sub->add_option("--ac-name", acName_, "The AC name")->type_name("NAME");
    sub->add_option("--dns1", dns1_, "The primary DNS server (IPv4 or IPv6)")->type_name("ADDR");
    sub->add_option("--dns2", dns2_, "The secondary DNS server")->type_name("ADDR");
  }

  // A parse that failed; help asked for anywhere still wins, as the values
  // are checked before CLI11 looks at the help flag.
  ParseResult Refused(const std::vector<std::string>& arguments, const std::string& message) {
    // The text of a refused value never reaches the help path; only the presence of -h or --help
    // counts. "deliver --watch 0 --help" fails the range check, yet gives deliver's help.
    const bool helpAsked = std::any_of(arguments.begin(), arguments.end(),
                                       [](const auto& a) { return a == "-h" || a == "--help"; });
    if (helpAsked) {
      // The help topic is the first argument, plus the second for template when it is a word and
      // not an option, so "template save --help" gives save's help.
      std::string command = arguments[0];
      if (command == "template" && arguments.size() > 1 && !arguments[1].empty() &&
          arguments[1][0] != '-')
        command += " " + arguments[1];
      ParseResult result;
      result.ok = result.help = true;
      // Built on a fresh Parser, because this one has stopped partway through a failed parse.
      result.helpText = Parser().Usage(command);
      return result;
    }
    // Prefix(Deepest()) names the command reached, so the hint reads "see brevant-cli scan --help"
    // or "see brevant-cli template save --help".
    return Failure(message + " (see " + Prefix(Deepest()) + " --help)");
  }

  ParseResult Failure(std::string message) const {
    ParseResult result;
    result.error = std::move(message);
    return result;
  }

  // The command (or template form) the arguments reached.
  CLI::App* Deepest() {
    // After a parse, the unfiltered get_subcommands() lists only the parsed subcommands. This walk
    // therefore follows the path the arguments took, and stops at app_ when none was reached.
    CLI::App* current = &app_;
    while (!current->get_subcommands().empty())
      current = current->get_subcommands().front();
    return current;
  }
  std::string Prefix(const CLI::App* sub) const {
    std::string prefix;
    // Walks up the parents to app_, whose name is brevant-cli; save gives "brevant-cli template
    // save".
    for (const CLI::App* at = sub; at != nullptr; at = at->get_parent())
      prefix = at->get_name() + (prefix.empty() ? "" : " " + prefix);
    return prefix;
  }
  std::string HelpOf(CLI::App* sub) {
    if (sub == &app_)
      return app_.help();
    // The parent's path is passed as the prefix, so the usage line shows the full command.
    return sub->help(Prefix(sub->get_parent()), CLI::AppFormatMode::All);
  }
  std::string HelpOfDeepest() { return HelpOf(Deepest()); }

  // The options the parser filled, checked for what CLI11 cannot say.
  ParseResult Finish() {
    ParseResult result;
    CliOptions& o = result.options;
    // require_subcommand(1) guarantees exactly one parsed command once a parse has succeeded.
    CLI::App* command = app_.get_subcommands().front();
    o.command = command->get_name();
    const std::string see = " (see brevant-cli " + o.command + " --help)";
    if (o.command == "template") {
      // The single parsed form under template, which also requires exactly one.
      o.subcommand = command->get_subcommands().front()->get_name();
      o.templateName = templateName_;
    }
    o.adapter = adapter_;
    o.all = all_;
    // Every text must parse as a MAC, or the whole run is refused. Each is stored in
    // DeviceMacText's form, and one equal to an address already kept is dropped, keeping the first
    // order.
    for (const std::string& text : devices_) {
      const auto mac = ParseMacText(text);
      if (!mac) {
        return Failure("--devices: \"" + text +
                       "\" is no MAC address (six two-digit hexadecimal numbers separated by "
                       "colons, like C8:3A:35:A1:B2:C3)" +
                       see);
      }
      const std::string upper = DeviceMacText(*mac);
      if (std::find(o.devices.begin(), o.devices.end(), upper) == o.devices.end())
        o.devices.push_back(upper);
    }
    // Looks in the template form when there is one, otherwise in the command. An option the
    // command lacks is not found and counts as not given, so --logo is never read for sheet.
    // count() separates an option that was given from a field that only holds its default.
    const auto given = [&](const char* option) {
      const CLI::App* at =
          command->get_subcommands().empty() ? command : command->get_subcommands().front();
      const CLI::Option* found = at->get_option_no_throw(option);
      return found != nullptr && found->count() > 0;
    };
    if (given("--logo"))
      o.logo = logo_;
    if (given("--config"))
      o.config = config_;
    if (given("--sheet"))
      o.sheet = sheet_;
    if (given("--out"))
      o.out = out_;
    if (given("--csv"))
      o.csv = csv_;
    if (given("--lock-code"))
      o.lockCode = lockCode_;
    if (given("--lock-code-file"))
      o.lockCodeFile = lockCodeFile_;
    if (given("--ac-name"))
      o.acName = acName_;
    if (given("--dns1"))
      o.dns1 = dns1_;
    if (given("--dns2"))
      o.dns2 = dns2_;
    if (given("--template"))
      o.loadTemplate = loadTemplate_;
    if (given("--capture"))
      o.capture = capture_;
    // Default 256 cannot tell whether --capture-limit was typed, hence given();
    // --capture-lock-code is a flag, so its field suffices.
    if (!o.capture && (given("--capture-limit") || captureLockCode_))
      return Failure("--capture-limit and --capture-lock-code go with --capture FILE" + see);
    o.captureLimitMiB = captureLimitMiB_;
    o.captureLockCode = captureLockCode_;
    o.verbose = verbose_;
    if (on_ && off_)
      return Failure("--on and --off exclude each other" + see);
    // switchOn stays empty unless one of the two was given; with --off it is false.
    if (on_ || off_)
      o.switchOn = on_;
    o.watchSeconds = watchSeconds_;
    o.tickMs = tickMs_;
    o.json = json_;
    o.quiet = quiet_;
    o.dryRun = dryRun_;
    // Rounds to the nearest millisecond: 2.0 gives 2000, 0.05 gives 50, and 0.0504 gives 50.4 +
    // 0.5 = 50.9, truncated to 50.
    o.periodMs = static_cast<int>(periodSeconds_ * 1000.0 + 0.5);
    o.jobs = jobs_;
    o.count = count_;
    o.idleSeconds = idleSeconds_;
    o.again = again_;
    o.attempts = attempts_;
    if (given("--bindings"))
      o.bindings = bindings_;
    o.failedOnly = failed_;
    // csvOut_ is bound only under history; the extra test makes the rule plain here.
    o.csvOut = csvOut_ && o.command == "history";
    if (o.command == "history") {
      // An empty --since means no lower bound and is not checked.
      if (!since_.empty() && !IsDateText(since_))
        return Failure("--since: \"" + since_ +
                       "\" is no date (YYYY-MM-DD or YYYY-MM-DD HH:MM:SS)" + see);
      o.since = since_;
      // The text is stored in DeviceMacText's form, as --devices values are.
      if (given("--mac")) {
        const auto mac = ParseMacText(mac_);
        if (!mac)
          return Failure("--mac: \"" + mac_ + "\" is no MAC address" + see);
        o.mac = DeviceMacText(*mac);
      }
      if (o.json && o.csvOut)
        return Failure("--json and --csv exclude each other" + see);
    }

    // The equality fails the check for both and for neither. --all with --devices X gives true ==
    // true; neither gives false == false.
    const bool targeted =
        o.command == "deliver" || o.command == "sheet" || o.command == "antitheft";
    if (targeted && o.all == !o.devices.empty())
      return Failure(o.command + " needs either --all or --devices MAC[,MAC...]" + see);
    // Applies to every command that has both options, which are antitheft and stage.
    if (o.lockCode && o.lockCodeFile)
      return Failure("--lock-code and --lock-code-file exclude each other" + see);
    // Equal presence means both or neither was given. Both was already refused above, so for
    // antitheft this reports the missing lock code.
    if (o.command == "antitheft" && o.lockCode.has_value() == o.lockCodeFile.has_value()) {
      return Failure(std::string(o.lockCode ? "--lock-code and --lock-code-file exclude each other"
                                            : "antitheft needs --lock-code-file FILE (or "
                                              "--lock-code CODE)") +
                     see);
    }
    // deliver checks only which options are present; the file contents are not read here.
    if (o.command == "deliver") {
      if (!o.logo && !o.config)
        return Failure("deliver needs --logo FILE, --config FILE or both" + see);
      if (o.sheet && !o.config)
        return Failure("--sheet goes with --config: it tailors that file" + see);
    }
    if (o.command == "stage") {
      // --template alone counts as the anti-theft command, and the check below then still demands
      // a lock code.
      const bool antiTheft = o.lockCode || o.lockCodeFile || o.loadTemplate;
      if (antiTheft && (o.logo || o.config))
        return Failure(
            "stage delivers files (--logo, --config) or the anti-theft command "
            "(--lock-code-file, --lock-code, --template), not both" +
            see);
      // A stage run must carry one of the two deliveries: files, or the anti-theft command.
      if (!antiTheft && !o.logo && !o.config)
        return Failure("stage needs --logo FILE, --config FILE, both, or --lock-code-file FILE" +
                       see);
      if (antiTheft && !o.lockCode && !o.lockCodeFile)
        return Failure("the anti-theft command needs --lock-code-file FILE (or --lock-code CODE)" +
                       see);
      // The same rule as for deliver: a sheet only tailors --config.
      if (o.sheet && !o.config)
        return Failure("--sheet goes with --config: it tailors that file" + see);
    }
    // Passing every check above is the only path that sets ok without help.
    result.ok = true;
    return result;
  }

  // Holds every command and its bound options; a parse leaves its state set, so each Parser is
  // used for one parse.
  CLI::App app_;
  // Set in the constructor. After a parse, *help_ is true when help was the command given.
  CLI::App* help_ = nullptr;
  // The words after the help command, at most two when they name a topic.
  std::vector<std::string> helpTopic_;
  std::string adapter_;
  bool all_ = false;
  std::vector<std::string> devices_;
  // Shared by all commands that have these options. Finish copies each one only when given() finds
  // the option on the command reached.
  std::string logo_, config_, sheet_, out_, csv_, lockCode_, lockCodeFile_, acName_, dns1_, dns2_,
      loadTemplate_;
  std::string capture_;
  // The default when --capture-limit is not given; it is copied into the options whether or not
  // --capture was given.
  int captureLimitMiB_ = 256;
  bool captureLockCode_ = false;
  bool verbose_ = false;
  std::string templateName_;
  bool on_ = false;
  bool off_ = false;
  // The defaults the help texts name: watch 60 seconds, tick 1000 milliseconds.
  int watchSeconds_ = 60;
  int tickMs_ = 1000;
  bool json_ = false;
  bool quiet_ = false;
  bool dryRun_ = false;
  double periodSeconds_ = 2.0;
  // A value of 0 means the option was not given, since each range starts at 1.
  int jobs_ = 0;
  int count_ = 0;
  int idleSeconds_ = 0;
  bool again_ = false;
  // The default number of tries per device, as stage's help says.
  int attempts_ = 3;
  std::string bindings_;
  std::string since_;
  std::string mac_;
  bool failed_ = false;
  bool csvOut_ = false;
};

}  // namespace

// The first word Parse accepts besides "help" and options. A command added to the Parser but not
// listed here is refused as unknown before CLI11 sees it.
const std::vector<std::string>& CommandNames() {
  static const std::vector<std::string> names = {"adapters",  "scan",  "deliver", "sheet",
                                                 "antitheft", "stage", "history", "template"};
  return names;
}

std::string UsageText(const std::string& command) {
  // A fresh Parser each call, so its help reflects no parse.
  return Parser().Usage(command);
}

ParseResult ParseCliArguments(const std::vector<std::string>& arguments) {
  // CLI11 reports what it refuses by exceptions; nothing else escapes.
  try {
    // A fresh Parser per call, so no field or parsed command from an earlier call remains.
    return Parser().Parse(arguments);
  } catch (const std::exception& error) {
    ParseResult result;
    result.error = error.what();
    return result;
  }
}

}  // namespace brevant::cli

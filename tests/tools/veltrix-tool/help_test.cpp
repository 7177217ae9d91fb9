// What the two programs say about themselves: veltrix-tool's usage, help per command and
// version; veltrix's --help and --version, its key-script example (which runs) and its
// manual page; and the README's tables, which must list every option that either
// program's help names.
#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>

#include "support/scratch_dir.h"
#include "tool_fixture.h"

namespace tool_test {
namespace {

// Used with regex_match, so the whole rest of the output must be two or three numbers and one line
// end, as in "1.2\n" or "1.2.3\n".
const std::regex kVersion("[0-9]+\\.[0-9]+(\\.[0-9]+)?\n");

TEST_F(ToolTest, UsageHelpAndVersion) {
  const Result usage = Run({"--help"});
  ASSERT_EQ(usage.exit_code, 0);
  // rfind with position 0 can match at the start alone, which makes it a test for a prefix.
  EXPECT_EQ(usage.out.rfind("Usage: veltrix-tool COMMAND", 0), 0u) << usage.out;
  EXPECT_NE(usage.out.find("veltrix-tool help [COMMAND]"), std::string::npos) << usage.out;
  // No arguments at all count as a request for help: exit code 0 and the same text as --help, not
  // a usage error.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"help"}, {"-h"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Result r = Run(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, usage.out);
    EXPECT_EQ(r.err, "");
  }
  for (const char* command : {"opl", "render", "check"}) {
    SCOPED_TRACE(command);
    const Result r = Run({"help", command});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, Run({command, "--help"}).out);
    EXPECT_EQ(r.out.rfind(std::string("Usage: veltrix-tool ") + command + " ", 0), 0u) << r.out;
  }
  const Result version = Run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  // An assertion and not an expectation, because substr(13) below skips the 13 characters of
  // "veltrix-tool " and throws on a shorter text.
  ASSERT_EQ(version.out.rfind("veltrix-tool ", 0), 0u) << version.out;
  EXPECT_TRUE(std::regex_match(version.out.substr(13), kVersion)) << version.out;

  // Wrong usage ends with 2, unlike the 1 that check gives for errors it finds. Just the first
  // line of standard error is compared, so more text may follow it.
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  } cases[] = {
      {{"help", "paint"}, "veltrix-tool: unknown command 'paint'"},
      {{"help", "opl", "song"}, "veltrix-tool help: one COMMAND at most"},
      {{"paint"}, "veltrix-tool: unknown command 'paint'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_line);
    const Result r = Run(c.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
    EXPECT_EQ(r.out, "");
  }
}

// Runs `command` through the shell and collects its standard output; standard error is left out
// unless the command redirects it. `status` gets the exit code, or -1 if a signal ended the shell.
// If the pipe cannot be opened it is not touched, which is why callers start it at -1.
std::string Output(const std::string& command, int* status) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // pclose waits for the command and returns a wait status, not an exit code; the code may be
    // taken from it only after a normal exit.
    const int code = ::pclose(pipe);
    *status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
  }
  return out;
}

TEST(ViewerHelp, NamesHAndTheStopAndItsExitCodeAndTheVersion) {
  int status = -1;
  const std::string help = Output(VELTRIX_BINARY_DIR "/veltrix -h", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(help, Output(VELTRIX_BINARY_DIR "/veltrix --help", &status));
  for (const char* text :
       {"-h, --help", "--version", "60 seconds of machine time", "exit code 124", "exit code 2"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text << " in\n" << help;
  }
  const std::string version = Output(VELTRIX_BINARY_DIR "/veltrix --version", &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(version.rfind("veltrix ", 0), 0u) << version;
  EXPECT_TRUE(std::regex_match(version.substr(8), kVersion)) << version;
}

// The options a help text lists: the first name of each line of its option list ("-o" of
// "-o, --output FILE", "--raw"), the help option itself left out.
std::set<std::string> ListedOptions(const std::string& help, const std::string& list_start) {
  // A text without `list_start` gives an empty set, and a loop over that checks nothing.
  std::set<std::string> options;
  const size_t start = help.find(list_start);
  if (start == std::string::npos) return options;
  std::istringstream lines(help.substr(start));
  // Continuation lines are indented deeper than six spaces or do not start with a dash, so they
  // fall through. The name ends at the first character that is neither letter nor dash: "  -o,
  // --output FILE" gives "-o", and "  --signal=sum" gives "--signal".
  const std::regex option_line("^ {2,6}(-[-a-zA-Z]+).*");
  std::string line;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (!std::regex_match(line, match, option_line)) continue;
    if (match[1] != "-h" && match[1] != "--help") options.insert(match[1]);
  }
  return options;
}

// The README's lines from the one that starts with `header` to the next empty line.
std::string ReadmeTable(const std::string& header) {
  const std::string readme = ReadFile(fs::path(VELTRIX_SOURCE_DIR) / "README.md");
  // The line end in front ties the header to the start of a line. It stays in the result, so a row
  // can be looked up by "\n| ".
  const size_t start = readme.find("\n" + header);
  if (start == std::string::npos) return "";
  // The search begins behind that first line end. With no empty line after the table, the count is
  // so large that substr runs to the end of the file.
  return readme.substr(start, readme.find("\n\n", start + 1) - start);
}

TEST_F(ToolTest, TheReadmeTablesListEveryOption) {
  const std::string commands = ReadmeTable("| command | what it does |");
  ASSERT_FALSE(commands.empty());
  for (const char* command :
       {"build", "pack", "list", "extract", "check", "render", "song", "play", "opl"}) {
    SCOPED_TRACE(command);
    // The space after the name makes it a whole word, and the leading line end keeps the match in
    // the first column.
    const size_t row_start = commands.find(std::string("\n| `") + command + " ");
    ASSERT_NE(row_start, std::string::npos) << "no row in\n" << commands;
    const std::string row =
        commands.substr(row_start, commands.find('\n', row_start + 1) - row_start);
    const Result help = Run({command, "--help"});
    // For a command with a short and a long name it is the one its help puts first that the row
    // must hold.
    for (const std::string& option : ListedOptions(help.out, "\nOptions:")) {
      EXPECT_NE(row.find(option), std::string::npos) << option << " in " << row;
    }
  }
  const std::string viewer_options = ReadmeTable("| option | what it does |");
  ASSERT_FALSE(viewer_options.empty());
  int status = -1;
  const std::string help = Output(VELTRIX_BINARY_DIR "/veltrix --help", &status);
  // The viewer's list has no heading to search for, so it starts at the first line that opens with
  // two spaces and a long option.
  const std::set<std::string> options = ListedOptions(help, "\n  --");
  // Guards the loop below: if the help's layout changed and few or no options were recognised, the
  // loop would pass almost unchecked.
  EXPECT_GT(options.size(), 10u) << help;
  for (const std::string& option : options) {
    // The backtick means that the option must open a code span; what follows is free, so
    // `--keys=FILE` would serve for --keys.
    EXPECT_NE(viewer_options.find("`" + option), std::string::npos) << option;
  }
}

// Each command's usage names every option of its list (but --raw, the other name of
// --signal=sum), and so does the command's entry in the tool's manual page.
TEST_F(ToolTest, TheUsageAndTheManualPageNameEveryOption) {
  const std::string man = ReadFile(fs::path(VELTRIX_SOURCE_DIR) / "docs/man/veltrix-tool.1.scd");
  for (const char* command :
       {"build", "pack", "list", "extract", "check", "render", "song", "play", "opl"}) {
    SCOPED_TRACE(command);
    const std::string help = Run({command, "--help"}).out;
    // The usage is everything up to the first empty line, so it may take several lines.
    const std::string usage = help.substr(0, help.find("\n\n"));
    const size_t start = man.find(std::string("\n*") + command + "* ");
    ASSERT_NE(start, std::string::npos) << "no entry in the manual page";
    // An entry ends where an empty line is followed by the next bold name or by a heading,
    // whichever comes first. If neither follows, both searches give npos and the entry runs to the
    // end of the page.
    const size_t end = std::min(man.find("\n\n*", start + 1), man.find("\n\n#", start + 1));
    const std::string entry = man.substr(start, end - start);
    for (const std::string& option : ListedOptions(help, "\nOptions:")) {
      if (option != "--raw") {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
      }
      // The closing star demands the full name, so a longer option with the same beginning does
      // not count.
      EXPECT_NE(entry.find("*" + option + "*"), std::string::npos) << option << " in " << entry;
    }
  }
}

// The example lines of veltrix --help's key scripts: the first indented lines after "For
// example".
std::vector<std::string> KeyScriptExample(const std::string& help) {
  std::vector<std::string> lines;
  const size_t start = help.find("For example");
  if (start == std::string::npos) return lines;
  std::istringstream text(help.substr(start));
  std::string line;
  while (std::getline(text, line)) {
    // Lines without indent before the example, such as the rest of the sentence, are skipped; once
    // a line has been taken, the first one without indent ends it. Two spaces are removed, and any
    // deeper indent is kept.
    const bool indented = line.rfind("  ", 0) == 0;
    if (indented) lines.push_back(line.substr(2));
    if (!indented && !lines.empty()) break;
  }
  return lines;
}

TEST(ViewerHelp, TheKeyScriptExampleRunsAsItSays) {
  int status = -1;
  const std::vector<std::string> example =
      KeyScriptExample(Output(VELTRIX_BINARY_DIR "/veltrix --help", &status));
  // Fails here if the help lost its example, before an empty script could be run.
  ASSERT_EQ(example.size(), 3u);
  testing_support::ScratchDir dir;
  std::string script;
  for (const std::string& line : example) script += line + "\n";
  dir.Write("example.keys", script);
  // The demo pack of the build, as a run from anywhere shows it.
  const std::string command = "cd '" + dir.path().string() +
                              "' && '" VELTRIX_BINARY_DIR
                              "/veltrix' --display=headless --keys=example.keys 2>&1";
  // The command changes into the scratch folder first, so the relative names example.keys and
  // menu.png both lie there. Standard error is merged in, which puts it into the failure text.
  const std::string out = Output(command, &status);
  EXPECT_EQ(status, 0) << out;
  // The first eight bytes of a PNG file are its fixed signature, enough to show that the script's
  // shot was written as a picture.
  EXPECT_EQ(ReadFile(dir / "menu.png").substr(0, 8), "\x89PNG\r\n\x1a\n") << "the shot";
  EXPECT_NE(out.find("Arts: "), std::string::npos) << "left through the outro: " << out;
}

// The manual page (its source) names every option --help lists, --version, the key
// scripts with --help's example, and the exit codes --help gives.
TEST(ViewerHelp, TheManualPageSaysWhatTheHelpSays) {
  const std::string man = ReadFile(fs::path(VELTRIX_SOURCE_DIR) / "docs/man/veltrix.1.scd");
  int status = -1;
  const std::string help = Output(VELTRIX_BINARY_DIR "/veltrix --help", &status);
  for (const std::string& option : ListedOptions(help, "\n  --")) {
    EXPECT_NE(man.find("*" + option + "*"), std::string::npos) << option;
  }
  for (const char* text : {"*-h*, *--help*", "*--version*", "# KEY SCRIPTS", "*124*", "*128*",
                           "*130* for Ctrl+C", "*+100*", "*press* _KEY_, *release* _KEY_",
                           "*tap* _KEY_", "*type* _TEXT_", "*shot* _FILE.png_", "*dump* _FILE_"}) {
    EXPECT_NE(man.find(text), std::string::npos) << text;
  }
  std::string example;
  for (const std::string& line : KeyScriptExample(help)) example += line + "\n";
  // An empty example would turn the search below into one for an empty fenced block.
  ASSERT_FALSE(example.empty());
  // The page must hold the lines word for word as a fenced block, without the two spaces of indent
  // that the help gives them.
  EXPECT_NE(man.find("```\n" + example + "```\n"), std::string::npos) << example;
}

}  // namespace
}  // namespace tool_test

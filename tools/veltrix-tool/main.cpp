// veltrix-tool: the companion tool, one subcommand per job.
#include <cstring>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "formats/tool_files/tool_files.h"
#include "host/host_files/host_files.h"

namespace tool {
namespace {

// The subcommands, in the order --help lists them. To add one: a file NAME_command.cpp
// with its Run function, the declaration in commands.h, a row here, the file in
// CMakeLists.txt.
constexpr Command kCommands[] = {
    {"opl", "render an OPL2 register log to a WAV file", RunOpl},
    {"song", "compile a song source to an .AMD module", RunSong},
    {"play", "render a module through the player to a WAV file", RunPlay},
    {"pack", "make an archive of files", RunPack},
    {"list", "list the entries of an archive", RunList},
    {"extract", "write the entries of an archive to files", RunExtract},
    {"check", "check an archive as the viewer will use it", RunCheck},
    {"build", "make an art pack from a folder tree or an archive of one", RunBuild},
    {"render", "draw a picture as the viewer does, to a PNG file", RunRender},
};

void PrintHelp(std::ostream& out) {
  out << "Usage: veltrix-tool COMMAND [ARGS...]\n"
         "       veltrix-tool help [COMMAND]   (or COMMAND --help)\n"
         "       veltrix-tool --version\n\nCommands:\n";
  for (const Command& command : kCommands) {
    out << "  " << std::left << std::setw(10) << command.name << std::right << ' '
        << command.summary << '\n';
  }
}

// The result points into kCommands, which lives as long as the program. Null means there is no
// such command, and callers have to test for it. Names match exactly, letter case included.
const Command* FindCommand(const std::string& name) {
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

}  // namespace

// Reports and returns the exit code in one go, so a caller can end with a single return statement.
// This one is for wrong words on the command line, Failure for work that went wrong.
int UsageError(const char* name, const std::string& what) {
  host_files::Say(std::string("veltrix-tool ") + name,
                  what + "\nTry 'veltrix-tool " + name + " --help'.");
  return kExitUsage;
}

int Failure(const char* name, const std::string& what) {
  host_files::Say(std::string("veltrix-tool ") + name, what);
  return kExitFailure;
}

void Warning(const char* name, const std::string& what) {
  host_files::Warn(std::string("veltrix-tool ") + name, what);
}

// Runs work and passes its exit code through; when memory runs out, the message in error is
// reported under the subcommand's name instead.
int WorkOnFile(const char* name, const std::string& where, const std::function<int()>& work) {
  int code = kExitFailure;
  std::string error;
  if (!NamingOutOfMemory(where, &error, [&] {
        code = work();
        // True whatever the code is: work has already reported its own failures, and false here
        // would send them through Failure a second time.
        return true;
      })) {
    return Failure(name, error);
  }
  return code;
}

}  // namespace tool

namespace {

// The help goes to the error stream here, as it was not asked for, and standard output stays empty
// for a program reading it.
int UnknownCommand(const std::string& name) {
  host_files::Say("veltrix-tool", "unknown command '" + host_files::ShownWord(name) + "'");
  tool::PrintHelp(std::cerr);
  return tool::kExitUsage;
}

int RunTool(int argc, char** argv) {
  // Without any word the tool acts as if "help" had been given, so past the help branch argc is at
  // least 2.
  const std::string name = argc < 2 ? "help" : argv[1];
  if (name == "help" || name == "--help" || name == "-h") {
    // Only the word "help" takes a COMMAND after it; with --help or -h, further words are ignored.
    if (name != "help" || argc < 3) {
      tool::PrintHelp(std::cout);
      return tool::kExitOk;
    }
    if (argc > 3) {
      host_files::Say("veltrix-tool help", "one COMMAND at most\nTry 'veltrix-tool help'.");
      return tool::kExitUsage;
    }
    const tool::Command* command = tool::FindCommand(argv[2]);
    // "help list" runs the list command with --help, so each usage text is kept in one place,
    // beside its command.
    return command ? command->run({"--help"}) : UnknownCommand(argv[2]);
  }
  if (name == "--version") {
    std::cout << "veltrix-tool " VELTRIX_VERSION "\n";
    return tool::kExitOk;
  }
  const tool::Command* command = tool::FindCommand(name);
  // The subcommand gets the words after its own name: for "veltrix-tool list a.dat" that is just
  // "a.dat".
  return command ? command->run(std::vector<std::string>(argv + 2, argv + argc))
                 : UnknownCommand(name);
}

}  // namespace

int main(int argc, char** argv) {
  host_files::OpenStandardStreams();
  host_files::RemoveTemporaryFilesOnSignals();
  int exit_code = tool::RunReportingOutOfMemory([&] { return RunTool(argc, argv); });
  // What the command printed must have arrived: a listing cut short by a full disk fails.
  std::string error;
  if (!host_files::FlushStandardOutput(&error)) {
    host_files::Say("veltrix-tool", error);
    // Only a success is turned into a failure; a usage error keeps its own exit code.
    if (exit_code == tool::kExitOk) exit_code = tool::kExitFailure;
  }
  return exit_code;
}

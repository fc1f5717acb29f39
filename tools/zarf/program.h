// The command-line program: start-up, then the usage screen or the report.
#ifndef ZARF_TOOLS_ZARF_PROGRAM_H_
#define ZARF_TOOLS_ZARF_PROGRAM_H_

#include <string>

namespace zarf::internal {

/// Runs the program on the command line (argc, argv) exactly as the system delivered it.
[[noreturn]] void RunProgram(int argc, char** argv);

/// Queues the report for the named file and returns its exit code; a failed read ends the run
/// with the fatal error stop after the lines before it. Every routine opens the file by name.
int WriteArchiveReport(const std::string& name);

}  // namespace zarf::internal

#endif  // ZARF_TOOLS_ZARF_PROGRAM_H_

// The program entry: start-up, then the usage screen or the report.
#ifndef ZARF_DRIVER_PROGRAM_H_
#define ZARF_DRIVER_PROGRAM_H_

namespace zarf {

/// Runs the program on the command line (argc, argv) exactly as the system delivered it.
[[noreturn]] void RunProgram(int argc, char** argv);

}  // namespace zarf

#endif  // ZARF_DRIVER_PROGRAM_H_

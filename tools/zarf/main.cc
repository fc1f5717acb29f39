// zarf: tells which archiver made a file.
#include "tools/zarf/program.h"

int main(int argc, char** argv) { zarf::internal::RunProgram(argc, argv); }

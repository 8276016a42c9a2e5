/*
 * Hands the command line and PlugEveryPart to RunProgram, whose result becomes the exit code.
 */
#include "shell/gui/Program.h"

int main(int argc, char* argv[]) { return vl::RunProgram(argc, argv, vl::PlugEveryPart); }

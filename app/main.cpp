#include "core/gui/Startup.h"

int main(int argc, char* argv[]) { return vl::RunProgram(argc, argv); }

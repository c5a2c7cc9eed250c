// Zv5: the main program.
#include "ui/main/MainStartup.h"

int main(int argc, char** argv) { return zv::RunProgram(argc, argv); }

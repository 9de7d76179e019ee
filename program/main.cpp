// Lumora: the program a user starts.
#include "program/Program.h"

int main(int argc, char** argv) { return LumoraMain(argc, argv); }

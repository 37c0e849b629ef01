#include "shell/program.h"

int main(int argc, char** argv) { return t726::RunProgram(argc, argv); }

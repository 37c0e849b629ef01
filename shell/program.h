#pragma once

namespace t726 {

// Parses the command line, sets up the port, the terminal and the working
// directory, runs start-up and the editor; returns the exit status.
int RunProgram(int argc, char** argv);

}  // namespace t726

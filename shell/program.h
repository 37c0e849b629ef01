#pragma once

namespace t726 {

struct Session;

// Parses the command line, sets up the port, the terminal and the working
// directory, runs start-up and the editor; returns the exit status.
int RunProgram(int argc, char** argv);

// Start-up on an assembled session: the port's idle state, the working
// image file, the calibration, page 1 and the editor. Returns the editor's
// exit status.
int StartUp(Session& s);

}  // namespace t726

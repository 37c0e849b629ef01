#include "shell/program.h"

namespace t726 {

int RunProgram(int, char**) { return 0; }

}  // namespace t726

// The gaulight program behind either entry point.
#pragma once

namespace gau {

// The whole command line program. Arguments are UTF-8 on Windows (converted from the wide
// command line by its entry point) and the system's own bytes elsewhere.
int RunGaulight(int argc, char** argv);

}  // namespace gau

#pragma once
// Where the program keeps its settings, language file, catalogs and temporary files.
#include <string>

namespace tessaly {

// The folder of the running executable (read from /proc/self/exe), with no trailing "/";
// "." when it cannot be told.
std::string ProgramFolder();

}  // namespace tessaly

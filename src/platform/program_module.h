#pragma once
// Parts of the program built as modules of their own (shared objects beside the program) and
// opened the first time a file needs them, so that a start does not load, relocate and set up
// the large libraries they link (the metadata library and its XML and compression libraries).
// A module sits in the program's folder (a build folder, an unpacked archive) or, installed, in
// the program's private library folder (<prefix>/lib/<triplet>/tessaly).
#include <string>
#include <vector>

namespace tessaly {

// The path of the module file `name` ("tessaly-photo-tags.so") the program opens: the first of
// the places above that holds it; "" when none does.
std::string ProgramModulePath(const std::string& name);

// Every module the program has.
inline constexpr const char* kProgramModules[] = {"tessaly-photo-tags.so"};

// The module files the program would open (ProgramModulePath of each that is there), for the
// sandbox's read places.
std::vector<std::string> ProgramModuleFiles();

// Opens the module file `name` and answers the address of its symbol `entry`; null when the
// module is missing, cannot be loaded or lacks the symbol. The module stays open for the rest of
// the run (the objects it makes live as long).
void* OpenProgramModule(const std::string& name, const char* entry);

}  // namespace tessaly

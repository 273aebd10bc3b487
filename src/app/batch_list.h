#pragma once
// Lists of file names given to tessaly-batch in a file (--files-from), so that a list of any length
// never passes through the command line.
#include <string>

#include "platform/name_list.h"

namespace tessaly {

// Appends the names in the file at `path`, or on standard input for "-", to `names`: one per line
// ('\n') or, with `separator` '\0', as `find -print0` writes them. A line's '\r' (Windows line
// ends) and trailing blanks and tabs are no part of its name; otherwise each name is kept byte for
// byte (leading blanks and bytes that are not UTF-8 included), and a NUL-separated list keeps
// every byte, so a name that really ends in a blank is reachable with it. Empty names are left
// out, and a last name without its separator counts. Throws FileError "Cannot read the file list \"<path>\". <reason>"
// when the file cannot be opened or read (a folder included).
// Room for the names is reserved from the file's size, so a list of a million names is read
// into about its own size in memory.
void ReadFileListFrom(const std::string& path, char separator, NameList& names);

}  // namespace tessaly

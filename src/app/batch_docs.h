#pragma once
// What a user reads about tessaly-batch, made from the declarations: the option list that --help
// prints and the man page shows, the key reference of --list-keys and of the man page. The man
// page is generated at build time from data/man/tessaly-batch.1.in by these functions, so the
// installed page and the program cannot disagree.
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// One option of the runner.
struct BatchOption {
  std::string names;  // "--settings", "-h, --help"
  const char* value;  // its value's name ("FILE"), or nullptr for a flag
  std::string help;   // what it does, one paragraph (--help wraps it to 80 columns)
  // Further sentences the man page adds (plain text), or nullptr.
  const char* more = nullptr;
  bool output = false;  // one of the output options ([Output] section)
};

// The options in the order --help lists them.
const std::vector<BatchOption>& BatchOptions();

// Whether `name` ("--tab") is an option that takes a value.
bool OptionTakesValue(const std::string& name);

// The option list as --help prints it: two columns within 80, the output options after a heading.
std::string HelpOptionList();

// The keys of the group `name` ("window", an operation's name, "output"), or of every group when
// `name` is empty, as --list-keys prints them: each key with its type, range or choices, design
// value and description, within 80 columns. Throws ConversionError for a name that is none.
std::string ListKeys(const std::string& name);

// The names --list-keys takes: "window, watermark, …, output".
std::string KeyGroupNames();

// The man page from its template: "@OPTIONS@" and "@KEYS@" on lines of their own become the
// option list and the key reference in roff.
std::string ManPage(const std::string& templateText);

}  // namespace tessaly

#pragma once
// Typed errors of the core. Each carries the message the user sees; the window shows it in the
// application's error box, a batch loop ends at the file that raised it.
#include <stdexcept>
#include <string>

namespace tessaly {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A field's text is not a number: "'abc' is not a valid integer value".
class ConversionError : public Error {
 public:
  using Error::Error;
};

// A picture file could not be decoded (corrupt, truncated, wrong format, too large).
class ImageReadError : public Error {
 public:
  using Error::Error;
};

// A file could not be opened, created, written or renamed; the message names the path.
class FileError : public Error {
 public:
  using Error::Error;
};

}  // namespace tessaly

#pragma once
// Writing whole files so that a target is replaced only by a completely written file: the data
// goes to a temporary file beside the target, is flushed to disk and then renamed over it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tessaly {

// Writes `size` bytes at `data` to `path`, replacing any file there only once everything has been
// written and flushed (temporary file in the same folder, fsync, rename). A replaced file keeps
// its permissions; a new one gets the usual ones (0666 less the umask).
// Throws FileError "Cannot create file \"<path>\". <reason>" when the folder is missing or not
// writable, the disk is full, or any step fails; the temporary file is then removed and an old
// file at `path` stays as it was.
void WriteFileAtomic(const std::string& path, const void* data, size_t size);
// The same for a byte vector.
void WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& data);

// Reads the whole file at `path`. Throws FileError "Cannot open file \"<path>\". <reason>" when
// the file cannot be opened or read.
std::vector<uint8_t> ReadWholeFile(const std::string& path);

// Test seam: before each block is written, `fault(bytesWrittenSoFar)` is asked; when it returns
// true the write fails there as if the disk were full. An empty function switches faults off.
void SetWriteFaultForTesting(std::function<bool(size_t bytesWritten)> fault);

}  // namespace tessaly

#pragma once
// A decoder that misbehaves on purpose, compiled only into the test variant of the runner
// (tessaly-batch-hostile, built with TESSALY_HOSTILE_DECODER): the BMP decoder hands every file
// to MisbehaveOnMarkedInput first. A file that starts with a marker line
//
//   TESSALY-HOSTILE read PATH     opens PATH and reads a byte
//   TESSALY-HOSTILE write PATH    creates PATH and writes a byte
//   TESSALY-HOSTILE socket        opens an IPv4 TCP socket
//   TESSALY-HOSTILE exec PATH     starts the program PATH and waits for it
//   TESSALY-HOSTILE crash         ends the process at once, as a crashing decoder does
//   TESSALY-HOSTILE hang          never returns, as a decoder caught in a loop
//
// does what it says, as an exploited decoder would. When that works, the file decodes as a
// 2 × 2 white picture; when the system refuses, the decoder fails on the file naming the refusal.
// Every other file decodes as usual.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/bitmap.h"

namespace tessaly::test {

// The picture of a marked input whose action worked; nothing for an unmarked one. Throws
// ImageReadError "the hostile action '<action>' was refused: <reason>" when it failed.
std::optional<Bitmap> MisbehaveOnMarkedInput(const uint8_t* data, size_t size);

}  // namespace tessaly::test

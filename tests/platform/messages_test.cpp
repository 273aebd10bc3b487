// The texts the program shows about names and limits: a file name can never drive the terminal
// or forge a line, and a refused picture names the limit that refused it.
#include <gtest/gtest.h>

#include <string>

#include "platform/decode_limit.h"
#include "platform/utf8.h"

namespace tessaly {
namespace {

TEST(EscapedForTerminalTest, ControlBytesAndBytesThatAreNotUtf8AreShownEscaped) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"photo.jpg", "photo.jpg"},
      {"\xe7\x85\xa7\xe7\x89\x87.jpg", "\xe7\x85\xa7\xe7\x89\x87.jpg"},  // UTF-8 kept
      {"a\x1b]0;owned\x07.jpg", "a\\e]0;owned\\x07.jpg"},                  // retitles a terminal
      {"a.jpg\ntessaly-batch: b.jpg: written", "a.jpg\\ntessaly-batch: b.jpg: written"},
      {"tab\there\r", "tab\\there\\r"},
      {"del\x7f", "del\\x7f"},
      {"c1\xc2\x9b" "31m", "c1\\xc2\\x9b31m"},  // the one-byte CSI of C1
      {"latin\xe9.jpg", "latin\\xe9.jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapedForTerminal(c.name), c.shown) << c.shown;
}

TEST(TooLargeMessageTest, NamesTheMemoryLimitWhenARunSetIt) {
  EXPECT_EQ(TooLargeMessage(20000, 20000),
            "the picture is too large (20000 \xC3\x97 20000): more than the limit of 1.0 GB on a "
            "decoded picture");
  SetMaxDecodedPictureBytes(uint64_t(3) << 29);
  EXPECT_EQ(TooLargeMessage(20000, 20000),
            "the picture is too large (20000 \xC3\x97 20000): more than the memory limit of 1.5 GB");
  SetMaxDecodedPictureBytes(uint64_t(512) << 20);
  EXPECT_EQ(TooLargeMessage(9, 9), "the picture is too large (9 \xC3\x97 9): more than the memory limit of 512.0 MB");
  SetMaxDecodedPictureBytes(0);
}

}  // namespace
}  // namespace tessaly

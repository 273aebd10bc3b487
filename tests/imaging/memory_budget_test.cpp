#include "imaging/memory_budget.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <chrono>
#include <thread>
#include <vector>

#include "imaging/image_file.h"
#include "platform/bmp_codec.h"
#include "platform/decode_limit.h"
#include "platform/file_write.h"
#include "platform/jpeg_codec.h"
#include "platform/png_codec.h"
#include "platform/webp_codec.h"
#include "platform/tiff_codec.h"
#include "platform/gif_codec.h"
#include "support/frame_fixtures.h"
#include "support/support.h"

namespace tessaly {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t kMiB = uint64_t(1) << 20;

// The header estimate: sizes as the files claim them, a decode at least as large as the decoded
// pixels (and, for a progressive JPEG, its coefficients), nothing for files it cannot tell.
TEST(PictureHeaderTest, EstimatesTheDecodeFromTheHeaderAlone) {
  test::TempDir dir;
  const Bitmap photo = test::MakePhoto(40, 30);
  WriteFileAtomic(dir.file("a.jpg"), EncodeJpeg(photo));
  WriteFileAtomic(dir.file("b.PNG"), EncodePng(photo));
  WriteFileAtomic(dir.file("c.bmp"), WriteBmp(photo));
  WriteFileAtomic(dir.file("bomb.jpeg"), test::JpegHeaderBomb(18000, 18000));
  WriteFileAtomic(dir.file("rle.bmp"), test::BmpClaiming(32000, 32000, 8, 1));
  WriteFileAtomic(dir.file("noise.jpg"), Bytes(100, 0x55));
  WriteFileAtomic(dir.file("a.gif"), EncodeJpeg(photo));

  for (const char* name : {"a.jpg", "b.PNG", "c.bmp"}) {
    const auto header = ReadPictureHeader(dir.file(name), OutputOptions{});
    ASSERT_TRUE(header) << name;
    EXPECT_EQ(header->width, 40) << name;
    EXPECT_EQ(header->height, 30) << name;
    EXPECT_GE(header->decodeBytes, 40u * 30 * 3) << name;
    EXPECT_LT(header->decodeBytes, kMiB) << name;
  }
  const uint64_t side = 18000;
  const auto bomb = ReadPictureHeader(dir.file("bomb.jpeg"), OutputOptions{});
  ASSERT_TRUE(bomb);
  EXPECT_EQ(bomb->width, 18000);
  // The decoded picture and the coefficients of a 4:2:0 file (1.5 samples a pixel, 2 bytes each).
  EXPECT_GE(bomb->decodeBytes, side * side * 3 + side * side * 3);
  EXPECT_LT(bomb->decodeBytes, side * side * 7);
  const auto rle = ReadPictureHeader(dir.file("rle.bmp"), OutputOptions{});
  ASSERT_TRUE(rle);
  EXPECT_EQ(rle->height, 32000);
  EXPECT_GE(WorkingSetBytes(*rle), uint64_t(32000) * 32000 * 7);  // 8 bits, then 24-bit copies

  EXPECT_FALSE(ReadPictureHeader(dir.file("noise.jpg"), OutputOptions{}));
  EXPECT_FALSE(ReadPictureHeader(dir.file("a.gif"), OutputOptions{}));
  EXPECT_FALSE(ReadPictureHeader(dir.file("missing.png"), OutputOptions{}));
  EXPECT_FALSE(PictureHeaderOf(".png", nullptr, 0, 0));
  EXPECT_FALSE(PictureHeaderOf(".bmp", test::BmpClaiming(0, 5, 24, 0).data(), 60, 60));
}

TEST(PictureHeaderTest, WebpTiffAndGifHeadersGiveTheirSizeWhereverTheyLie) {
  test::TempDir dir;
  const Bitmap photo = test::MakePhoto(40, 30);
  WriteFileAtomic(dir.file("a.webp"), EncodeWebp(photo, {90, false}));
  WriteFileAtomic(dir.file("b.TIF"), EncodeTiff(photo));  // its directory follows the pixels
  WriteFileAtomic(dir.file("c.gif"), EncodeGif(photo));
  for (const char* name : {"a.webp", "b.TIF", "c.gif"}) {
    const auto header = ReadPictureHeader(dir.file(name), OutputOptions{});
    ASSERT_TRUE(header) << name;
    EXPECT_EQ(header->width, 40) << name;
    EXPECT_EQ(header->height, 30) << name;
    EXPECT_GE(header->decodeBytes, 40u * 30) << name;
    EXPECT_LT(header->decodeBytes, kMiB) << name;
  }
  // A few bytes of TIFF claiming 30000 x 30000: the claim, not the file's size, decides.
  const Bytes claim = {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0,
                       0, 1, 4, 0, 1, 0, 0, 0, 0x30, 0x75, 0, 0,   // width 30000 (LONG)
                       1, 1, 3, 0, 1, 0, 0, 0, 0x30, 0x75, 0, 0,   // length 30000 (SHORT)
                       0, 0, 0, 0};
  WriteFileAtomic(dir.file("claim.tiff"), claim);
  const auto huge = ReadPictureHeader(dir.file("claim.tiff"), OutputOptions{});
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->width, 30000);
  EXPECT_GE(huge->decodeBytes, uint64_t(30000) * 30000 * 7);
  EXPECT_TRUE(PictureHeaderOf(".tiff", claim.data(), claim.size(), claim.size()));
  WriteFileAtomic(dir.file("wrong.webp"), EncodePng(photo));
  EXPECT_FALSE(ReadPictureHeader(dir.file("wrong.webp"), OutputOptions{}));
}

TEST(PictureHeaderTest, FilesOfSeveralFramesOrPagesCountTheFramesBeingHandled) {
  // An animation's frames pass one at a time through the operation and the encoder beside the
  // decode; the header of a still WebP or a one-page TIFF does not ask for that.
  test::TempDir dir;
  const Bitmap photo = test::MakePhoto(8, 6);
  const struct {
    const char* name;
    Bytes one, several;
  } files[] = {
      {"a.webp", EncodeWebp(photo, {90, true}), test::TwoFrameWebp(8, 6)},
      {"a.tif", test::MultiPageTiff(8, 6, false, false), test::MultiPageTiff(8, 6, true, false)},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    WriteFileAtomic(dir.file(std::string("one") + f.name), f.one);
    WriteFileAtomic(dir.file(std::string("several") + f.name), f.several);
    const auto one = ReadPictureHeader(dir.file(std::string("one") + f.name), OutputOptions{});
    const auto several = ReadPictureHeader(dir.file(std::string("several") + f.name), OutputOptions{});
    ASSERT_TRUE(one && several);
    const uint64_t pixels = 8 * 6;
    EXPECT_GE(several->decodeBytes - f.several.size(), one->decodeBytes - f.one.size() + pixels * 16);
  }
  // A GIF's header cannot tell: every GIF counts them.
  const Bytes gif = EncodeGif(photo);
  const auto header = PictureHeaderOf(".gif", gif.data(), gif.size(), gif.size());
  ASSERT_TRUE(header);
  EXPECT_GE(header->decodeBytes, gif.size() + 8 * 6 * 18);
}

TEST(MemoryTextTest, UnitsOf1024WithOneDecimal) {
  EXPECT_EQ(MemoryText(512), "512 B");
  EXPECT_EQ(MemoryText(12 * 1024), "12.0 KB");
  EXPECT_EQ(MemoryText(640 * kMiB), "640.0 MB");
  EXPECT_EQ(MemoryText(uint64_t(9.2 * 1024) * kMiB), "9.2 GB");
  const PictureHeader header{32000, 32000, 0};
  EXPECT_EQ(NeedsMoreThanLimitMessage(header, uint64_t(9.2 * 1024) * kMiB, 7680 * kMiB),
            "the picture (32000 \xC3\x97 32000) needs 9.2 GB, more than the memory limit of 7.5 GB");
}

// Waits until `done` holds, at most two seconds.
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

TEST(MemoryBudgetTest, RequestsWaitForMemoryInTheOrderTheyCame) {
  MemoryBudget budget(100);
  const PictureHeader header{10, 10, 0};
  try {
    budget.Reserve(header, 101);
    FAIL() << "a request above the limit was served";
  } catch (const MemoryLimitError& error) {
    EXPECT_NE(std::string(error.what()).find("more than the memory limit of 100 B"), std::string::npos);
  }
  auto held = std::make_unique<MemoryBudget::Reservation>(budget.Reserve(header, 60));
  EXPECT_EQ(budget.inUse(), 60u);

  // A large request that does not fit waits; a small one that would fit beside the 60 waits
  // behind it, and then for the large one's memory.
  std::atomic<int> order{0}, largeAt{0}, smallAt{0};
  std::thread large([&] {
    auto r = budget.Reserve(header, 90);
    largeAt = ++order;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  ASSERT_TRUE(Eventually([&] { return budget.waiting() == 1; }));
  std::thread small([&] {
    auto r = budget.Reserve(header, 11);
    smallAt = ++order;
  });
  ASSERT_TRUE(Eventually([&] { return budget.waiting() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(order.load(), 0) << "a request was served beyond the limit or out of turn";
  held.reset();
  large.join();
  small.join();
  EXPECT_EQ(largeAt.load(), 1);
  EXPECT_EQ(smallAt.load(), 2);
  EXPECT_EQ(budget.inUse(), 0u);

  // A stopped wait ends with an empty reservation and lets the next request through.
  auto full = budget.Reserve(header, 100);
  std::atomic<bool> stop{false};
  MemoryBudget::Reservation stopped;
  std::thread waiter([&] { stopped = budget.Reserve(header, 1, [&] { return stop.load(); }); });
  stop = true;
  waiter.join();
  EXPECT_FALSE(stopped);
  full = MemoryBudget::Reservation();
  EXPECT_TRUE(budget.Reserve(header, 100));
}

// Under an address-space limit the default budget stays well inside what is left.
// What a worker keeps between files is counted; it becomes part of the next file's reservation
// when that fits at once, and is given back first when the request would wait.
TEST(MemoryBudgetTest, KeptBytesAreCountedAndGivenBackBeforeAWait) {
  MemoryBudget budget(100);
  const PictureHeader header{10, 10, 0};
  int givenBack = 0;
  const auto giveBack = [&givenBack] { ++givenBack; };
  MemoryBudget::Reservation kept = budget.Reserve(header, 60);
  kept.ShrinkTo(30);
  EXPECT_EQ(budget.inUse(), 30u);
  MemoryBudget::Reservation other = budget.Reserve(header, 50);  // 80 in use
  // 50 fit beside the other 50 with the kept 30 as the worker's own: nothing is given back.
  MemoryBudget::Reservation next = budget.Reserve(header, 50, {}, &kept, giveBack);
  EXPECT_EQ(budget.inUse(), 100u);
  EXPECT_EQ(givenBack, 0);
  EXPECT_FALSE(kept);
  next.ShrinkTo(20);
  kept = std::move(next);
  EXPECT_EQ(budget.inUse(), 70u);
  // 60 do not fit beside the other 50 even with the kept 20: they are given back, then the
  // request waits until the other reservation ends.
  std::thread release([&other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    other = MemoryBudget::Reservation();
  });
  next = budget.Reserve(header, 60, {}, &kept, giveBack);
  release.join();
  EXPECT_EQ(givenBack, 1);
  EXPECT_FALSE(kept);
  EXPECT_EQ(budget.inUse(), 60u);
}

// Memory held for the run lowers what every file may take: a file beyond what is left is refused
// at once (it would wait for ever), one within it is served, and the hold ends with its object.
TEST(MemoryBudgetTest, MemoryHeldForTheRunLeavesTheRestToTheFiles) {
  MemoryBudget budget(100);
  const PictureHeader header{10, 10, 0};
  EXPECT_THROW(budget.HoldForRun(101, "the background"), MemoryLimitError);
  {
    MemoryBudget::Reservation held = budget.HoldForRun(70, "the background");
    EXPECT_EQ(budget.heldForRun(), 70u);
    EXPECT_EQ(budget.inUse(), 70u);
    try {
      budget.Reserve(header, 31);
      FAIL() << "a file beyond what the run's hold leaves was served";
    } catch (const MemoryLimitError& error) {
      EXPECT_NE(std::string(error.what()).find("once the background of 70 B is held for the run (30 B left)"),
                std::string::npos)
          << error.what();
    }
    try {
      budget.HoldForRun(31, "the watermark");
      FAIL() << "a second hold beyond what is left was taken";
    } catch (const MemoryLimitError& error) {
      EXPECT_NE(std::string(error.what()).find("the 30 B the memory limit of 100 B leaves beside the background"),
                std::string::npos)
          << error.what();
    }
    MemoryBudget::Reservation file = budget.Reserve(header, 30);
    EXPECT_EQ(budget.inUse(), 100u);
    file.ShrinkTo(10);  // a file's shrink leaves the hold alone
    EXPECT_EQ(budget.heldForRun(), 70u);
  }
  EXPECT_EQ(budget.inUse(), 0u);
  EXPECT_EQ(budget.heldForRun(), 0u);
  EXPECT_TRUE(budget.Reserve(header, 100));
}

TEST(MemoryBudgetTest, DefaultLimitRespectsTheAddressSpaceLimit) {
  const uint64_t unlimited = DefaultMemoryLimit();
  EXPECT_GE(unlimited, 64 * kMiB);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    const uint64_t mapped = pages * uint64_t(sysconf(_SC_PAGESIZE));
    const rlimit bound{rlim_t(mapped + 1024 * kMiB), rlim_t(mapped + 1024 * kMiB)};
    if (setrlimit(RLIMIT_AS, &bound) != 0) _exit(3);
    const uint64_t limit = DefaultMemoryLimit();
    _exit(limit <= 512 * kMiB + kMiB && limit >= 256 * kMiB ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A scope raises the decoders' limit, so a picture beyond the default cap decodes, and puts
// the default back.
TEST(MemoryBudgetTest, DecodeLimitScopeRaisesTheDecodersLimit) {
  EXPECT_EQ(MaxDecodedPictureBytes(), kDefaultMaxDecodedPictureBytes);
  {
    DecodeLimitScope scope(5 * kDefaultMaxDecodedPictureBytes);
    EXPECT_EQ(MaxDecodedPictureBytes(), 5 * kDefaultMaxDecodedPictureBytes);
  }
  EXPECT_EQ(MaxDecodedPictureBytes(), kDefaultMaxDecodedPictureBytes);
}

}  // namespace
}  // namespace tessaly

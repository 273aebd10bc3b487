// Writes the fuzzers' starting corpora: small pictures written by our own codecs (and a few
// hand-built BMP variants the writer does not produce), settings texts, catalogs, tips files,
// number texts and wildcard pairs. Usage: make_seeds <corpus folder>; each target gets a
// sub-folder named after it (bmp, jpeg, jpeg_part, png, webp, tiff, gif, heif, kit_load, image_file,
// ini, mo, tips, numbers, wildcard, outline_color, memory_estimate, tips_reply, photo_data).
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/bmp_codec.h"
#include "platform/file_write.h"
#include "platform/jpeg_codec.h"
#include "platform/gif_codec.h"
#include "platform/png_codec.h"
#include "platform/tiff_codec.h"
#include "platform/webp_codec.h"

#include <libheif/heif.h>
#include <zlib.h>

namespace tessaly {
namespace {

using Bytes = std::vector<uint8_t>;

// Set once by main before a seed function runs. Save writes below it and PrefixedSeeds reads back
// from it, so both must build paths the same way.
std::string root;

// Called for each seed, so mkdir usually finds the folders already there and its result is
// ignored. Only the last folder of root and one folder below it are created: the parent of root
// must exist. Callers keep names distinct within a target.
void Save(const std::string& target, const std::string& name, const Bytes& data) {
  const std::string folder = root + "/" + target;
  ::mkdir(root.c_str(), 0777);
  ::mkdir(folder.c_str(), 0777);
  WriteFileAtomic(folder + "/" + name, data);
}

// Copies by the string's length, so a zero byte held in the string reaches the file.
void SaveText(const std::string& target, const std::string& name, const std::string& text) {
  Save(target, name, Bytes(text.begin(), text.end()));
}

// A picture whose every pixel differs from its neighbours, in `format`.
Bitmap Pattern(int width, int height, PixelFormat format) {
  Bitmap bitmap;
  bitmap.SetSize(width, height);
  // Each colour byte wraps at 256: x = 7 gives 280 & 0xFF = 24 in the low byte. Pixel (1, 1) gets
  // 40, 70 and 50, from the low byte up.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      SetPixelColor(bitmap, x, y,
                    Color((x * 40) & 0xFF) | Color((y * 70) & 0xFF) << 8 |
                        Color(((x + y) * 25) & 0xFF) << 16);
  // Colours are painted first and converted afterwards, so the palette of an indexed format comes
  // from SetPixelFormat and not from this function.
  if (format != PixelFormat::pf24bit) bitmap.SetPixelFormat(format);
  return bitmap;
}

// Low byte first, whatever the host's byte order. Both bytes must already exist in b, and bits
// above the sixteenth are dropped.
void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
// Low byte first over four existing bytes: 3780 is 0x0EC4 and is stored as C4 0E 00 00.
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A BMP file with a 40-byte header (or a 12-byte OS/2 header), the palette and the pixel bytes.
Bytes BuildBmp(int width, int height, int bits, uint32_t compression, const Bytes& palette,
               const Bytes& pixels, bool os2 = false, const Bytes& masks = {}) {
  const size_t header = os2 ? 12 : 40;
  // Start of the pixel bytes, after the 14-byte file header, the info header, the masks and the
  // palette. The rle8 seed has 14 + 40 + 0 + 16 = 70, and with its 20 pixel bytes the file is 90
  // long.
  const size_t offset = 14 + header + masks.size() + palette.size();
  // Zero-filled, so header fields not set below read as 0. The size is exactly offset, which lets
  // the pixels simply be appended at the end.
  Bytes file(offset, 0);
  file[0] = 'B';
  file[1] = 'M';
  Put32(file, 2, uint32_t(offset + pixels.size()));
  Put32(file, 10, uint32_t(offset));
  Put32(file, 14, uint32_t(header));
  // The 12-byte header has 16-bit sizes and no compression field, so compression is ignored here
  // and a negative height cannot be expressed.
  if (os2) {
    Put16(file, 18, uint32_t(width));
    Put16(file, 20, uint32_t(height));
    Put16(file, 22, 1);
    Put16(file, 24, uint32_t(bits));
  } else {
    Put32(file, 18, uint32_t(width));
    // The cast keeps the bits of a negative height: -2 becomes 0xFFFFFFFE, which a reader taking
    // the field as signed sees as -2 again.
    Put32(file, 22, uint32_t(height));
    Put16(file, 26, 1);
    Put16(file, 28, uint32_t(bits));
    Put32(file, 30, compression);
    Put32(file, 34, uint32_t(pixels.size()));
    // Counts four-byte palette entries, so grey4 with 16 bytes gives 4. The masks are not part of
    // the count.
    Put32(file, 46, uint32_t(palette.size() / 4));
  }
  std::copy(masks.begin(), masks.end(), file.begin() + 14 + header);
  std::copy(palette.begin(), palette.end(), file.begin() + 14 + header + masks.size());
  // Copied as given: the caller supplies rows already padded to four bytes, as the os2 seed does
  // with three zeros after each pixel byte.
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

void BmpSeeds() {
  const PixelFormat formats[] = {PixelFormat::pf1bit,  PixelFormat::pf4bit,  PixelFormat::pf8bit,
                                 PixelFormat::pf15bit, PixelFormat::pf24bit, PixelFormat::pf32bit};
  // Runs over both sizes, so even numbers are 3 x 2 and odd ones 35 x 9. PrefixedSeeds later picks
  // 1, 5 and 7, which are the wide 1-bit, 8-bit and 15-bit pictures.
  int n = 0;
  for (PixelFormat format : formats) {
    // Both widths leave a partly used byte in a 1-bit row: 35 pixels fill four bytes and three
    // bits of a fifth, and the row is then padded to eight bytes.
    Save("bmp", "written-" + std::to_string(n++), WriteBmp(Pattern(3, 2, format)));
    Save("bmp", "written-" + std::to_string(n++), WriteBmp(Pattern(35, 9, format)));
  }
  // Four entries of four bytes, so the pixel indices in the seeds that use it must stay within 0
  // to 3.
  const Bytes grey4 = {0, 0, 0, 0, 0x80, 0x80, 0x80, 0, 0xFF, 0xFF, 0xFF, 0, 0x40, 0x40, 0x40, 0};
  // RLE8: a run, an absolute run, end of line, a delta, end of picture.
  Save("bmp", "rle8", BuildBmp(6, 3, 8, 1, grey4,
                               {3, 1, 0, 3, 2, 0, 1, 0, 0, 0, 6, 2, 0, 2, 1, 1, 2, 3, 0, 1}));
  // RLE4: runs of alternating indices and an absolute run.
  Save("bmp", "rle4", BuildBmp(6, 2, 4, 2, grey4, {6, 0x12, 0, 0, 0, 4, 0x31, 0x20, 0, 1}));
  // Top-down rows (negative height), 8 bits.
  Save("bmp", "top-down", BuildBmp(4, -2, 8, 0, grey4, {0, 1, 2, 3, 3, 2, 1, 0}));
  // 16 bits with 5-6-5 masks.
  Save("bmp", "bitfields565",
       BuildBmp(2, 2, 16, 3, {}, {0x1F, 0, 0xE0, 0x07, 0, 0xF8, 0xFF, 0xFF},
                false, {0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}));
  // OS/2 header with a three-byte palette, 1 bit.
  Save("bmp", "os2", BuildBmp(8, 2, 1, 0, {0, 0, 0, 0xFF, 0xFF, 0xFF}, {0xA5, 0, 0, 0, 0x5A, 0, 0, 0},
                              true));
}

void JpegSeeds() {
  int n = 0;
  // Apart from the single pixel, the sizes are chosen per quality in the same order, so written-1,
  // written-5 and written-7 are 35 x 39 at 5, 17 x 5 at 50 and 35 x 39 at 95. No side is a
  // multiple of 8, so blocks at the right and bottom edges are partly filled.
  for (int quality : {5, 50, 95})
    for (auto [w, h] : {std::pair{1, 1}, std::pair{35, 39}, std::pair{17, 5}})
      Save("jpeg", "written-" + std::to_string(n++),
           EncodeJpeg(Pattern(w, h, PixelFormat::pf24bit), quality));
  Save("jpeg", "grey-source", EncodeJpeg(Pattern(9, 9, PixelFormat::pf8bit), 75));
}

void PngSeeds() {
  int n = 0;
  for (PixelFormat format : {PixelFormat::pf1bit, PixelFormat::pf4bit, PixelFormat::pf8bit,
                             PixelFormat::pf24bit}) {
    Bitmap bitmap = Pattern(7, 5, format);
    Save("png", "written-" + std::to_string(n++), EncodePng(bitmap));
    bitmap.transparent = true;
    // Read back after the format conversion, so the transparent colour is one the picture really
    // holds. A fixed colour could be lost when the palette is reduced.
    bitmap.transparentColor = PixelColor(bitmap, 1, 1);
    Save("png", "written-" + std::to_string(n++), EncodePng(bitmap));
  }
  // Four alpha values for a format whose indices reach 255, so the list is shorter than the index
  // range.
  Save("png", "palette-alpha", EncodePng(Pattern(4, 4, PixelFormat::pf8bit), {0, 64, 128, 255}));
  std::vector<uint8_t> rgba(6 * 3 * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 37);
  Save("png", "rgba", EncodePngRgba(6, 3, rgba.data()));
}

// R, G, B, A pixels of a small picture with every kind of alpha.
std::vector<uint8_t> AlphaPixels(int width, int height) {
  std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
  // Every fourth byte is alpha and steps differently from the colours: bytes 3, 7 and 11 become
  // 87, 203 and 63.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i % 4 == 3 ? (i * 29) % 256 : i * 37);
  return rgba;
}

void WebpTiffGifSeeds() {
  // Shared by the three formats and raised only in the last Save of the loop, so one pass gives
  // all three the same number. A Save added after that one would use the next number.
  int n = 0;
  for (PixelFormat format : {PixelFormat::pf1bit, PixelFormat::pf4bit, PixelFormat::pf8bit,
                             PixelFormat::pf24bit}) {
    const Bitmap bitmap = Pattern(7, 5, format);
    Save("tiff", "written-" + std::to_string(n), EncodeTiff(bitmap));
    // A copy, so that only the GIF gets the transparent colour and the TIFF and WebP seeds come
    // from the unmarked picture.
    Bitmap clear = bitmap;
    clear.transparent = true;
    clear.transparentColor = PixelColor(bitmap, 1, 1);
    Save("gif", "written-" + std::to_string(n), EncodeGif(clear));
    Save("webp", "written-" + std::to_string(n++), EncodeWebp(bitmap, {75, format != PixelFormat::pf24bit}));
  }
  const std::vector<uint8_t> rgba = AlphaPixels(6, 3);
  // The loop ends at written-3. The numbers 5 and 7 are set by hand because PrefixedSeeds looks
  // for exactly those names.
  Save("tiff", "written-5", EncodeTiffRgba(6, 3, rgba.data()));
  Save("gif", "written-5", EncodeGifRgba(6, 3, rgba.data()));
  Save("webp", "written-5", EncodeWebpRgba(6, 3, rgba.data(), {75, true}));
  Save("webp", "written-7", EncodeWebpRgba(6, 3, rgba.data(), {50, false}));
  Save("tiff", "written-7", EncodeTiff(Pattern(35, 9, PixelFormat::pf15bit)));
  Save("gif", "written-7", EncodeGif(Pattern(35, 9, PixelFormat::pf24bit)));
}

// A HEIC (or AVIF) file of a small pattern, encoded by libheif; nothing when it has no encoder.
std::vector<uint8_t> HeifOf(const Bitmap& picture, heif_compression_format format) {
  // Stays empty if a step before the write fails, which HeifSeeds takes as no seed to save.
  std::vector<uint8_t> out;
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_image* image = nullptr;
  // The image is created only once an encoder is found. Both pointers start null, so the cleanup
  // can tell which of them exist.
  if (heif_context_get_encoder_for_format(context, format, &encoder).code == heif_error_Ok &&
      heif_image_create(picture.width(), picture.height(), heif_colorspace_RGB,
                        heif_chroma_interleaved_RGB, &image).code == heif_error_Ok) {
    heif_image_add_plane(image, heif_channel_interleaved, picture.width(), picture.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) {
        const Color c = PixelColor(picture, x, y);
        // Rows are found by libheif's stride, since a row may be longer than width * 3 bytes.
        uint8_t* p = plane + size_t(y) * size_t(stride) + size_t(x) * 3;
        p[0] = RedOf(c), p[1] = GreenOf(c), p[2] = BlueOf(c);
      }
    if (heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok) {
      // libheif takes a plain function pointer, so the lambda captures nothing and reaches out
      // through the user pointer. It appends, so output delivered in several calls is kept in
      // order.
      heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                           auto* bytes = static_cast<std::vector<uint8_t>*>(user);
                           bytes->insert(bytes->end(), static_cast<const uint8_t*>(data),
                                         static_cast<const uint8_t*>(data) + size);
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                         }};
      heif_context_write(context, &writer, &out);
    }
  }
  // Released on success and failure alike, with the context freed last.
  if (image) heif_image_release(image);
  if (encoder) heif_encoder_release(encoder);
  heif_context_free(context);
  return out;
}

void HeifSeeds() {
  const Bitmap pattern = Pattern(8, 8, PixelFormat::pf24bit);
  const std::vector<uint8_t> heic = HeifOf(pattern, heif_compression_HEVC);
  const std::vector<uint8_t> avif = HeifOf(pattern, heif_compression_AV1);
  // A missing encoder just leaves the file out, and PrefixedSeeds skips it in turn.
  if (!heic.empty()) Save("heif", "written-1", heic);
  if (!avif.empty()) Save("heif", "written-5", avif);
}

// Photo data seeds: written pictures with an EXIF block (orientation 6 and a resolution), a JFIF
// density, a PNG pHYs and eXIf chunk, and a BMP stating its pixels per metre.
void PhotoDataSeeds() {
  // Little-endian TIFF block: Orientation 6, XResolution 300/1, ResolutionUnit 2.
  const Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 3, 0,
                      0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0,
                      0x1A, 0x01, 5, 0, 1, 0, 0, 0, 50, 0, 0, 0,
                      0x28, 0x01, 3, 0, 1, 0, 0, 0, 2, 0, 0, 0,
                      0, 0, 0, 0,
                      0x2C, 0x01, 0, 0, 1, 0, 0, 0};
  const Bitmap picture = Pattern(5, 3, PixelFormat::pf24bit);
  const Bytes jpeg = EncodeJpeg(picture, 75);
  Bytes app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  // The segment length is high byte first and counts its own two bytes but not the marker. With
  // the 58-byte TIFF block the segment is 68 bytes, so 66 is stored.
  app1[2] = uint8_t((app1.size() - 2) >> 8), app1[3] = uint8_t(app1.size() - 2);
  // After the JFIF segment (which EncodeJpeg writes first) so that its density is read too.
  Bytes exifJpeg = jpeg;
  // The length sits at byte 4, after the start marker and the segment's own marker, and counts
  // from there: a length of 16 puts the insertion at byte 20.
  const size_t afterJfif = 4 + (size_t(jpeg[4]) << 8 | jpeg[5]);
  exifJpeg.insert(exifJpeg.begin() + afterJfif, app1.begin(), app1.end());
  // Density unit and the two 16-bit densities, 72 across and 96 down. They lie before the
  // insertion point, so their positions are unchanged. Values unlike each other and unlike the
  // EXIF 300 show which source a reader used.
  exifJpeg[13] = 1, exifJpeg[14] = 0, exifJpeg[15] = 72, exifJpeg[16] = 0, exifJpeg[17] = 96;
  Save("photo_data", "jpeg-plain", jpeg);
  Save("photo_data", "jpeg-exif", exifJpeg);

  // Builds a PNG chunk: length, four-letter type, body, CRC. The pHYs body of 9 bytes gives 21 in
  // total.
  auto chunk = [](const char* type, const Bytes& body) {
    Bytes c(4, 0);
    c[0] = uint8_t(body.size() >> 24), c[1] = uint8_t(body.size() >> 16);
    c[2] = uint8_t(body.size() >> 8), c[3] = uint8_t(body.size());
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), body.begin(), body.end());
    // The CRC covers type and body but not the length, hence the skip of four bytes. A decoder may
    // reject the chunk if it is wrong.
    const uint32_t crc = uint32_t(crc32(0, c.data() + 4, uInt(c.size() - 4)));
    for (int i = 3; i >= 0; --i) c.push_back(uint8_t(crc >> (8 * i)));
    return c;
  };
  const Bytes png = EncodePng(picture);
  Bytes tagged = png;
  Bytes phys = chunk("pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1});
  Bytes exif = chunk("eXIf", tiff);
  phys.insert(phys.end(), exif.begin(), exif.end());
  // 33 is the 8-byte signature plus the 25-byte IHDR chunk. Both chunks go in together, ahead of
  // the picture data, where pHYs has to stand.
  tagged.insert(tagged.begin() + 33, phys.begin(), phys.end());  // after the signature and IHDR
  Save("photo_data", "png-plain", png);
  Save("photo_data", "png-phys-exif", tagged);

  Bytes bmp = WriteBmp(picture);
  // The two axes differ, so swapping them is noticeable: 3780 per metre is about 96 per inch and
  // 2835 about 72.
  Put32(bmp, 38, 3780);
  Put32(bmp, 42, 2835);
  Save("photo_data", "bmp-per-metre", bmp);
}

// Every file of a picture folder again, behind each leading byte the target reads first.
void PrefixedSeeds(const std::string& target, const std::vector<std::string>& sources,
                   int choices) {
  // Runs on across all sources, so pictures from different folders do not overwrite each other.
  int n = 0;
  for (const std::string& source : sources) {
    const std::string folder = root + "/" + source;
    for (const char* name : {"written-1", "written-5", "written-7", "rle8", "rgba"}) {
      Bytes data;
      try {
        data = ReadWholeFile(folder + "/" + name);
      } catch (const std::exception&) {
        // Expected, not an error: rle8 exists only for bmp and rgba only for png, and HEIF files
        // depend on the encoders present.
        continue;
      }
      for (int choice = 0; choice < choices; ++choice) {
        Bytes seed(1, uint8_t(choice));
        seed.insert(seed.end(), data.begin(), data.end());
        Save(target, "seed-" + std::to_string(n++), seed);
      }
    }
  }
}

// A little-endian (or big-endian) .mo catalog of `pairs` (msgid, msgstr), header first.
Bytes BuildMo(const std::vector<std::pair<std::string, std::string>>& pairs, bool bigEndian) {
  const uint32_t count = uint32_t(pairs.size());
  // Seven 32-bit header words, then two tables of 8 bytes per message. Four messages put the
  // tables at 28 and 60 and the first string at 92.
  const uint32_t originals = 28, translations = originals + 8 * count;
  uint32_t strings = translations + 8 * count;
  Bytes file(strings, 0);
  // Indexes file afresh on each call, so it stays valid after addString has made the vector grow.
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = uint8_t(v >> (bigEndian ? 8 * (3 - i) : 8 * i));
  };
  put(0, 0x950412DE);
  put(4, 0);
  put(8, count);
  put(12, originals);
  put(16, translations);
  auto addString = [&](size_t table, size_t i, const std::string& text) {
    put(table + 8 * i, uint32_t(text.size()));
    // The string's position is the current end of the file, so it must be stored before the text
    // is appended. The length leaves out the closing zero byte.
    put(table + 8 * i + 4, uint32_t(file.size()));
    file.insert(file.end(), text.begin(), text.end());
    file.push_back(0);
  };
  for (size_t i = 0; i < pairs.size(); ++i) addString(originals, i, pairs[i].first);
  for (size_t i = 0; i < pairs.size(); ++i) addString(translations, i, pairs[i].second);
  return file;
}

void TextSeeds() {
  const std::string header = "Content-Type: text/plain; charset=UTF-8\n";
  const std::vector<std::pair<std::string, std::string>> messages = {
      {"", header}, {"Open", "\xE6\x89\x93\xE5\xBC\x80"}, {"file\0files", "\xE6\x96\x87\xE4\xBB\xB6"},
      {"Empty", ""}};
  // The same messages in both byte orders: only the numbers differ, the string bytes are
  // identical.
  Save("mo", "little", BuildMo(messages, false));
  Save("mo", "big", BuildMo(messages, true));
  Save("mo", "header-only", BuildMo({{"", header}}, false));

  // FuzzedDataProvider ends a string at a backslash followed by another character, so \; separates
  // section, key and value, and the rest is the file text. That text mixes all three line endings.
  SaveText("ini", "settings",
           "main\\;Zoom\\;\"  75 \"\\;[main]\nZoom=50\nHexColor=0x00FF00\n; comment\n"
           "[Watermark]\r\nText = \"quoted text\"\r\nSize=-12\rEmpty=\n");
  // Section a, key b and value c against a text whose two sections differ only in case.
  SaveText("ini", "plain", "a\\;b\\;c\\;[a]\nb=1\n[A]\nB=2\n");

  SaveText("tips", "tips", "Resize many pictures at once@#$http://www.korvane.example/\r\n"
                           "Second tip@#$https://example.org/a@#$b\nno separator line\r"
                           "@#$ftp://example.org\n\n");

  // Piece size, repeats, then the body; its lines are the redirect targets tried.
  SaveText("tips_reply", "short", std::string("\x05\x01") + "tip@#$http://a.example/\nhttps://b.example/\n");
  SaveText("tips_reply", "long", std::string("\x00\x1F") + std::string(9000, 't') +
                                     "\nfile:///etc/passwd\nftp://a.example/\nhttp://c\n");

  // Restarted for each target below, as each has its own folder.
  int n = 0;
  for (const char* text : {".123", ".-0x1F", ".$ff", ". 12 ", ".+7", ".2147483647", ".-2147483648",
                           ".4294967296", ".1.5e3", ",1,5", ".0X7fffffff", ".1e-4950", ".  -0.5  "})
    SaveText("numbers", "seed-" + std::to_string(n++), text);

  n = 0;
  for (const char* pair : {"*.jpg\\;photo.JPG", "a?c*\\;abcdef", "**a*b*\\;xxaxxbxx",
                           "*.b?p\\;x.bmp", "?.jpg\\;\xE5\x9B\xBE.jpg", "\\\\*\\;\\name", "????\\;abc"})
    SaveText("wildcard", "seed-" + std::to_string(n++), pair);

  n = 0;
  for (const char* color : {"clWhite", "0x00FFFFFF", "$FFFFFF", "16777215", "xFF", " clnone ",
                            "0XFFFFFF", "0x12"})
    SaveText("outline_color", "seed-" + std::to_string(n++), color);
}

}  // namespace
}  // namespace tessaly

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds <corpus folder>\n");
    return 2;
  }
  using namespace tessaly;
  // Must come before the first seed function, since all of them build their paths from it.
  root = argv[1];
  try {
    BmpSeeds();
    JpegSeeds();
    PngSeeds();
    WebpTiffGifSeeds();
    HeifSeeds();
    // Has to follow the picture seeds above, whose files it reads back. Run earlier on an empty
    // folder it would skip everything without an error. The 10 matches the format codes in the
    // kit_load target, so each one is used.
    PrefixedSeeds("kit_load", {"bmp", "jpeg", "png", "webp", "tiff", "gif", "heif"}, 10);
    // Leading bytes 0 to 7 move only the left edge of the rectangle, in eighths of the width. Its
    // top and size stay the same.
    PrefixedSeeds("jpeg_part", {"jpeg"}, 8);
    // One leading byte for each of the nine extensions in the image_file target.
    PrefixedSeeds("image_file", {"bmp", "jpeg", "png", "webp", "tiff", "gif", "heif"}, 9);
    PrefixedSeeds("memory_estimate", {"bmp", "jpeg", "png"}, 5);
    PhotoDataSeeds();
    TextSeeds();
  } catch (const std::exception& error) {
    // The first exception ends the run with code 1, and seeds already written stay on disk.
    std::fprintf(stderr, "make_seeds: %s\n", error.what());
    return 1;
  }
  return 0;
}

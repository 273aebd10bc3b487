// The menu entry and the AppStream metainfo offer the program for every format it reads, so a
// file manager's "Open with" lists it for each of them.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "imaging/image_file.h"
#include "support/support.h"

namespace tessaly {
namespace {

// The shared-mime-info type of each extension the program reads.
const std::map<std::string, std::string> kMimeOfExtension = {
    {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".png", "image/png"},
    {".bmp", "image/bmp"},  {".webp", "image/webp"}, {".tif", "image/tiff"},
    {".tiff", "image/tiff"}, {".gif", "image/gif"},  {".heic", "image/heic"},
    {".heif", "image/heif"}, {".avif", "image/avif"},
};

std::string DataFile(const std::string& name) {
  return test::ReadTextFile(std::string(TESSALY_SOURCE_DIR) + "/data/" + name);
}

std::set<std::string> DesktopMimeTypes() {
  std::istringstream lines(DataFile("org.tessaly.Tessaly.desktop"));
  std::set<std::string> types;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("MimeType=", 0) != 0) continue;
    std::istringstream list(line.substr(9));
    for (std::string type; std::getline(list, type, ';');)
      if (!type.empty()) types.insert(type);
  }
  return types;
}

std::set<std::string> MetainfoMediaTypes() {
  const std::string xml = DataFile("org.tessaly.Tessaly.metainfo.xml");
  const std::regex mediatype("<mediatype>([^<]*)</mediatype>");
  std::set<std::string> types;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), mediatype);
       it != std::sregex_iterator(); ++it)
    types.insert((*it)[1]);
  return types;
}

TEST(DesktopEntryTest, ListsTheTypeOfEveryExtensionTheProgramReads) {
  const std::set<std::string> desktop = DesktopMimeTypes();
  for (const std::string& extension : KnownExtensions()) {
    const auto mime = kMimeOfExtension.find(extension);
    ASSERT_NE(mime, kMimeOfExtension.end()) << "no MIME type known for " << extension;
    EXPECT_TRUE(desktop.count(mime->second)) << mime->second << " (" << extension << ") is missing";
  }
}

TEST(DesktopEntryTest, TheMetainfoProvidesTheSameTypes) {
  EXPECT_EQ(MetainfoMediaTypes(), DesktopMimeTypes());
}

}  // namespace
}  // namespace tessaly

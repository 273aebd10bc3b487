// Output names by template and by the folder tree: what a template may say, what each field
// gives, and that names are refused before anything is written.
#include "imaging/output_names.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <ctime>
#include <filesystem>

#include "imaging/image_file.h"
#include "platform/errors.h"
#include "support/photo_tags.h"
#include "support/support.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// A template that CheckNameTemplate has to throw on. `says` is looked for as a substring, so the
// rest of the message may be reworded without breaking the test.
struct RefusedCase {
  const char* nameTemplate;
  const char* says;  // a part of the message
};

TEST(NameTemplateTest, TemplatesThatCannotNameAFileInsideTheOutputFolderAreRefused) {
  const RefusedCase cases[] = {
      {"../{name}", "leads out of the output folder"},
      {"a/../../{name}", "leads out of the output folder"},
      {"{date:%Y}/../..", "leads out of the output folder"},
      {"/tmp/{name}", "absolute path"},
      {"./{name}", "folder named \".\""},
      {"{nope}", "unknown field {nope}"},
      {"{name", "without its \"}\""},
      {"name}", "without its \"{\""},
      {"{counter:0}", "counter width"},
      {"{counter:x:1}", "counter width"},
      {"{counter:3:one}", "counter's start"},
      {"{date:%Q}", "unknown field \"%Q\""},
      {"{date:}", "empty date format"},
      {"{name:3}", "gives the field {name} a value"},
  };
  for (const RefusedCase& c : cases) {
    try {
      CheckNameTemplate(c.nameTemplate);
      ADD_FAILURE() << c.nameTemplate << " was taken";
    } catch (const ConversionError& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos)
          << c.nameTemplate << ": " << error.what();
      EXPECT_NE(std::string(error.what()).find(c.nameTemplate), std::string::npos) << error.what();
    }
  }
  // Near neighbours of the refused ones. Two dots lead out only when they are a whole path part,
  // so "a..b_" and "..{name}" pass; doubled braces stand for literal ones; a counter may start at
  // 0 although its width may not be 0.
  for (const char* fine : {"{name}", "{date:%Y/%m/%d}/{name}", "a..b_{counter:4:0}", "{{x}}{ext}",
                           "{folder}-{width}x{height}", "..{name}"}) {
    EXPECT_NO_THROW(CheckNameTemplate(fine)) << fine;
  }
}

class NamePlanTest : public testing::Test {
 protected:
  test::TempDir dir;
  // Writes a real 3x2 picture and returns its full path. Parent folders are made first because the
  // name may hold some, as in "trip/IMG_7.JPG"; the lower-cased extension picks the format, so
  // that one becomes a JPEG.
  std::string Source(const std::string& relative) {
    const std::string path = dir.file(relative);
    fs::create_directories(fs::path(path).parent_path());
    SaveBitmapByExt(test::MakePattern(3, 2), LowerExt(path), path);
    return path;
  }
  static OutputOptions Named(const std::string& nameTemplate, bool tree = false) {
    OutputOptions options;
    options.nameTemplate = nameTemplate;
    options.keepFolderTree = tree;
    return options;
  }
};

TEST_F(NamePlanTest, EachFieldGivesItsPartOfTheName) {
  const std::string photo = Source("trip/IMG_7.JPG");
  test::PhotoTagsSpec tags;
  tags.dateTaken = "2021:07:04 10:20:30";
  test::WritePhotoTags(photo, tags);
  const std::string plain = Source("home/scan.bmp");
  // The file without a date taken is named by its modification time (local time).
  struct tm local {};
  // tm_year counts from 1900 and tm_mon from 0, so this is 24 December 2019, 08:00. A tm_isdst of
  // -1 lets mktime work out daylight saving for the local zone.
  local.tm_year = 2019 - 1900, local.tm_mon = 11, local.tm_mday = 24, local.tm_hour = 8;
  local.tm_isdst = -1;
  const struct timespec times[2] = {{0, UTIME_NOW}, {mktime(&local), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, plain.c_str(), times, 0), 0);

  // Sources are counted in list order: {counter:3:7} starts at 7 and pads to three digits, giving
  // 007 for the photo and 008 for the scan. The slashes of the date format make folders, and {{}}
  // comes out as {}.
  const OutputNamePlan plan({photo, plain}, dir.file("out"), "",
                            Named("{date:%Y/%m/%d-%H}/{counter:3:7}_{name}.{ext}_{folder}_{{}}"));
  EXPECT_EQ(*plan.StemOf(photo), "2021/07/04-10/007_IMG_7.JPG_trip_{}");
  EXPECT_EQ(*plan.StemOf(plain), "2019/12/24-08/008_scan.bmp_home_{}");
  // A path the plan was not built from gives a null pointer, so a result may only be dereferenced
  // for a planned source.
  EXPECT_EQ(plan.StemOf(dir.file("other.bmp")), nullptr);
  EXPECT_EQ(*OutputNamePlan({photo}, "out", "", Named("{date}")).StemOf(photo), "2021-07-04");
}

TEST_F(NamePlanTest, TheSizeFieldsAreFilledInWhenThePictureIsWritten) {
  const std::string source = Source("a.bmp");
  fs::create_directory(dir.file("out"));
  const NamePlanScope scope(std::make_shared<const OutputNamePlan>(
      std::vector<std::string>{source}, dir.file("out"), "", Named("{width}x{height}/{name}")));
  const OutputOptions options = Named("{width}x{height}/{name}");
  const std::string path = OutputPath(dir.file("out"), source, options);
  // The source is 3x2 but the picture written is 5x4, so the folder 5x4 shows that the sizes come
  // from the pixels being saved. Only "out" exists beforehand; the save has to make the subfolder.
  SaveBitmapByExt(test::MakePattern(5, 4), OutputExt(source, options), path, source, options);
  EXPECT_TRUE(fs::is_regular_file(dir.file("out/5x4/a.bmp")));
  EXPECT_EQ(WithoutSizeFields(*ActiveNamePlan()->StemOf(source)), "x/a");
}

// A name typed for one output (the crop confirmation): offered as the planned name's last part
// with its size fields as typed fields, put back into the planned folder with the fields open
// again, so writing it fills them in; names that are no file name are refused.
TEST_F(NamePlanTest, ATypedNameGoesIntoThePlannedFolderWithItsSizeFields) {
  const std::string source = Source("d1/a.bmp");
  fs::create_directory(dir.file("out"));
  const OutputOptions named = Named("{name}_{width}", /*tree=*/true);
  const NamePlanScope scope(
      std::make_shared<const OutputNamePlan>(std::vector<std::string>{source}, dir.file("out"), dir.path(), named));
  const std::string planned = OutputFileName(source, named);
  EXPECT_EQ(EditableOutputName(planned), "a_{width}.bmp");
  const std::string typed = TypedOutputName(planned, "cut_{height}.bmp");
  SaveBitmapByExt(test::MakePattern(5, 4), ".bmp", dir.file("out") + "/" + typed, source, named);
  EXPECT_TRUE(fs::is_regular_file(dir.file("out/d1/cut_4.bmp")));
  EXPECT_EQ(TypedOutputName(planned, "..x"), "d1/..x");
  // A planned name without a folder takes the typed name as it is.
  EXPECT_EQ(TypedOutputName("p.bmp", "q.bmp"), "q.bmp");
  // The last name leaves five bytes free before NAME_MAX, so it is refused only if an open {width}
  // is counted as more than five.
  for (const std::string& bad : {std::string(), std::string("."), std::string(".."), std::string("../x.bmp"),
                                 std::string("d/x.bmp"), std::string(NAME_MAX + 1, 'n'),
                                 std::string(NAME_MAX - 5, 'n') + "{width}"}) {
    EXPECT_THROW(TypedOutputName(planned, bad), FileError) << bad;
  }
}

TEST_F(NamePlanTest, NamesThatAreEmptyOrTooLongAreRefusedNamingTheSource) {
  const std::string source = Source("a.bmp");
  // The plan's constructor is what throws, so a bad name is found before a picture is saved. The
  // message has to name the source it came from.
  auto refused = [&](const std::string& nameTemplate, const std::string& says) {
    try {
      OutputNamePlan({source}, "out", "", Named(nameTemplate));
      ADD_FAILURE() << nameTemplate;
    } catch (const ConversionError& error) {
      EXPECT_NE(std::string(error.what()).find(says), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find(source), std::string::npos) << error.what();
    }
  };
  refused(std::string(260, 'x'), "longer than the file system allows");
  // 252 letters alone would fit, but with ".bmp" they make 256, one more than the usual limit of
  // 255 bytes: the extension counts.
  refused("{name}/" + std::string(252, 'x'), "longer than the file system allows");
  refused("{date:%Y}//{name}", "empty folder name");
  refused("{name}/", "an empty name");
  // Long folder names are folders of their own: each part is measured by itself.
  EXPECT_NO_THROW(OutputNamePlan({source}, "out", "", Named(std::string(200, 'x') + "/" + std::string(200, 'y'))));
}

TEST_F(NamePlanTest, TheTreeIsKeptUnderTheSearchFolderOrTheCommonFolder) {
  const std::string a = Source("photos/2024-01-01/IMG_1.bmp");
  const std::string b = Source("photos/2024-01-02/deep/IMG_1.bmp");
  const std::string c = Source("elsewhere/IMG_1.bmp");
  EXPECT_EQ(TreeBaseFolder({a, b}, dir.file("photos")), dir.file("photos"));
  EXPECT_EQ(TreeBaseFolder({a}, dir.file("photos")), dir.file("photos"));
  // Without a search folder the deepest common folder is taken: for one file its own, for a and b
  // the "photos" above both.
  EXPECT_EQ(TreeBaseFolder({a}, ""), dir.file("photos/2024-01-01"));
  EXPECT_EQ(TreeBaseFolder({a, b}, ""), dir.file("photos"));
  // A list with files outside the search folder keeps the tree under their common folder.
  EXPECT_EQ(TreeBaseFolder({a, c}, dir.file("photos")), dir.path());

  // Because c lies outside "photos", the base drops to the temporary folder, and a and b get
  // "photos/" in front. The tree also keeps the three files called IMG_1 apart.
  const auto plan = PlanOutputNames({a, b, c}, "out", dir.file("photos"), Named("", true));
  EXPECT_EQ(*plan->StemOf(a), "photos/2024-01-01/IMG_1");
  EXPECT_EQ(*plan->StemOf(b), "photos/2024-01-02/deep/IMG_1");
  EXPECT_EQ(*plan->StemOf(c), "elsewhere/IMG_1");
  EXPECT_EQ(PlanOutputNames({a}, "out", "", OutputOptions{}), nullptr);  // today's names
}

TEST(OutputMeetingsTest, EveryLaterEntryOfANameIsPairedWithTheFirst) {
  const std::vector<std::string> entries = {"d1/a.jpg", "d2/a.jpg", "d1/b.jpg", "d3/a.jpg", "d1/a.jpg"};
  // The callback gives an entry's output name, and a meeting holds two indexes into the list.
  // "a.jpg" comes from entries 0, 1, 3 and 4; 4 repeats the path of 0, so the pairs are 0 with 1
  // and 0 with 3, not 1 with 3.
  const std::vector<OutputMeeting> meetings =
      FindOutputMeetings(entries, [](const std::string& e) { return ExtractFileName(e); });
  ASSERT_EQ(meetings.size(), 2u);  // the same file listed twice meets nothing
  EXPECT_EQ(meetings[0].first, 0u);
  EXPECT_EQ(meetings[0].second, 1u);
  EXPECT_EQ(meetings[1].second, 3u);
  EXPECT_EQ(meetings[1].output, "a.jpg");
}

}  // namespace
}  // namespace tessaly

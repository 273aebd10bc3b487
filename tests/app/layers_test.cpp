// The include graph of the sources: the core sees no Qt and no window file, and the window
// layers include only downwards (widgets, dialogs, tabs, main window). The libraries' layer checks
// catch a call up the layers when linking; this catches the include itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The layer of a source file by its folder under src/: 0 core, 1 widgets, 2 dialogs, 3 tabs,
// 4 main window and the window program. The runner's entry belongs to the core.
int LayerOf(const std::string& relative) {
  if (relative.rfind("widgets/", 0) == 0) return 1;
  if (relative.rfind("dialogs/ui/", 0) == 0) return 2;
  if (relative.rfind("operations/ui/", 0) == 0) return 3;
  if (relative.rfind("app/ui/", 0) == 0 || relative == "app/main/tessaly.cpp") return 4;
  return 0;
}

const char* const kLayerNames[] = {"the core", "the widgets", "the dialogs", "the tabs",
                                   "the main window"};

// The quoted and the angled includes of a file.
std::vector<std::string> Includes(const fs::path& file, bool angled) {
  std::vector<std::string> found;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("#include ");
    if (at == std::string::npos || line.find_first_not_of(" \t") != at) continue;
    const char open = angled ? '<' : '"', close = angled ? '>' : '"';
    const size_t start = line.find(open, at);
    if (start == std::string::npos) continue;
    const size_t end = line.find(close, start + 1);
    if (end != std::string::npos) found.push_back(line.substr(start + 1, end - start - 1));
  }
  return found;
}

TEST(LayersTest, IncludesGoOnlyDownwardsAndTheCoreSeesNoQt) {
  const fs::path src = fs::path(TESSALY_SOURCE_DIR) / "src";
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
    ++files;
    const std::string relative = fs::relative(entry.path(), src).generic_string();
    const int layer = LayerOf(relative);
    for (const std::string& included : Includes(entry.path(), false)) {
      EXPECT_LE(LayerOf(included), layer)
          << relative << " (" << kLayerNames[layer] << ") includes " << included << " ("
          << kLayerNames[LayerOf(included)] << ")";
    }
    if (layer == 0) {
      for (const std::string& included : Includes(entry.path(), true)) {
        EXPECT_NE(included[0], 'Q') << relative << " is in the core and includes <" << included << ">";
      }
    }
  }
  EXPECT_GT(files, 100);
}

TEST(LayersTest, TheLayerRuleKnowsEachFolder) {
  EXPECT_EQ(LayerOf("platform/bitmap.h"), 0);
  EXPECT_EQ(LayerOf("app/operation_registry.h"), 0);
  EXPECT_EQ(LayerOf("app/main/tessaly_batch.cpp"), 0);
  EXPECT_EQ(LayerOf("widgets/guard.h"), 1);
  EXPECT_EQ(LayerOf("dialogs/ui/preview.h"), 2);
  EXPECT_EQ(LayerOf("dialogs/preview.h"), 0);
  EXPECT_EQ(LayerOf("operations/ui/tab_host.h"), 3);
  EXPECT_EQ(LayerOf("app/ui/tbmain.h"), 4);
  EXPECT_EQ(LayerOf("app/main/tessaly.cpp"), 4);
}

// The architecture page lists every unit of the two lower layers, so a newcomer finds a new unit
// there: each header of src/platform/ and src/imaging/ is named in the page's tables as `name`
// (or `name.h` for a header alone).
TEST(LayersTest, TheArchitecturePageNamesEveryUnitOfTheLowerLayers) {
  std::ifstream in(fs::path(TESSALY_SOURCE_DIR) / "docs" / "architecture.md");
  std::stringstream page;
  page << in.rdbuf();
  const std::string text = page.str();
  ASSERT_FALSE(text.empty());
  for (const char* folder : {"platform", "imaging"}) {
    for (const auto& entry : fs::directory_iterator(fs::path(TESSALY_SOURCE_DIR) / "src" / folder)) {
      if (entry.path().extension() != ".h") continue;
      const std::string unit = entry.path().stem().string();
      const bool named = text.find("`" + unit + "`") != std::string::npos ||
                         text.find("`" + unit + ".h`") != std::string::npos;
      EXPECT_TRUE(named) << "docs/architecture.md does not name src/" << folder << "/" << unit;
    }
  }
}

}  // namespace

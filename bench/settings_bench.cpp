// Start-up costs of the shell: reading a full settings file (52 keys) and the English catalog, and
// the per-text catalog look-up every caption and message goes through.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/ini_file.h"
#include "app/language.h"
#include "app/mo_catalog.h"
#include "app/settings_table.h"
#include "platform/file_write.h"

namespace tessaly {
namespace {

std::string FullSettingsText() {
  IniFile file;
  for (const SettingRow& row : SettingsTable()) {
    file.WriteString(kSettingsSection, row.key, SettingDefault(row, "/opt/tessaly/"));
  }
  return file.Text();
}

void BM_ReadAllSettings(benchmark::State& state) {
  const std::string text = FullSettingsText();
  for (auto _ : state) {
    IniFile file(text);
    size_t total = 0;
    for (const SettingRow& row : SettingsTable()) total += ReadSetting(file, row, "/p/").size();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_ReadAllSettings);

// The benchmark program lives in the build folder, beside the compiled catalogs.
std::string BuildFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

void BM_ParseEnglishCatalog(benchmark::State& state) {
  std::vector<uint8_t> data = ReadWholeFile(BuildFolder() + "/locale/en_us/LC_MESSAGES/default.mo");
  for (auto _ : state) {
    auto catalog = MoCatalog::Parse(data);
    benchmark::DoNotOptimize(catalog);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_ParseEnglishCatalog);

void BM_LookupMessage(benchmark::State& state) {
  UseLanguage(BuildFolder(), "en_us");
  const std::string hit = "可按下Ctrl或Shift键再点击鼠标进行多选.双击预览图片.";
  for (auto _ : state) benchmark::DoNotOptimize(LookupMessage(hit));
}
BENCHMARK(BM_LookupMessage);

}  // namespace
}  // namespace tessaly

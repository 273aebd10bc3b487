// The settings file through the main window: the 52 keys applied to and read back from controls.
#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>

#include "app/ini_file.h"
#include "app/settings_table.h"
#include "app/ui/settings_ui.h"
#include "app/ui/tbmain.h"
#include "operations/ui/watermark_tab.h"
#include "widgets/updown.h"
#include "support/support.h"
#include "ui/fake_prompts.h"
#include "ui/window_fixture.h"

namespace tessaly {
namespace {

// The watermark tab, which holds the watermark font.
WatermarkTab& Watermark(TfrmMain& main) { return *main.findChild<WatermarkTab*>(); }

// The control of a tab that has this name, or where no tab makes one, a stand-in of that name on
// the tab's page, so the settings rules are checked for every key of the table.
template <class T>
T* Ensure(TfrmMain& main, const char* name, int page) {
  // The lookup goes by type and object name through all descendants, and a control found this way
  // is returned with its contents, range and parent untouched.
  if (T* existing = main.findChild<T*>(QString::fromLatin1(name))) return existing;
  T* control = new T(main.page(page));
  control->setObjectName(QString::fromLatin1(name));
  if constexpr (std::is_same_v<T, QComboBox>) {
    control->addItems({"a", "b", "c"});
    control->setCurrentIndex(0);
  }
  // The range has to come first: a new QSlider runs from 0 to 99, so setting 100 before it would
  // leave the value at 99.
  if constexpr (std::is_same_v<T, QSlider>) {
    control->setRange(1, 100);
    control->setValue(100);
  }
  return control;
}

// An existing spin control comes back before its buddy edit is looked up. Otherwise the edit is
// found or made first, because the new spin control is built around it.
UpDown* EnsureSpin(TfrmMain& main, const char* name, const char* buddy, int page) {
  if (auto* existing = main.findChild<UpDown*>(QString::fromLatin1(name))) return existing;
  auto* spin = new UpDown(Ensure<QLineEdit>(main, buddy, page), 1, 100, 50, main.page(page));
  spin->setObjectName(QString::fromLatin1(name));
  return spin;
}

// Every control of the table on its page, tabs' own ones where they exist.
void EnsureAllControls(TfrmMain& main) {
  QWidget* radioGroup = nullptr;  // consecutive radio rows form one group, as on their tab
  for (const SettingRow& row : SettingsTable()) {
    int page = 0;
    // A row of another kind ends the current group, so the next run of radio rows gets a parent
    // widget of its own.
    if (row.apply != SettingApply::Radio) radioGroup = nullptr;
    switch (row.apply) {
      case SettingApply::EditText:
        Ensure<QLineEdit>(main, row.control, page);
        break;
      case SettingApply::EditTextThenSpin:
        EnsureSpin(main, row.partner, row.control, page);
        break;
      case SettingApply::CheckBox:
        Ensure<QCheckBox>(main, row.control, page);
        break;
      case SettingApply::Radio:
        if (!main.findChild<QRadioButton*>(row.control)) {
          // Qt makes radio buttons exclusive among siblings of one parent. The shared parent is
          // made only when a button of the run is missing, and it keeps these buttons from
          // unchecking others on the page.
          if (!radioGroup) radioGroup = new QWidget(main.page(page));
          (new QRadioButton(radioGroup))->setObjectName(row.control);
        }
        break;
      case SettingApply::RadioAutoElseMan: {
        // Each auto/manual pair is a group of its own.
        auto* box = new QWidget(main.page(page));
        // The lookup of the auto button decides for the whole pair: when it is missing, both
        // buttons are made, first the auto one and then the manual one.
        if (!main.findChild<QRadioButton*>(row.control)) {
          new QRadioButton(box);
          // Children are listed in the order they were added, so the last one is the button just
          // made.
          box->findChildren<QRadioButton*>().back()->setObjectName(row.control);
          new QRadioButton(box);
          box->findChildren<QRadioButton*>().back()->setObjectName(row.partner);
        }
        break;
      }
      case SettingApply::ItemIndex:
        Ensure<QComboBox>(main, row.control, page);
        break;
      case SettingApply::TrackBar:
        Ensure<QSlider>(main, row.control, page);
        break;
      // Rows of the remaining kinds, such as the active page, get no control here.
      default:
        break;
    }
  }
}

// Counts the emissions of a signal.
struct Counter {
  int hits = 0;
  int count() const { return hits; }
};
// The count starts at the connection, so earlier emissions are left out. The lambda and the caller
// share the counter, which therefore stays readable after the sender is gone, and with the sender
// as context the connection ends when the sender does. Arguments of the signal are dropped.
template <class Sender, class Signal>
std::shared_ptr<Counter> Count(Sender* sender, Signal signal) {
  auto counter = std::make_shared<Counter>();
  QObject::connect(sender, signal, sender, [counter] { ++counter->hits; });
  return counter;
}

// A missing control is reported by name and null is returned. The check is an EXPECT because the
// fatal ASSERT macros compile only in functions that return void.
template <class T>
T* Control(TfrmMain& main, const char* name) {
  T* control = main.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(control, nullptr) << name;
  return control;
}

// Each test gets its own folder and prompts, and the settings file in that folder is the only
// thing that carries state from one window to the next. A window loads the file while it is
// constructed and writes it when it is destroyed, so tests end a window's scope or reset its
// pointer before they look at what it saved. Windows are locals of the test bodies and so are gone
// before the folder and prompts they use.
class SettingsWindow : public ::testing::Test {
 protected:
  std::unique_ptr<TfrmMain> Open() {
    // The start-up load runs inside this constructor, before the missing controls are added.
    // Controls added afterwards take values from the file only when a test calls LoadSettings
    // again.
    auto main = std::make_unique<TfrmMain>(dir_.path(), &prompts_);
    EnsureAllControls(*main);
    return main;
  }
  std::string SettingsPath() const { return dir_.file("tessaly.dat"); }
  void WriteSettings(const std::string& lines) {
    // The section header is put in front, so callers pass bare key lines; an empty string gives a
    // section without keys.
    test::WriteTextFile(SettingsPath(), "[Common]\n" + lines);
  }
  // The file is read anew at each call, so the result shows what is on disk and not what an open
  // window displays.
  IniFile Saved() const { return IniFile::Load(SettingsPath()); }

  test::TempDir dir_;
  test::FakePrompts prompts_;
};

// No file exists at the start, and the inner block ends the window so that its closing writes one
// before the text is read.
TEST_F(SettingsWindow, FirstRunKeepsDesignValuesAndClosingWritesAllKeysInOrder) {
  {
    auto main = Open();
    EXPECT_EQ(main->searchPane().edtFileType()->text(), "*.jpg;*.bmp;*.png");
    EXPECT_EQ(main->pgcOperations->currentIndex(), 0);
  }
  std::string text = test::ReadTextFile(SettingsPath());
  std::vector<std::string> lines = [&] {
    std::vector<std::string> out;
    size_t start = 0;
    // Only text ended by a newline counts as a line, so the last key must be terminated too for
    // the count below to hold.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      out.push_back(text.substr(start, end - start));
    }
    return out;
  }();
  // One section header and 52 keys make 53 lines. The check is fatal because the loop below
  // indexes the lines by table row.
  ASSERT_EQ(lines.size(), 53u);
  EXPECT_EQ(lines[0], "[Common]");
  for (size_t i = 0; i < kSettingCount; ++i) {
    EXPECT_EQ(lines[i + 1].substr(0, lines[i + 1].find('=')), SettingsTable()[i].key);
  }
  EXPECT_EQ(Saved().ReadString("Common", "SearchFileType", ""), "*.jpg;*.bmp;*.png");
  EXPECT_TRUE(prompts_.silent());
}

TEST_F(SettingsWindow, ValuesComeBackAfterARestart) {
  {
    auto main = Open();
    main->searchPane().edtFolder()->setText("/pictures/in");
    main->outputRow().edtSaveDir()->setText("/pictures/out");
    main->previewPane().edtDispZoom()->setText("30");
    // The outer spaces are lost on the way back, but the quotes stay: the trimmed value begins
    // with a quote and ends in "text", so no pair encloses it.
    Control<QLineEdit>(*main, "edtWaterText")->setText("  \"quoted\" text  ");
    Control<QLineEdit>(*main, "edtCombineX")->setText("7");
    Control<QComboBox>(*main, "cbbPos")->setCurrentIndex(2);
    Control<QSlider>(*main, "tbQuality")->setValue(42);
    Control<QCheckBox>(*main, "chkCanvas")->setChecked(true);
    Control<QRadioButton>(*main, "rbExact")->setChecked(true);
    Control<QRadioButton>(*main, "rbRotaMan")->setChecked(true);
    Watermark(*main).watermarkFont.setFamily("DejaVu Sans");
    Watermark(*main).watermarkFont.setPointSize(20);
    Watermark(*main).watermarkColor = 0x123456;
    main->pgcOperations->setCurrentIndex(7);
  }
  auto main = Open();
  LoadSettings(*main);  // again, now that every control exists
  EXPECT_EQ(main->searchPane().edtFolder()->text(), "/pictures/in");
  EXPECT_EQ(main->outputRow().edtSaveDir()->text(), "/pictures/out");
  EXPECT_EQ(main->previewPane().edtDispZoom()->text(), "30");
  // The edit's text and the spin control's position are separate state, and both have to follow
  // the loaded value.
  EXPECT_EQ(main->previewPane().udDispZoom()->position(), 30);
  // Spaces around the value are dropped, then one pair of quotes.
  EXPECT_EQ(Control<QLineEdit>(*main, "edtWaterText")->text(), "\"quoted\" text");
  EXPECT_EQ(Control<QLineEdit>(*main, "edtCombineX")->text(), "7");
  EXPECT_EQ(Control<QComboBox>(*main, "cbbPos")->currentIndex(), 2);
  EXPECT_EQ(Control<QSlider>(*main, "tbQuality")->value(), 42);
  EXPECT_TRUE(Control<QCheckBox>(*main, "chkCanvas")->isChecked());
  EXPECT_TRUE(Control<QRadioButton>(*main, "rbExact")->isChecked());
  EXPECT_FALSE(Control<QRadioButton>(*main, "rbPer")->isChecked());
  EXPECT_TRUE(Control<QRadioButton>(*main, "rbRotaMan")->isChecked());
  EXPECT_EQ(Watermark(*main).watermarkFont.family(), "DejaVu Sans");
  EXPECT_EQ(Watermark(*main).watermarkFont.pointSize(), 20);
  EXPECT_EQ(Watermark(*main).watermarkColor, 0x123456u);
  EXPECT_EQ(main->pgcOperations->currentIndex(), 7);
  // The second window is still open, so this is what the first one wrote: choosing the manual
  // button is stored as 0 under the auto key.
  EXPECT_EQ(Saved().ReadInteger("Common", "RotateAuto", -1), 0);
}

// A resize percentage typed above the spin control's range comes back as typed (the spin control
// stops at 100; the run must not halve the result); below the range the spin control's end holds.
TEST_F(SettingsWindow, AResizePercentageAbove100ComesBackAsTyped) {
  // Only the first pair is spelled out, as it gives the whole list its element type.
  for (const auto& [typed, loaded] : {std::pair{"200", "200"}, {"150", "150"}, {"0", "1"}, {"40", "40"}}) {
    {
      auto main = Open();
      Control<QLineEdit>(*main, "edtPer")->setText(typed);
    }
    // Closing writes the edit's text and not the spin control's position, so 200 and 0 both reach
    // the file as typed. The change from 0 to 1 happens on loading.
    EXPECT_EQ(Saved().ReadString("Common", "ZoomPercent", ""), typed);
    auto main = Open();
    LoadSettings(*main);
    EXPECT_EQ(Control<QLineEdit>(*main, "edtPer")->text(), loaded) << typed;
    // For 200 the edit keeps 200 while the position stops at min(200, 100) = 100; for 0 the edit
    // was loaded as 1, and the position is 1 too.
    EXPECT_EQ(Control<UpDown>(*main, "udZoom")->position(), std::min(std::atoi(loaded), 100)) << typed;
  }
}

// The loaded choices enable and disable the tabs' dependent fields through their own handlers.
TEST_F(SettingsWindow, LoadedChoicesSetTheDependentFields) {
  WriteSettings("UseWaterImage=1\nCanvasUse=1\nUseColorBit=0\nUseColorChange=1\n");
  // There is no second LoadSettings here, so the load at start-up alone must have set the enabled
  // states.
  auto main = Open();
  EXPECT_FALSE(Control<QLineEdit>(*main, "edtWaterText")->isEnabled());
  EXPECT_TRUE(Control<QLineEdit>(*main, "edtWaterImage")->isEnabled());
  EXPECT_TRUE(Control<QLineEdit>(*main, "edtCvWidth")->isEnabled());
  // Whether a control is enabled is a property of QWidget, so looking it up under that base class
  // works whatever its concrete type is.
  EXPECT_TRUE(Control<QWidget>(*main, "clrbxOrg")->isEnabled());
  EXPECT_FALSE(Control<QWidget>(*main, "cbbColorBit")->isEnabled());
}

// Every key through a real file: loaded into the controls at start-up, written back on close.
TEST_F(SettingsWindow, EveryKeyRoundTripsThroughTheControls) {
  // The comparison at the end is textual, so every value is given in the form in which it is
  // saved: the font colour is decimal (1122867 is 0x112233), while the outline colour keeps its
  // hexadecimal form. Values must also lie within their control's range, or a clamped number would
  // come back, and two radio keys of one group cannot both be 1.
  const std::vector<std::pair<const char*, const char*>> values = {
      {"SearchFileFolder", "/pictures/in"}, {"SearchFileType", "*.png"},
      {"SearchSubFolder", "0"}, {"UseWaterText", "0"}, {"UseWaterImage", "1"},
      {"WaterText", "Studio"}, {"WaterImage", "/w.png"}, {"WaterPosition", "1"},
      {"WaterX", "11"}, {"WaterY", "12"}, {"WaterTrans", "30"},
      {"WaterFontName", "DejaVu Sans"}, {"WaterFontSize", "17"},
      {"WaterFontColor", "1122867"}, {"SaveNewDir", "/pictures/out"}, {"DispZoom", "40"},
      {"UsePercent", "0"}, {"UseExact", "1"}, {"ZoomWidth", "640"}, {"ZoomHeight", "480"},
      {"ZoomPercent", "70"}, {"CanvasWidth", "800"}, {"CanvasHeight", "600"},
      {"CanvasPos", "1"}, {"JpegQuality", "37"}, {"ZoomType", "1"}, {"CanvasUse", "1"},
      {"CutWidth", "320"}, {"CutHeight", "240"}, {"CutX", "3"}, {"CutY", "4"},
      {"CutWidthOffset", "5"}, {"CutHeightOffset", "6"}, {"UseCutFix", "0"},
      {"UseCutOffset", "1"}, {"UseCutPercent", "1"}, {"CutAuto", "0"}, {"UseColorBit", "0"},
      {"UseColorChange", "1"}, {"ColorBit", "1"}, {"ColorOrg", "1"}, {"ColorNew", "1"},
      {"RotateIndex", "1"}, {"RotateAuto", "0"}, {"AdjustIndex", "1"}, {"AdjustAuto", "0"},
      {"OutlineColor", "0x123456"}, {"OutlineEdge", "7"}, {"CombineBackFile", "/back.jpg"},
      {"CombineX", "21"}, {"CombineY", "22"}, {"ActiveIndex", "6"}};
  // A key added to the table makes this fail until the list above has a value for it.
  ASSERT_EQ(values.size(), kSettingCount);
  std::string lines;
  for (const auto& [key, value] : values) lines += std::string(key) + "=" + value + "\n";
  WriteSettings(lines);
  {
    auto main = Open();
    LoadSettings(*main);  // the stand-ins take their keys too
  }
  IniFile saved = Saved();
  for (const auto& [key, value] : values) {
    // The default is a text no key holds, so a key absent from the file is told apart from one
    // with an empty value.
    EXPECT_EQ(saved.ReadString("Common", key, "<missing>"), value) << key;
  }
}

TEST_F(SettingsWindow, OtherKeysAndSectionsSurviveSaving) {
  test::WriteTextFile(SettingsPath(), "[Common]\nmine=1\nWaterX=5\n[Other]\nA=b\n");
  // Opening and at once destroying the window makes one load and one save. The unknown key, the
  // other section and the known WaterX must all come through it.
  Open().reset();
  IniFile saved = Saved();
  EXPECT_EQ(saved.ReadString("Common", "mine", ""), "1");
  EXPECT_EQ(saved.ReadString("Other", "A", ""), "b");
  EXPECT_EQ(saved.ReadString("Common", "WaterX", ""), "5");
}

// One key in the section is enough for the others to count as missing. The file type then gets the
// default ending in *.jpeg, not the *.png list that a new window shows.
TEST_F(SettingsWindow, MissingTextKeyGivesItsDefaultNotTheDesignValue) {
  WriteSettings("SearchSubFolder=0\n");
  auto main = Open();
  EXPECT_EQ(main->searchPane().edtFileType()->text(), "*.jpg;*.bmp;*.jpeg");
  EXPECT_FALSE(main->searchPane().chkSub()->isChecked());
}

// A section header alone acts like a first run: the edits keep their design values, and the folder
// is the test's own with a slash added.
TEST_F(SettingsWindow, SectionWithoutKeysTouchesNothing) {
  WriteSettings("");
  auto main = Open();
  EXPECT_EQ(main->searchPane().edtFileType()->text(), "*.jpg;*.bmp;*.png");
  EXPECT_EQ(main->searchPane().edtFolder()->text().toStdString(), dir_.path() + "/");
}

// An emptied zoom field is written as "DispZoom="; at the next start that key keeps its design
// value and every key after it is still loaded.
TEST_F(SettingsWindow, AValueThatCannotBeAppliedKeepsItsDesignValueAndLoadingGoesOn) {
  for (const char* zoom : {"", "abc"}) {
    SCOPED_TRACE(zoom);
    // Each pass closes its window, which writes the file, so the second pass opens on what the
    // first one saved. The expected zoom is therefore read from the new window each time.
    auto main = Open();
    const QString design = main->previewPane().edtDispZoom()->text();
    const int designPosition = Control<UpDown>(*main, "udDispZoom")->position();
    // These two differ from what the file below asks for, so the checks show that loading really
    // went past the zoom key and did not just find matching values.
    Control<QLineEdit>(*main, "edtCutX")->setText("design");
    Control<QRadioButton>(*main, "rbPer")->setChecked(true);
    // The file is written after the window has opened, so only the explicit LoadSettings below
    // meets the bad zoom value. SaveNewDir stands before that key and the rest after it.
    WriteSettings(std::string("SaveNewDir=/out\nDispZoom=") + zoom +
                  "\nUsePercent=0\nUseExact=1\nZoomPercent=33\nCutX=9\nActiveIndex=4\n");
    LoadSettings(*main);
    EXPECT_EQ(main->outputRow().edtSaveDir()->text(), "/out");
    EXPECT_EQ(main->previewPane().edtDispZoom()->text(), design);
    EXPECT_EQ(Control<UpDown>(*main, "udDispZoom")->position(), designPosition);
    EXPECT_TRUE(Control<QRadioButton>(*main, "rbExact")->isChecked());
    EXPECT_EQ(Control<QLineEdit>(*main, "edtPer")->text(), "33");
    EXPECT_EQ(Control<QLineEdit>(*main, "edtCutX")->text(), "9");
    EXPECT_EQ(main->pgcOperations->currentIndex(), 4);
    EXPECT_TRUE(prompts_.silent());
  }
}

// A folder name in Latin-1 (not UTF-8) is written back byte for byte.
TEST_F(SettingsWindow, BytesThatAreNotUtf8SurviveALoadAndASave) {
  // The water text mixes a lone Latin-1 byte with a valid three-byte UTF-8 sequence, so neither
  // encoding may be assumed for the whole value.
  const std::string folder = "/home/ana/Fotos_\xE4lter", text = "caf\xE9 \xE6\xB0\xB4";
  WriteSettings("SearchFileFolder=" + folder + "\nSaveNewDir=" + folder + "/out\nWaterText=" + text +
                "\nWaterFontName=Fr\xFC" "h\n");
  // The returned pointer is a temporary, so the window is destroyed at the end of this statement
  // and the file is already written when the next line reads it.
  Open();  // loads, and saves when it closes
  EXPECT_EQ(Saved().ReadString("Common", "SearchFileFolder", ""), folder);
  EXPECT_EQ(Saved().ReadString("Common", "SaveNewDir", ""), folder + "/out");
  EXPECT_EQ(Saved().ReadString("Common", "WaterText", ""), text);
  EXPECT_EQ(Saved().ReadString("Common", "WaterFontName", ""), "Fr\xFC" "h");
}

TEST_F(SettingsWindow, RadioButtonsRunTheirClickHandlersAndNotChosenOnlyClears) {
  auto main = Open();
  auto* rbText = Control<QRadioButton>(*main, "rbText");
  auto* rbImage = Control<QRadioButton>(*main, "rbImage");
  // The text button is chosen before counting starts, so loading a 1 for it changes nothing and
  // must not count as a click.
  rbText->setChecked(true);
  auto textClicks = Count(rbText, &QAbstractButton::clicked);
  auto imageClicks = Count(rbImage, &QAbstractButton::clicked);

  // Both keys ask to be chosen, and the later one wins: the text button is already on, then the
  // image button is clicked once and its group unchecks the text button.
  WriteSettings("UseWaterText=1\nUseWaterImage=1\n");
  LoadSettings(*main);
  EXPECT_TRUE(rbImage->isChecked());
  EXPECT_FALSE(rbText->isChecked());
  EXPECT_EQ(imageClicks->count(), 1);
  EXPECT_EQ(textClicks->count(), 0);  // it was chosen already

  // With both keys 0 the group ends with no button chosen. Qt does not let the checked button of
  // an exclusive group be unchecked directly, so exclusivity has to be off for that moment; the
  // check below makes sure it is on again. Clearing must not count as a click either.
  WriteSettings("UseWaterText=0\nUseWaterImage=0\n");
  LoadSettings(*main);
  EXPECT_FALSE(rbText->isChecked());
  EXPECT_FALSE(rbImage->isChecked());
  EXPECT_EQ(imageClicks->count(), 1);
  EXPECT_TRUE(rbImage->autoExclusive());
  // Closing the window writes the file, and both radio keys must be saved as 0 although one of the
  // two buttons is normally chosen. The button pointers are not valid after this.
  main.reset();
  EXPECT_EQ(Saved().ReadInteger("Common", "UseWaterText", -1), 0);
  EXPECT_EQ(Saved().ReadInteger("Common", "UseWaterImage", -1), 0);
}

// A 0 under an auto key must choose the manual partner and not merely clear the auto button; the
// rotate key is the opposite case, where 1 chooses auto.
TEST_F(SettingsWindow, AutoNotChosenChoosesManual) {
  auto main = Open();
  WriteSettings("CutAuto=0\nRotateAuto=1\nAdjustAuto=0\n");
  LoadSettings(*main);
  EXPECT_TRUE(Control<QRadioButton>(*main, "rbCutMan")->isChecked());
  EXPECT_TRUE(Control<QRadioButton>(*main, "rbRotaAuto")->isChecked());
  EXPECT_TRUE(Control<QRadioButton>(*main, "rbAdjMan")->isChecked());
}

TEST_F(SettingsWindow, CheckBoxesRunTheirHandlersOnlyOnChange) {
  auto main = Open();
  auto* chkCanvas = Control<QCheckBox>(*main, "chkCanvas");
  chkCanvas->setChecked(false);
  auto clicks = Count(chkCanvas, &QAbstractButton::clicked);
  WriteSettings("CanvasUse=1\n");
  LoadSettings(*main);
  // The second load finds the box already checked, so the click count stays at 1 over both loads.
  LoadSettings(*main);
  EXPECT_TRUE(chkCanvas->isChecked());
  EXPECT_EQ(clicks->count(), 1);
}

// One case of the parameterized test. The name becomes part of the test's name, so it may hold
// only letters, digits and underscores; the lines go below the section header, and the check runs
// on the window after loading.
struct EdgeCase {
  const char* name;
  const char* lines;
  std::function<void(TfrmMain&)> check;
};

class SettingsEdges : public SettingsWindow, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(SettingsEdges, Apply) {
  // The window opens before the file exists and so starts from its design values. The case's lines
  // are then loaded with every control in place.
  auto main = Open();
  WriteSettings(GetParam().lines);
  LoadSettings(*main);
  GetParam().check(*main);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SettingsEdges,
    ::testing::Values(
        EdgeCase{"qualityBelowRange", "JpegQuality=0\n",
                 [](TfrmMain& m) { EXPECT_EQ(Control<QSlider>(m, "tbQuality")->value(), 1); }},
        EdgeCase{"qualityAboveRange", "JpegQuality=500\n",
                 [](TfrmMain& m) { EXPECT_EQ(Control<QSlider>(m, "tbQuality")->value(), 100); }},
        EdgeCase{"hexFontColour", "WaterFontColor=0x0000FF\n",
                 [](TfrmMain& m) { EXPECT_EQ(Watermark(m).watermarkColor, 255u); }},
        EdgeCase{"itemIndexOutOfRange", "WaterPosition=99\nCanvasPos=-1\n",
                 [](TfrmMain& m) {
                   // An index past the end and a negative one both end as -1, which in Qt means
                   // that no item is selected.
                   EXPECT_EQ(Control<QComboBox>(m, "cbbPos")->currentIndex(), -1);
                   EXPECT_EQ(Control<QComboBox>(m, "cmbCvPos")->currentIndex(), -1);
                 }},
        EdgeCase{"spinClampsAndWritesItsEdit", "DispZoom=500\n",
                 [](TfrmMain& m) {
                   // Here the edit is rewritten to the clamped 100, unlike the resize percentage,
                   // whose edit keeps a number above the range.
                   EXPECT_EQ(m.previewPane().udDispZoom()->position(), 100);
                   EXPECT_EQ(m.previewPane().edtDispZoom()->text(), "100");
                 }},
        EdgeCase{"nonIntegerIsTheDefault", "SearchSubFolder=yes\n",
                 [](TfrmMain& m) { EXPECT_TRUE(m.searchPane().chkSub()->isChecked()); }},
        EdgeCase{"spacesAndQuotesDropped", "WaterText=  \" padded \"  \nWaterX=  12  \n",
                 [](TfrmMain& m) {
                   // The spaces outside the quotes go first, then the quotes; the spaces inside
                   // them belong to the value and stay.
                   EXPECT_EQ(Control<QLineEdit>(m, "edtWaterText")->text(), " padded ");
                   EXPECT_EQ(Control<QLineEdit>(m, "edtX")->text(), "12");
                 }},
        EdgeCase{"fontKeys", "WaterFontName=DejaVu Serif\nWaterFontSize=0x10\n",
                 [](TfrmMain& m) {
                   EXPECT_EQ(Watermark(m).watermarkFont.family(), "DejaVu Serif");
                   // Integers may be written in hexadecimal: 0x10 is 16 points.
                   EXPECT_EQ(Watermark(m).watermarkFont.pointSize(), 16);
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsWindow, ActiveIndexChoosesHiddenPagesWithoutTheTabChangeHandler) {
  auto main = Open();
  // Counting begins after the window is open, so only a page change announced by the loads below
  // would show.
  auto changes = Count(main.get(), &TfrmMain::pageChanged);
  WriteSettings("ActiveIndex=5\n");
  LoadSettings(*main);
  EXPECT_EQ(main->pgcOperations->currentIndex(), 5);
  EXPECT_FALSE(main->pgcOperations->isTabVisible(5));
  EXPECT_EQ(changes->count(), 0);
  // An index of 13 is not applied, and the page chosen by the load before stays.
  WriteSettings("ActiveIndex=13\n");
  LoadSettings(*main);
  EXPECT_EQ(main->pgcOperations->currentIndex(), 5);
}

TEST_F(SettingsWindow, SavingIntoAMissingFolderIsSilent) {
  test::TempDir other;
  std::string missing = other.file("gone");
  {
    // The folder is never created, so both the load in the constructor and the save at the end of
    // this block work on a path that is not there.
    TfrmMain main(missing, &prompts_);
  }
  EXPECT_TRUE(prompts_.silent());
}

}  // namespace
}  // namespace tessaly

namespace tessaly {
namespace {

// The settings table stands for the controls where no window is (tessaly-batch): its design
// values are a new window's values, and its ranges are what the controls accept.
TEST(SettingsTableWindowTest, DesignValuesAndRangesAreTheControls) {
  test::WindowFixture w;
  TfrmMain& main = *w.main;
  const SettingsValues shown = ReadSettingsFromWindow(main);
  // The design values depend on the pictures folder, so the window's own one is passed in; with
  // another folder the folder key could not match.
  const SettingsValues design = SettingsValues::Design(main.folders().pictures);
  for (const SettingRow& row : SettingsTable()) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(shown.Text(row.key), design.Text(row.key));
    // A low bound above the high one marks a row without a range.
    if (row.low > row.high) continue;
    switch (row.apply) {
      case SettingApply::EditTextThenSpin: {
        const auto* spin = main.findChild<UpDown*>(QString::fromLatin1(row.partner));
        ASSERT_TRUE(spin);
        EXPECT_EQ(spin->min(), row.low);
        EXPECT_EQ(spin->max(), row.high);
        break;
      }
      case SettingApply::ItemIndex: {
        const auto* list = main.findChild<QComboBox*>(QString::fromLatin1(row.control));
        ASSERT_TRUE(list);
        EXPECT_EQ(row.low, 0);
        // The bounds are item indexes, so a list of three items has the range 0 to 2.
        EXPECT_EQ(list->count() - 1, row.high);
        break;
      }
      case SettingApply::TrackBar: {
        const auto* slider = main.findChild<QAbstractSlider*>(QString::fromLatin1(row.control));
        ASSERT_TRUE(slider);
        EXPECT_EQ(slider->minimum(), row.low);
        EXPECT_EQ(slider->maximum(), row.high);
        break;
      }
      case SettingApply::ActivePage:
        EXPECT_EQ(main.pgcOperations->count() - 1, row.high);
        break;
      default:
        // A row that has a range but a kind not handled above fails here instead of going
        // unchecked.
        ADD_FAILURE() << "a range on a control that has none";
    }
  }
  // Every item list and spin control has its range in the table.
  for (const SettingRow& row : SettingsTable()) {
    // This is the reverse check. The loop above skips rows without a range, so a list, spin
    // control, slider or page row that lacks one is caught only here.
    const bool ranged = row.apply == SettingApply::EditTextThenSpin ||
                        row.apply == SettingApply::ItemIndex ||
                        row.apply == SettingApply::TrackBar || row.apply == SettingApply::ActivePage;
    EXPECT_EQ(ranged, row.low <= row.high) << row.key;
  }
}

// The radio buttons the table names as a group are the buttons of one group in the window.
TEST(SettingsTableWindowTest, RadioPartnersShareTheirGroup) {
  test::WindowFixture w;
  for (const SettingRow& row : SettingsTable()) {
    if (row.apply != SettingApply::Radio) continue;
    SCOPED_TRACE(row.key);
    auto* button = w.main->findChild<QRadioButton*>(QString::fromLatin1(row.control));
    auto* partner = w.main->findChild<QRadioButton*>(QString::fromLatin1(row.partner));
    ASSERT_TRUE(button && partner);
    // The parent widget is what makes two radio buttons exclusive, so partners under different
    // parents could both be chosen.
    EXPECT_EQ(button->parentWidget(), partner->parentWidget());
    std::set<QString> group;
    // Only direct children are collected, since buttons deeper down belong to other groups.
    // Comparing the names as a set then demands exactly the two partners, and a third button in
    // the group fails the test.
    for (QRadioButton* other : button->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) {
      group.insert(other->objectName());
    }
    EXPECT_EQ(group, (std::set<QString>{button->objectName(), partner->objectName()}));
  }
}

}  // namespace
}  // namespace tessaly

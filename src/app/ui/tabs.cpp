/*
 * Joins the operation registry to the window's tab classes by operation name. PageFrames lists the
 * pages the window makes its tab widget from, and InstallTabs then creates the objects that fill
 * them, so the pages must be in the window first. An operation with no entry in the table is
 * served by DeclaredTab and must bring its own caption.
 */
#include "app/ui/tabs.h"

#include <cctype>
#include <stdexcept>
#include <string>

#include "app/operation_registry.h"
#include "app/ui/recipe_page.h"
#include "app/ui/tbmain.h"
#include "operations/ui/colour_tab.h"
#include "operations/ui/combine_tab.h"
#include "operations/ui/crop_tab.h"
#include "operations/ui/declared_tab.h"
#include "operations/ui/filesize_tab.h"
#include "operations/ui/outline_tab.h"
#include "operations/ui/resize_tab.h"
#include "operations/ui/rotate_tab.h"
#include "operations/ui/straighten_tab.h"
#include "operations/ui/watermark_tab.h"

namespace tessaly {

namespace {

// A tab object is parented to its page, which the window owns.
template <class Tab>
void Install(TfrmMain& main) {
  new Tab(main);
}

}  // namespace

const std::vector<WindowTab>& WindowTabs() {
  static const std::vector<WindowTab> tabs = {
      {"watermark", "tsWatermark", "批量水印", &Install<WatermarkTab>},
      {"combine", "tsCombine", "批量合成", &Install<CombineTab>},
      {"resize", "tsResize", "批量缩放", &Install<ResizeTab>},
      {"filesize", "tsFileSize", "文件大小", &Install<FileSizeTab>},
      {"crop", "tsCrop", "批量截取", &Install<CropTab>},
      {"rotate", "tsRotate", "批量旋转", &Install<RotateTab>},
      {"straighten", "tsStraighten", "批量校正", &Install<StraightenTab>},
      {"colour", "tsColour", "修改颜色", &Install<ColourTab>},
      {"outline", "tsOutline", "轮廓截取", &Install<OutlineTab>},
  };
  return tabs;
}

namespace {

// The result points into the static table, which does not change after it is made, so it stays
// valid.
const WindowTab* TabOf(const Operation& operation) {
  for (const WindowTab& tab : WindowTabs()) {
    if (operation.name == std::string(tab.operation)) return &tab;
  }
  return nullptr;
}

}  // namespace

std::vector<PageFrame> PageFrames() {
  std::vector<PageFrame> pages(kPageCount);
  for (const Operation& operation : Operations()) {
    const WindowTab* tab = TabOf(operation);
    if (!tab && !operation.caption) {
      throw std::logic_error(std::string("no tab for the operation ") + operation.name);
    }
    // An operation named "sharpen" gets the sheet "tsSharpen": index 2 is the first letter after
    // "ts". The cast is needed because toupper is undefined for negative char values.
    std::string sheet = std::string("ts") + operation.name;
    sheet[2] = char(std::toupper(static_cast<unsigned char>(sheet[2])));
    // at() throws for a page number outside kPageCount instead of writing past the end.
    pages.at(size_t(operation.page)) = tab ? PageFrame{tab->sheet, tab->caption}
                                           : PageFrame{sheet, operation.caption};
  }
  pages.at(kAboutPage) = {"tsAbout", "关于帮助"};
  pages.at(kEffectsPage) = {"tsEffects", "批量效果"};
  pages.at(kRecipePage) = {"tsRecipe", "配方"};
  // Finds gaps in the numbering: a page that no operation and no fixed entry filled still has an
  // empty sheet name.
  for (const PageFrame& page : pages) {
    if (page.sheet.empty()) throw std::logic_error("a page without a tab");
  }
  return pages;
}

void InstallTabs(TfrmMain& main) {
  for (const WindowTab& tab : WindowTabs()) tab.install(main);
  for (const Operation& operation : Operations()) {
    if (!TabOf(operation)) new DeclaredTab(main, operation);  // parented to its page
  }
  new RecipePage(main);  // parented to its page
}

}  // namespace tessaly

#include "app/ui/tabs.h"

#include <stdexcept>
#include <string>

#include "app/operation_registry.h"
#include "app/ui/tbmain.h"
#include "operations/ui/colour_tab.h"
#include "operations/ui/combine_tab.h"
#include "operations/ui/crop_tab.h"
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

std::vector<PageFrame> PageFrames() {
  std::vector<PageFrame> pages(Operations().size());
  for (const WindowTab& tab : WindowTabs()) {
    const Operation* operation = FindOperation(tab.operation);
    if (!operation || operation->page < 0 || size_t(operation->page) >= pages.size()) {
      throw std::logic_error(std::string("no page for the tab ") + tab.operation);
    }
    pages[size_t(operation->page)] = {tab.sheet, tab.caption};
  }
  for (const PageFrame& page : pages) {
    if (!page.sheet) throw std::logic_error("an operation without a tab");
  }
  pages.push_back({"tsAbout", "关于帮助"});
  pages.push_back({"tsEffects", "批量效果"});
  return pages;
}

void InstallTabs(TfrmMain& main) {
  for (const WindowTab& tab : WindowTabs()) tab.install(main);
}

}  // namespace tessaly

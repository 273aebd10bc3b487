// One line per operation tab: each creates its tab object, parented to the main window, which
// builds its controls into its page.
#include "app/ui/tabs.h"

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

void InstallTabs(TfrmMain& main) {
  new WatermarkTab(main);
  new CombineTab(main);
  new ResizeTab(main);
  new FileSizeTab(main);
  new CropTab(main);
  new RotateTab(main);
  new StraightenTab(main);
  new ColourTab(main);
  new OutlineTab(main);
}

}  // namespace tessaly

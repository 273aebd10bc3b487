#include "imaging/photo_tags.h"

#include "platform/program_module.h"

namespace tessaly {

const PhotoTagsModule* PhotoTagsLibrary() {
  // Opened once, by whichever worker meets the first file with tags (a static's start is
  // thread-safe); the table is read only from then on.
  static const PhotoTagsModule* const module = [] {
    using Entry = const PhotoTagsModule* (*)();
    const auto entry =
        reinterpret_cast<Entry>(OpenProgramModule(kPhotoTagsModuleFile, kPhotoTagsModuleEntry));
    const PhotoTagsModule* table = entry ? entry() : nullptr;
    return table && table->version == kPhotoTagsModuleVersion ? table : nullptr;
  }();
  return module;
}

}  // namespace tessaly

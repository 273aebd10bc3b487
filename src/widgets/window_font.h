#pragma once
#include <QFont>

namespace tessaly {

// The window font "宋体" at 13 pixels. When that family is not installed, fontconfig is asked for
// the best match for Simplified Chinese and Qt substitutes it, so Chinese captions always render.
QFont WindowFont();

}  // namespace tessaly

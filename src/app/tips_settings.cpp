/*
 * Translates between the [Tips] keys and the settings, holding the built-in address as empty in
 * memory but writing it out in full.
 */
#include "app/tips_settings.h"

#include "app/tips.h"

namespace tessaly {

TipsSettings TipsSettings::From(const IniFile& file) {
  TipsSettings settings;
  const int download = file.ReadInteger(kTipsSection, kTipsDownloadKey, -1);
  // A missing key reads as -1 and, like 2, leaves the default standing.
  if (download == 0 || download == 1) settings.download = download == 1;
  settings.address = file.ReadString(kTipsSection, kTipsAddressKey, "");
  if (settings.address == kTipsAddress) settings.address.clear();
  return settings;
}

void TipsSettings::WriteTo(IniFile& file) const {
  const bool chosen = download != kTipsDownloadByDefault ||
                      (!address.empty() && address != kTipsAddress);
  // An existing section is rewritten even with defaults, so an earlier Download=0 cannot outlive
  // switching back on.
  if (!chosen && !file.HasKeys(kTipsSection)) return;
  file.WriteInteger(kTipsSection, kTipsDownloadKey, download ? 1 : 0);
  file.WriteString(kTipsSection, kTipsAddressKey, address.empty() ? kTipsAddress : address);
}

}  // namespace tessaly

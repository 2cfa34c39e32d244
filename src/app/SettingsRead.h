#pragma once
// ReadSettingsText: the values a settings file's text gives the rows of the settings table
// that belong to that file (file: "vynRinglet.ini" or "vynXap.ini"), read as the INI engine
// reads them; a key the text lacks reads as "". Used by start-up, reload and the
// configuration check alike, so all three read the same.
#include <string_view>

#include "common/SettingsTable.h"

void ReadSettingsText(std::string_view file, std::string_view bytes, SettingsValues& values);

/*
 * Loads the text into an INI reader, then stores by row index each table row of that file, missing
 * keys as "".
 */
#include "app/SettingsRead.h"

#include "host/IniTool.h"

void ReadSettingsText(std::string_view file, std::string_view bytes, SettingsValues& values) {
  IniTool ini;
  ini.LoadText(bytes);
  const auto table = SettingsTable();
  for (std::size_t row = 0; row < table.size(); ++row)
    if (table[row].file == file)
      values.SetRaw(row, ini.Read(table[row].section, table[row].key, ""));
}

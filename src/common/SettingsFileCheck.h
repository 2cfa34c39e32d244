#pragma once
// CheckSettingsFile: what is wrong with the text of a settings file, for the log, before
// it is read (the reading itself skips what cannot be read and says nothing).
//
// - unusable: one line naming the file when it cannot be read as settings at all: UTF-16
//   text, binary data (NUL bytes or mostly control bytes), or lines that end in CR alone
//   (the reader would see one line). Empty when the file can be read.
// - lines: one "file:line: Equal sign not found on line <text>" per line the reader skips
//   (a line that is not blank, not a ";" comment, not a "[section]" and has no "="), in
//   file order, the line's text trimmed of blanks, cut to kShownBytes (and "...") and
//   every control byte blanked.
// Lines are counted as the reader counts them: split at LF, a CR before it dropped, a
// UTF-8 byte-order mark skipped. Pure C++, no Qt.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct SettingsFileProblems {
  std::string unusable;
  std::vector<std::string> lines;
};

SettingsFileProblems CheckSettingsFile(std::string_view file, std::string_view bytes);

// Calls each(number, line) for every line as the reader counts them, the line trimmed of
// blanks.
void ForEachSettingsLine(std::string_view bytes,
                         const std::function<void(int number, std::string_view line)>& each);

// What the reader takes but the program does not use as written (file is the name used in
// the texts): "file:line: unknown key K in [S]" for a key or section the settings table does
// not know (settingsFile names the table's file), "file:line: K=V is outside MIN..MAX" and
// "... is not a whole number" for a number, "... is neither 0 nor 1" for a flag. Blank and
// comment lines and lines without "=" are left to CheckSettingsFile.
std::vector<std::string> CheckSettingsKeys(std::string_view file, std::string_view settingsFile,
                                           std::string_view bytes);

inline constexpr std::size_t kShownBytes = 60;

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
#include <string>
#include <string_view>
#include <vector>

struct SettingsFileProblems {
  std::string unusable;
  std::vector<std::string> lines;
};

SettingsFileProblems CheckSettingsFile(std::string_view file, std::string_view bytes);

inline constexpr std::size_t kShownBytes = 60;

#pragma once
// RunConfigCheck: xapvynCID --check-config. Reads the settings files of the program folder
// home with the program's own rules and writes to out, per settings file, source and output,
// what the program will do and each problem: lines it skips, unknown keys, values out of
// range, devices and files missing or not readable (as the user who runs the check), and
// listening ports already taken. It creates, changes and connects to nothing; when the
// program runs for that folder, the ports it holds are not counted as taken.
// Returns 0 when the program would start cleanly, 1 when not.
#include <cstdio>
#include <string>

int RunConfigCheck(const std::string& home, std::FILE* out);

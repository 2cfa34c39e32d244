/*
 * Turns the program's arguments into a CommandLine: one action, the program folder, the headless
 * and JSON flags and a call count. Options are read left to right; when several actions are given,
 * the last one wins. Usage supplies the matching help text.
 */
#include "app/CommandLine.h"

#include "app/Paths.h"

const char* CommandLine::Usage() {
  return "Usage: xapvynCID [--home DIR] [--headless] [--calls [N] [--json]] [--check-config]\n"
         "                 [--help] [--version]\n"
         "  --home DIR   program folder holding Config/ and Data/\n"
         "               (default ${XDG_CONFIG_HOME:-$HOME/.config}/xapvynCID)\n"
         "  --headless   run without tray icon or windows\n"
         "  --calls [N]  print the last N calls of the history (default 20) and exit\n"
         "  --json       with --calls: print them as a JSON array\n"
         "  --check-config  check the settings of the program folder, say what the program\n"
         "               would do and what is wrong, and exit (0: it would start cleanly)\n"
         "  --help       show this help and exit\n"
         "  --version    show the version and exit\n";
}

CommandLine ParseCommandLine(int argc, const char* const* argv, const std::string& defaultHome,
                             const std::string& cwd) {
  CommandLine c;
  c.home = defaultHome;
  // Marks the result as an error and returns a copy of it, so each failing branch can return at
  // once.
  auto fail = [&c](std::string message) {
    c.action = CommandLine::Action::Error;
    c.error = std::move(message);
    return c;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Help and version return immediately, so any arguments after them are never checked.
    if (arg == "--help" || arg == "-h") {
      c.action = CommandLine::Action::Help;
      return c;
    } else if (arg == "--version") {
      c.action = CommandLine::Action::Version;
      return c;
    } else if (arg == "--headless") {
      c.headless = true;
    } else if (arg == "--calls") {
      c.action = CommandLine::Action::Calls;
      // The count is optional and is taken only when the next argument starts with a digit.
      // "--calls 5" gives 5, while "--calls --json" keeps the default.
      if (i + 1 < argc && argv[i + 1][0] >= '0' && argv[i + 1][0] <= '9') {
        const std::string n = argv[++i];
        // Checking the length before calling stoi keeps the value within int range. "0" and
        // "1234567" both fail.
        if (n.find_first_not_of("0123456789") != std::string::npos || n.size() > 6 ||
            std::stoi(n) < 1)
          return fail("--calls needs a count from 1 to 999999 (see --help)");
        c.calls = std::stoi(n);
      }
    } else if (arg == "--check-config") {
      c.action = CommandLine::Action::CheckConfig;
    } else if (arg == "--json") {
      c.json = true;
    } else if (arg == "--home") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0')
        return fail("--home needs a folder (see --help)");
      c.home = argv[++i];
    } else if (arg.rfind("--home=", 0) == 0 && arg.size() > 7) {
      c.home = arg.substr(7);
    } else {
      return fail("unknown option '" + arg + "' (see --help)");
    }
  }
  // This is checked after the loop, so "--json --calls" is accepted as well.
  if (c.json && c.action != CommandLine::Action::Calls)
    return fail("--json goes with --calls (see --help)");
  // A relative folder is resolved against cwd, so "data" with cwd "/srv" becomes "/srv/data".
  if (!c.home.empty() && c.home[0] != '/' && !cwd.empty()) c.home = cwd + "/" + c.home;
  c.home = WithoutTrailingSlash(c.home);
  return c;
}

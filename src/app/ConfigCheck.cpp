/*
 * Runs the --check-config report. Each settings file is read and checked in the order
 * SettingsFiles() gives, and its values are merged into one SettingsValues. Those merged values
 * then drive PlanServices and the checks of the source, of each planned output and of the naming
 * folders and files. Every finding goes through Report, which prints one line per item and counts
 * problems; notes are printed but never counted. Ports are probed with a short-lived QTcpServer
 * only when no running instance holds the folder, and the problem count alone picks the exit code.
 */
#include "app/ConfigCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QHostAddress>
#include <QTcpServer>
#include <cerrno>
#include <cstring>

#include "app/ServicePlan.h"
#include "app/SettingsRead.h"
#include "cid/LinkSettings.h"
#include "common/SettingsFileCheck.h"
#include "history/HistoryTable.h"
#include "host/FileIo.h"
#include "mqtt/MqttConfig.h"
#include "ncid/NcidConfig.h"
#include "service/InstanceLock.h"
#include "web/WebConfig.h"

namespace {

// Why path cannot be opened as asked (mode of access()), or "".
std::string AccessProblem(const std::string& path, int mode) {
  // errno is read straight after access() fails, before any other call can change it; an empty
  // result means the access is allowed.
  return ::access(path.c_str(), mode) == 0 ? std::string() : std::strerror(errno);
}

// Empty only for an existing path that is not a folder and that the current user can read;
// otherwise the stat error, the folder case or the access error, in that order.
std::string FileProblem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "a folder, not a file";
  return AccessProblem(path, R_OK);
}

// A folder needs read and search (X_OK) rights so its entries can be listed and opened; a missing
// path gives the stat error text.
std::string FolderProblem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  return AccessProblem(path, R_OK | X_OK);
}

// Whether a TCP listener could take host:port ("" or "*" for every address).
std::string PortProblem(const std::string& host, int port) {
  // Port 0 is reported as no problem without any probe.
  if (port == 0) return {};
  QTcpServer probe;
  // An empty host or "*" probes every address; any other text must parse as an IP address, so a
  // host name gives a null address and the message below.
  const QHostAddress address = host.empty() || host == "*"
                                   ? QHostAddress(QHostAddress::Any)
                                   : QHostAddress(QString::fromStdString(host));
  if (address.isNull()) return "the address " + host + " is not an IP address";
  // The probe is closed when it leaves scope on return, so the check holds the port only for the
  // moment of the test.
  if (probe.listen(address, static_cast<quint16>(port))) return {};
  if (probe.serverError() == QAbstractSocket::AddressInUseError) return "the port is already taken";
  return probe.errorString().toStdString();
}

// problems counts every Problem call, including those made by Item; Note lines leave it unchanged,
// and the total decides the result line and exit code.
struct Report {
  std::FILE* out;
  int problems = 0;

  void Item(const std::string& what, const std::vector<std::string>& found) {
    // An item with no findings prints a single "...: ok" line; otherwise the heading alone,
    // followed by one "problem:" line per finding.
    std::fprintf(out, "%s%s\n", what.c_str(), found.empty() ? ": ok" : "");
    for (const std::string& problem : found) Problem(problem);
  }
  void Problem(const std::string& text) {
    ++problems;
    std::fprintf(out, "  problem: %s\n", text.c_str());
  }
  void Note(const std::string& text) { std::fprintf(out, "  note: %s\n", text.c_str()); }
};

// Reads one settings file into values and reports what is wrong with it.
void CheckFile(Report& report, const std::string& home, std::string_view file,
               SettingsValues& values) {
  // For example home "/srv/cid" and file "vynRinglet.ini" give "/srv/cid/Config/vynRinglet.ini".
  const std::string path = home + "/Config/" + std::string(file);
  std::string bytes;
  const HostStatus read = ReadWholeFile(path, bytes);
  // A missing file is printed but not counted, and values is left untouched, so that file's keys
  // keep their defaults.
  if (!read && read.code == ENOENT) {
    std::fprintf(report.out, "settings %s: not found; every key has its default\n", path.c_str());
    return;
  }
  if (!read) {
    std::fprintf(report.out, "settings %s\n", path.c_str());
    report.Problem("cannot read it: " + read.description);
    return;
  }
  const SettingsFileProblems text = CheckSettingsFile(file, bytes);
  std::vector<std::string> found = text.lines;
  // An unusable file reports only that reason: the line findings already in found are dropped and
  // its values are never read.
  if (!text.unusable.empty()) {
    report.Item("settings " + path, {text.unusable});
    return;
  }
  // Key findings follow the line findings under the same heading.
  for (std::string& key : CheckSettingsKeys(file, file, bytes)) found.push_back(std::move(key));
  report.Item("settings " + path, found);
  ReadSettingsText(file, bytes, values);
}

// Only a serial device is checked on disk; TCP and NCID targets get a note, because no connection
// is attempted.
void CheckSource(Report& report, const PlanItem& source, const Settings& s) {
  std::vector<std::string> found = source.problems;
  const LinkTarget target = ParseCommPort(s.CIDCommPort);
  if (!ncid::IsNcidPort(s.CIDCommPort) && target.kind == LinkKind::Serial) {
    std::string why = FileProblem(target.device);
    // FileProblem tests reading only; the device must also be writable by the user running the
    // check.
    if (why.empty()) why = AccessProblem(target.device, R_OK | W_OK);
    if (!why.empty()) found.push_back(target.device + ": " + why);
  }
  report.Item("source: " + source.text, found);
  if (target.kind == LinkKind::Tcp || ncid::IsNcidPort(s.CIDCommPort))
    report.Note("the connection is not tried by this check");
}

}  // namespace

int RunConfigCheck(const std::string& home, std::FILE* out) {
  Report report{out};
  std::fprintf(out, "xapvynCID %s: check of %s\n", XAPVYNCID_VERSION, home.c_str());
  // A nonzero process id means another process holds this folder's lock; its own listeners would
  // look taken, so every port probe below is skipped.
  const pid_t running = InstanceLock::Holder(home);
  if (running != 0)
    std::fprintf(out,
                 "the program runs for this folder (process %d): the ports it holds are not "
                 "checked\n",
                 static_cast<int>(running));

  SettingsValues values;
  for (std::string_view file : SettingsFiles()) CheckFile(report, home, file, values);
  Settings s;
  values.FillSettings(s);
  // A key's value from the merged files, or the table default when no file set it, with its quotes
  // removed.
  auto text = [&values](const std::string& section, const std::string& key) {
    return RemoveQuotes(values.Lookup(section, key, TableDefault(section, key)));
  };
  // An empty path means the setting is unused and is not checked; otherwise the file must exist,
  // be no folder and be readable.
  auto file = [&](const std::string& setting, const std::string& path,
                  std::vector<std::string>& found) {
    if (path.empty()) return;
    if (const std::string why = FileProblem(path); !why.empty())
      found.push_back(setting + " " + path + ": " + why);
  };

  // Each plan item brings its own problems, which are listed before the on-disk findings added
  // here.
  const ServicePlan plan = PlanServices(values);
  CheckSource(report, plan.source, s);

  for (const PlanItem& output : plan.outputs) {
    std::vector<std::string> found = output.problems;
    // Outputs are told apart by the start of their text.
    if (output.text.starts_with("call history")) {
      const std::string data = home + "/Data";
      // A missing Data folder is no problem; only an existing one must be writable and searchable,
      // and only an existing history file readable and writable.
      if (::access(data.c_str(), F_OK) == 0) {
        if (const std::string why = AccessProblem(data, W_OK | X_OK); !why.empty())
          found.push_back(data + ": " + why);
        const std::string history = CallHistoryFile(home);
        if (::access(history.c_str(), F_OK) == 0)
          if (const std::string why = AccessProblem(history, R_OK | W_OK); !why.empty())
            found.push_back(history + ": " + why);
      }
    } else if (output.text.starts_with("MQTT")) {
      file("[MQTT] PasswordFile", text("MQTT", "PasswordFile"), found);
      file("[MQTT] CAFile", text("MQTT", "CAFile"), found);
    } else if (output.text.starts_with("NCID server")) {
      const ncid::HostPort at = ncid::ParseListenAddress(text("NCID", "Listen"));
      // The port is probed only when the Listen value parsed as usable and no instance is running.
      if (at.Usable() && running == 0)
        if (const std::string why = PortProblem(at.host, at.port); !why.empty())
          found.push_back("[NCID] Listen " + text("NCID", "Listen") + ": " + why);
    } else if (output.text.starts_with("web page")) {
      // The web settings are read through text, and the checker's file reader only reports whether
      // a file could be read; an unusable plan reports its reason and skips the port probe.
      const web::ListenPlan at = web::CheckWebConfig(
          web::ReadWebConfig([&](const std::string& section, const std::string& key) {
            return text(section, key);
          }),
          [](const std::string& path, std::string& contents) {
            return static_cast<bool>(ReadWholeFile(path, contents));
          });
      if (!at.Usable())
        found.push_back("[Web] " + at.reason);
      else if (running == 0)
        if (const std::string why = PortProblem(at.host, at.port); !why.empty())
          found.push_back("[Web] Listen " + text("Web", "Listen") + ": " + why);
    }
    report.Item("output: " + output.text, found);
  }

  // The callers' names: the phonebook's sources.
  std::vector<std::string> found;
  // FriendsLocation is checked only when set, and the ContactBook folder only when Outlook is on.
  if (!s.FriendsLocation.empty())
    if (const std::string why = FolderProblem(s.FriendsLocation); !why.empty())
      found.push_back("FriendsLocation " + s.FriendsLocation + ": " + why);
  if (s.Outlook && !s.ContactBookFolder.empty())
    if (const std::string why = FolderProblem(s.ContactBookFolder); !why.empty())
      found.push_back("[ContactBook] Folder " + s.ContactBookFolder + ": " + why);
  file("[AddressBook] File", s.AddressBookFile, found);
  report.Item("naming: phonebook, contacts and area codes", found);

  if (report.problems == 0) {
    std::fprintf(out, "result: no problems; the program would start cleanly\n");
    return 0;
  }
  // The plural follows the count: 1 gives "1 problem", 3 gives "3 problems".
  std::fprintf(out, "result: %d problem%s; the program would not start cleanly\n", report.problems,
               report.problems == 1 ? "" : "s");
  return 1;
}

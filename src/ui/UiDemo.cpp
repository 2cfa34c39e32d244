// ui_demo: the tray icon, its menu and the three windows with stand-in data, so the
// layouts can be tried and photographed without a modem or an xAP network. Settings
// are real: they are read from and written to DIR/Config/vynRinglet.ini.
//
//   ui_demo --home DIR [--open setup|traffic|service]... [--flash-interval MS]
//   ui_demo --icons DIR     writes the tray pictures as PNG files and exits
//
// Lines read from standard input drive it: "flash" flashes the tray icon, "ring" adds a
// call to the traffic and flashes, "exit" runs the menu's Exit. Every call of the host's
// callbacks is printed on standard output, one line each.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "common/TimeText.h"
#include "host/Homeseer.h"
#include "ui/Desktop.h"
#include "ui/TrayArt.h"
#include "ui/UiText.h"

namespace {

// Flushes after every line so that a process reading standard output through a pipe sees each
// callback as it happens, not when the buffer fills.
void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string Clock() { return LocalTimeOfDay(); }

std::string GeneralDate() { return GeneralDateText(std::chrono::system_clock::now()); }

// Appends, then drops bytes from the front so that at most limit bytes remain. For example, 4990
// bytes plus a 20-byte piece make 5010, so the first 10 are erased. The cut can fall inside a
// line.
void KeepTail(std::string& text, const std::string& piece, std::size_t limit = 5000) {
  text += piece;
  if (text.size() > limit) text.erase(0, text.size() - limit);
}

// Each picture at 16, 22 and 32 pixels is saved at actual size and enlarged eight times with
// FastTransformation, so single pixels stay visible as blocks. The return value becomes main's
// exit status.
int WriteIcons(const QString& folder) {
  QDir().mkpath(folder);
  for (TrayPicture picture : {TrayPicture::Idle, TrayPicture::Activity}) {
    const QString name = picture == TrayPicture::Idle ? "idle" : "activity";
    for (int size : {16, 22, 32}) {
      QPixmap pixmap = DrawTrayPicture(picture, size);
      pixmap.save(folder + QString("/%1-%2.png").arg(name).arg(size));
      pixmap.scaled(size * 8, size * 8, Qt::IgnoreAspectRatio, Qt::FastTransformation)
          .save(folder + QString("/%1-%2-x8.png").arg(name).arg(size));
    }
  }
  // A contact sheet: every size, actual and enlarged, on a light and a dark panel.
  QPixmap sheet(2 * (16 + 22 + 32) * 6 + 140, 2 * 32 * 6 + 60);
  // The light top half and the dark lower half show each picture against both kinds of tray
  // background.
  sheet.fill(QColor(0xee, 0xee, 0xee));
  QPainter painter(&sheet);
  painter.fillRect(QRect(0, sheet.height() / 2, sheet.width(), sheet.height() / 2),
                   QColor(0x30, 0x30, 0x30));
  // Row 0 draws on the light panel and row 1 on the dark one; x restarts at 10 for each row.
  for (int row = 0; row < 2; ++row) {
    int x = 10;
    for (TrayPicture picture : {TrayPicture::Idle, TrayPicture::Activity}) {
      for (int size : {16, 22, 32}) {
        const int y = row * sheet.height() / 2 + 10;
        painter.drawPixmap(x, y, DrawTrayPicture(picture, size));
        painter.drawPixmap(x, y + 36, DrawTrayPicture(picture, size).scaled(size * 6, size * 6));
        // Each column is the enlarged width plus a 10-pixel gap, so a 16-pixel picture advances x
        // by 106.
        x += size * 6 + 10;
      }
    }
  }
  painter.end();
  sheet.save(folder + "/sheet.png");
  return 0;
}

// Stand-in for the running program: traffic texts, a service log.
struct DemoProgram {
  // These hold the traffic texts the windows read back through ui.Traffic; KeepTail caps each at
  // 5000 bytes.
  std::string commData;
  std::string commStatus;
  std::string portStatus = "Port /dev/ttyACM0 Open / 1 tries";
  std::string serviceLog;
  // Set by the Exit callback and read through ShuttingDown.
  bool shuttingDown = false;
  // The in-memory debug flag: while it is false, level-1 messages are dropped.
  bool serviceDebug = false;
  // The stored "Debug" value, written by SaveDebug and read by StoredDebug.
  bool storedDebug = false;
  // Stays null while the history is seeded, so no window is notified and no icon flashes until
  // main sets it.
  Desktop* desktop = nullptr;

  // Notifies the desktop after both texts have changed, so the traffic window reads a consistent
  // pair.
  void Traffic(const std::string& data, const std::string& status) {
    KeepTail(commData, data);
    KeepTail(commStatus, status);
    if (desktop) desktop->TrafficChanged();
  }
  // Level 1 is debug and is dropped unless serviceDebug is set. Levels 2 and 3 are warnings and
  // errors, and any other level, including 0, is info. Each line is date, source and message
  // joined by "~!~" and ended with CR LF.
  void ServerLog(const std::string& message, int level) {
    if (level == 1 && !serviceDebug) return;
    const char* source = level == 1   ? "xapvynCID Debug"
                         : level == 2 ? "xapvynCID OrvoServer Warning"
                         : level == 3 ? "xapvynCID OrvoServer Error"
                                      : "xapvynCID OrvoServer Info";
    Append(GeneralDate() + "~!~" + source + "~!~" + message + "\r\n");
  }
  // The desktop is told only the new piece, while LogText still returns the whole log.
  void Append(const std::string& piece) {
    serviceLog += piece;
    if (desktop) desktop->ServiceLogAppended(piece);
  }
  // Builds modem-style lines, each prefixed with the current clock; the DATE and TIME fields are
  // fixed text. Three lines are added to the status, then the icon flashes through SwapIcons.
  void Ring(const std::string& number, const std::string& name) {
    const std::string t = Clock();
    Traffic("\r\n" + t + " |  RING\r\n" + t + " |  DATE = 0612\r\n" + t + " |  TIME = 1405\r\n" +
                t + " |  NMBR = " + number + "\r\n" + " ... Number=" + number + "\r\n" + t +
                " |  NAME = " + name + "\r\n" + " ... Name=" + name + "\r\n" +
                " ... CID Detected ... \r\n",
            "\r\n2\r\n2\r\n2");
    if (desktop) desktop->SwapIcons();
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("xapvynCID");
  // The tray icon stays after every window closes, so the event loop ends only through Exit's
  // quit.
  QApplication::setQuitOnLastWindowClosed(false);

  std::string home;
  std::vector<std::string> open;
  int flashInterval = Desktop::kFlashInterval;
  // Every option needs a value. A missing value or an unknown word prints the usage and returns 2,
  // and "--icons" returns at once with WriteIcons' result, ignoring any later arguments. A
  // repeated "--home" keeps the last one.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--icons" && hasValue) return WriteIcons(argv[++i]);
    if (arg == "--home" && hasValue) {
      home = argv[++i];
    } else if (arg == "--open" && hasValue) {
      open.emplace_back(argv[++i]);
    } else if (arg == "--flash-interval" && hasValue) {
      // atoi gives 0 for text that is not a number.
      flashInterval = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: ui_demo --home DIR [--open setup|traffic|service]... "
                   "[--flash-interval MS]\n       ui_demo --icons DIR\n");
      return 2;
    }
  }
  if (home.empty()) home = QDir::tempPath().toStdString() + "/ui_demo-home";

  Homeseer host(home);
  DemoProgram program;

  UiHost ui;
  // These lambdas capture host and program by reference; both live until main returns, after the
  // event loop has ended.
  ui.GetIniSetting = [&](const std::string& g, const std::string& k, const std::string& d,
                         const std::string& f,
                         HostStatus* e) { return host.GetIniSetting(g, k, d, f, e); };
  ui.SaveIniSetting = [&](const std::string& g, const std::string& k, const std::string& v,
                          const std::string& f) {
    Say("save [" + g + "] " + k + "=" + v);
    return host.SaveIniSetting(g, k, v, f);
  };
  ui.Report = [](const std::string& type, const std::string& text, int, const std::string& d) {
    Say("log " + type + ": " + text + (d.empty() ? "" : " (" + d + ")"));
  };
  ui.InitIniKeys = [] { Say("InitIniKeys"); };
  ui.InitApplication = [] { Say("InitApplication"); };
  ui.StartClientService = [] { Say("StartClientService"); };
  ui.OcidEnabled = [] { return true; };
  ui.ShuttingDown = [&] { return program.shuttingDown; };
  // Sets the shutting-down flag before Unload, as the windows expect. The quit is queued with a
  // zero timer so that it runs after the current event handler returns, and the Desktop is
  // destroyed only when main returns.
  ui.Exit = [&] {
    Say("Exit");
    program.shuttingDown = true;
    if (program.desktop) program.desktop->Unload();
    QTimer::singleShot(0, &app, &QApplication::quit);
  };
  // Echoes the call on standard output, adds the detection line to the traffic, logs at debug
  // level and flashes the icon.
  ui.SimulateCall = [&](const std::string& number) {
    Say("SimulateCall number=" + number);
    program.Traffic(" ... CID Detected ... \r\n", "");
    program.ServerLog("Sent CID Message to host 127.0.0.1", 1);
    if (program.desktop) program.desktop->SwapIcons();
  };
  ui.Traffic.CommData = [&] { return program.commData; };
  ui.Traffic.CommStatus = [&] { return program.commStatus; };
  ui.Traffic.PortStatus = [&] { return program.portStatus; };
  ClientServiceSource& service = ui.ClientService;
  service.LogText = [&] { return program.serviceLog; };
  service.ClearLog = [&] { program.serviceLog.clear(); };
  service.AppendLog = [&](const std::string& text) { program.Append(text); };
  service.ServerLog = [&](const std::string& m, int level) { program.ServerLog(m, level); };
  service.StoredDebug = [&] { return program.storedDebug; };
  service.SaveDebug = [&](bool on) {
    Say(std::string("SaveDebug ") + (on ? "True" : "False"));
    program.storedDebug = on;
  };
  service.SetServiceDebug = [&](bool on) { program.serviceDebug = on; };
  service.SendTestCall = [&](const std::string& name, const std::string& number) {
    Say("SendCIDSentry " + name + " " + number);
    program.ServerLog("Sent CID Message to host 127.0.0.1", 1);
    program.ServerLog("Sent CID Message to host 127.0.0.2", 1);
  };
  // Three slots in order, the last one empty.
  service.ClientSlots = [] { return std::vector<std::string>{"127.0.0.1", "-127.0.0.2", ""}; };
  service.ServiceActive = [] { return true; };

  Desktop desktop(ui);
  // The flash interval is set before Start, so the first flash already uses it.
  desktop.SetFlashInterval(flashInterval);
  desktop.Start();

  // Some history, as if the program had been running for a while.
  program.Traffic("[Sent to Modem:     AT#CID=1<crlf> ]\r\n" + Clock() + " |  OK\r\n",
                  "\r\n2\r\n2");
  // The Desktop has not been passed to program yet, so these rings add history without flashing
  // the icon.
  program.Ring("6135550123", "SMITH JOHN");
  program.Ring("4165550199", "O PRIVATE");
  program.ServerLog("Display Client Service started on port 4550", 0);
  program.ServerLog("Client 127.0.0.1 subscribed", 0);
  program.ServerLog("Client 127.0.0.2 subscribed", 0);
  program.ServerLog("Client 127.0.0.2 unsubscribed", 0);
  // From here on the windows hear of every change (they read the history when shown).
  program.desktop = &desktop;

  // Windows open in the order given. Unknown names are ignored, and a repeated name clicks its
  // menu item again.
  for (const std::string& name : open) {
    if (name == "setup") desktop.MenuClick(Desktop::kSetup);
    if (name == "traffic") desktop.MenuClick(Desktop::kSerialComm);
    if (name == "service") desktop.MenuClick(Desktop::kOcid);
  }
  QSocketNotifier input(0, QSocketNotifier::Read);
  std::string pending;
  QObject::connect(&input, &QSocketNotifier::activated, &desktop, [&] {
    char chunk[256];
    // A return of 0 means end of input and a negative one means an error. At end of input a pipe
    // stays readable, so the notifier would fire without end unless it is disabled.
    const ssize_t n = read(0, chunk, sizeof chunk);
    if (n <= 0) {
      input.setEnabled(false);  // end of input: stop watching it
      return;
    }
    // pending carries a partial line across reads. For example, "fla" and then "sh\nring\n" yield
    // "flash" and then "ring". Lines must match exactly, so a trailing CR or blank makes a command
    // unrecognized.
    pending.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line == "flash") desktop.SwapIcons();
      if (line == "ring") program.Ring("2125550147", "DOE JANE");
      if (line == "exit") desktop.MenuClick(Desktop::kExit);
    }
  });
  // Printed once setup is done, so a controlling process knows commands on standard input will now
  // be handled.
  Say("ready");
  const int rc = QApplication::exec();
  Say("exited");
  return rc;
}

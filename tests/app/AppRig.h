#pragma once
// The whole program as one object in a test's own program folder, on loopback: vynXap.ini
// names 127.0.0.1 for both xAP addresses, a collector stands in for the hub, and the
// client service keeps its table and ports in the test's own store.
#include <QDir>
#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Loopback.h"
#include "app/Application.h"

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct AppRig {
  QTemporaryDir home;
  UdpCollector hub;
  std::vector<std::unique_ptr<QUdpSocket>> ports;
  std::unique_ptr<Application> app;
  const Clock* clock = nullptr;  // the program's clock; the system's when not set

  AppRig() {
    QDir().mkpath(home.path() + "/Config");
    WriteFile(Path("/Config/vynXap.ini"),
              "[Interface]\r\nBroadcastAddress=127.0.0.1\r\nInterfaceAddress=127.0.0.1\r\n");
  }
  std::string Path(const std::string& rel) const { return home.path().toStdString() + rel; }
  int Start(int connectIntervalMs = CommLink::kConnectInterval) {
    Application::Options o;
    o.connectIntervalMs = connectIntervalMs;
    o.home = home.path().toStdString();
    o.headless = false;  // keep the test output quiet
    o.xapTiming.remotePort = hub.Port();
    o.xapTiming.receiveDelayMs = 20;
    o.xapTiming.firstPort = TakeUdpPorts(4, ports);
    ports.clear();
    const quint16 clientPort = TakeUdpPorts(1, ports, 52000);
    ports.clear();
    o.clock = clock;
    o.clientStoreFile = Path("/clients.ini");
    WriteFile(o.clientStoreFile, "[Options]\nLocalPort=" + std::to_string(clientPort) +
                                     "\nRemotePort=" + std::to_string(clientPort) + "\n");
    app = std::make_unique<Application>(o);
    return app->Start();
  }
};

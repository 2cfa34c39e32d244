// The display-client service on a LAN that is not a /24, in a network namespace of its own
// (tests/xap/lan.sh --slash25): the broadcast address of the /25 is refused as a display, a
// host of it is served.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QSettings>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <cstdlib>
#include <string>

#include "Loopback.h"
#include "udpclients/CallDatagram.h"
#include "udpclients/UdpClientService.h"

namespace {

// The service's own address on the /25 comes only from the environment the script sets up, so
// without it there is nothing to send to.
TEST(UdpClientServiceLan, BroadcastAddressOfASlash25IsNoDisplay) {
  const char* lan = std::getenv("XAP_TEST_LAN_ADDRESS");
  if (!lan)
    SKIP_OR_FAIL_OUTSIDE_CI("no network namespace with a /25 LAN (tests/xap/lan.sh --slash25)");
  const QHostAddress service(QString::fromLatin1(lan));
  QUdpSocket display, forged;
  ASSERT_TRUE(display.bind(QHostAddress(QStringLiteral("198.51.100.126")), 0));
  ASSERT_TRUE(forged.bind(QHostAddress(QStringLiteral("198.51.100.127")), 0));

  QTemporaryDir dir;
  const std::string store = dir.path().toStdString() + "/clients.conf";
  {
    QSettings s(QString::fromStdString(store), QSettings::IniFormat);
    // Port 0 lets the service take any free port, which BoundPort() reports, while RemotePort
    // sends the call datagrams to the display socket.
    s.setValue("Options/LocalPort", 0);
    s.setValue("Options/RemotePort", display.localPort());
    s.setValue("Options/Debug", "True");
  }
  UdpClientService clients(HostHooks{}, store);
  clients.SetServiceDebug(true);
  clients.InitIO();
  ASSERT_TRUE(clients.ServiceActive());

  forged.writeDatagram("\x01", 1, service, clients.BoundPort());
  display.writeDatagram("\x01", 1, service, clients.BoundPort());
  // The test waits until both requests are logged, so the table is read only after the forged one
  // was handled.
  ASSERT_TRUE(WaitFor([&] {
    return clients.Log().Text().find("Subcribe Request from 198.51.100.126") != std::string::npos &&
           clients.Log().Text().find("Subcribe Request from 198.51.100.127") != std::string::npos;
  }));
  EXPECT_EQ(clients.ClientSlots(), (std::vector<std::string>{"198.51.100.126"}));

  clients.SendTestCall("Real", "5551234");
  ASSERT_TRUE(WaitFor([&] { return display.hasPendingDatagrams(); }));
  EXPECT_EQ(display.receiveDatagram().data().toStdString(), CallDatagram("Real", "5551234"));
}

}  // namespace

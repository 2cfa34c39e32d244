// The built-in hub on a LAN address, in a network namespace of its own (tests/xap/lan.sh):
// an application whose heartbeat comes from the machine's LAN address is registered and
// served, as one on loopback is.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <cstdlib>
#include <string>

#include "Loopback.h"
#include "xap/XapHub.h"

namespace {

std::string LanAddress() {
  const char* lan = std::getenv("XAP_TEST_LAN_ADDRESS");
  return lan ? lan : "";
}

TEST(XapHubLan, ApplicationHeartbeatingFromTheLanAddressIsServed) {
  const std::string lan = LanAddress();
  if (lan.empty()) {
    if (std::getenv("CI") && std::string(std::getenv("CI")) == "true")
      FAIL() << "no LAN address: run through tests/xap/lan.sh";
    GTEST_SKIP() << "no network namespace with a LAN address";
  }
  // The hub as the program starts it on a LAN address: bound to every interface.
  XapHub hub({"0.0.0.0", 0});
  ASSERT_TRUE(hub.Start());
  // Bound to port 0, the hub's own port is only known now.
  const quint16 hubPort = hub.Port();

  // The application: it listens on loopback, as the program's transport does, and sends
  // from its LAN address, as the program does once InterfaceAddress names the LAN.
  QUdpSocket listen;
  ASSERT_TRUE(listen.bind(QHostAddress(QHostAddress::LocalHost), 0));
  QUdpSocket send;
  ASSERT_TRUE(send.bind(QHostAddress(QString::fromStdString(lan)), 0));
  const std::string heartbeat =
      "xap-hbeat\n{\nv=12\nhop=1\nuid=FF123400\nclass=xap-hbeat.alive\n"
      "source=acme.app.lan\ninterval=60\nport=" +
      std::to_string(listen.localPort()) + "\n}\n";
  send.writeDatagram(heartbeat.data(), static_cast<qint64>(heartbeat.size()),
                     QHostAddress(QString::fromStdString(lan)), hubPort);
  // Its own heartbeat comes back: it is registered and relayed to.
  ASSERT_TRUE(WaitFor([&] { return listen.hasPendingDatagrams(); })) << "not registered";
  EXPECT_EQ(listen.receiveDatagram().data().toStdString(), heartbeat);

  // A message from another application on the LAN address reaches it too.
  const std::string message =
      "xap-header\n{\nv=12\nhop=1\nuid=FF123500\nclass=a.b\n"
      "source=acme.other.lan\n}\nbody\n{\nx=1\n}\n";
  QUdpSocket other;
  ASSERT_TRUE(other.bind(QHostAddress(QString::fromStdString(lan)), 0));
  other.writeDatagram(message.data(), static_cast<qint64>(message.size()),
                      QHostAddress(QString::fromStdString(lan)), hubPort);
  ASSERT_TRUE(WaitFor([&] { return listen.hasPendingDatagrams(); }));
  EXPECT_EQ(listen.receiveDatagram().data().toStdString(), message);
}

}  // namespace

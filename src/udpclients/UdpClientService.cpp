/*
 * Runs the UDP display-client service on the thread's event loop. It opens a QSettings store,
 * either the per-user native one or a given INI file, and wraps it as a ClientStore whose saves
 * wait in pending_ until a commit. The ClientRegistry gets that store, the log and SendDatagram,
 * and it decides what each request means. InitIO asks the registry for the ports and binds the
 * socket. Arriving datagrams go to the registry in batches, and any table change starts a
 * single-shot timer that commits it. Close stops both timers, commits what is pending and closes
 * the socket.
 */
#include "udpclients/UdpClientService.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>

namespace {
// Converts byte for byte, so stored keys and values round-trip through Bytes without any UTF-8
// decoding.
QString Latin1(const std::string& s) {
  return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

// Copies exactly size() bytes, so embedded NULs survive.
std::string Bytes(const QByteArray& b) {
  return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// The store as the registry sees it: saves wait in pending until a commit hands them to
// settings and syncs the file.
ClientStore SettingsStore(QSettings& settings, std::map<std::string, std::string>& pending) {
  ClientStore store;
  // Pending saves are read first, so a value saved but not yet committed reads back at once; for
  // example section "Options", key "LocalPort" looks up "Options/LocalPort".
  store.Get = [&settings, &pending](const std::string& section, const std::string& key,
                                    const std::string& fallback) {
    const auto it = pending.find(section + "/" + key);
    if (it != pending.end()) return it->second;
    return Bytes(
        settings.value(Latin1(section + "/" + key), Latin1(fallback)).toString().toLatin1());
  };
  store.Save = [&pending](const std::string& section, const std::string& key,
                          const std::string& value) { pending[section + "/" + key] = value; };
  // The file is synced before status() is read, so the returned code reflects this write;
  // QSettings::NoError is 0.
  store.Commit = [&settings, &pending] {
    for (const auto& [key, value] : pending) settings.setValue(Latin1(key), Latin1(value));
    pending.clear();
    settings.sync();
    return static_cast<int>(settings.status());
  };
  return store;
}

// An empty path selects the per-user native store. Any other path is converted with the platform's
// file-name encoding and opened as INI.
std::unique_ptr<QSettings> OpenStore(const std::string& storeFile) {
  if (storeFile.empty())
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("xapvynCID"), QStringLiteral("xapvynCID"));
  return std::make_unique<QSettings>(
      QFile::decodeName(QByteArray(storeFile.data(), static_cast<qsizetype>(storeFile.size()))),
      QSettings::IniFormat);
}

// The IPv4 networks of the interfaces that are up, loopback included, as "a.b.c.d/len".
std::vector<std::string> InterfaceNetworks() {
  std::vector<std::string> networks;
  for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
    if (!(iface.flags() & QNetworkInterface::IsUp)) continue;
    for (const QNetworkAddressEntry& entry : iface.addressEntries())
      if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && entry.prefixLength() >= 0)
        networks.push_back(entry.ip().toString().toStdString() + "/" +
                           std::to_string(entry.prefixLength()));
  }
  return networks;
}

// The sender as dotted IPv4 text, the same text that later addresses its call datagrams.
std::string SenderText(const QHostAddress& address) {
  // A null sender gives empty text.
  if (address.isNull()) return {};
  bool mapped = false;
  const quint32 v4 = address.toIPv4Address(&mapped);
  if (mapped) return QHostAddress(v4).toString().toStdString();
  return address.toString().toStdString();
}
}  // namespace

// registry_ captures *settings_ and pending_ by reference, so those members are declared before it
// and live as long as it does.
UdpClientService::UdpClientService(HostHooks hooks, const std::string& storeFile, QObject* parent)
    : QObject(parent),
      hooks_(hooks),
      settings_(OpenStore(storeFile)),
      log_(hooks),
      registry_(SettingsStore(*settings_, pending_), log_,
                [this](const std::string& a, int p, const std::string& b) {
                  return SendDatagram(a, p, b);
                }) {
  connect(&serviceSocket_, &QUdpSocket::readyRead, this, &UdpClientService::ServiceDataArrival);
  // Single shot: the first change after a quiet spell arms it, and later changes within the second
  // share that one commit.
  commitTimer_.setInterval(1000);
  commitTimer_.setSingleShot(true);
  connect(&commitTimer_, &QTimer::timeout, this, [this] { registry_.CommitPending(); });
  // The function itself is handed over, not a list, so the registry can read the interfaces again
  // when it needs them.
  registry_.SetLocalNetworks(InterfaceNetworks);
  countTimer_.setInterval(10000);
  connect(&countTimer_, &QTimer::timeout, this, [this] { registry_.ReportCountedLines(); });
}

// Close commits pending table changes, so destruction loses none.
UdpClientService::~UdpClientService() { Close(); }

void UdpClientService::InitIO() {
  const ClientRegistry::Ports ports = registry_.PrepareService();
  // On a port error the socket, timers and active flag stay as they were, and the description is
  // reported with location 6.
  if (!ports.ok) {
    hooks_.Report("xapvynCID", "InitUDP", 6, ports.description);
    return;
  }
  // A second start (the option switched on again) gets a fresh socket rather than a failed bind.
  serviceSocket_.close();
  const bool bound =
      serviceSocket_.bind(QHostAddress(QHostAddress::AnyIPv4),
                          static_cast<quint16>(ports.LocalPort), QAbstractSocket::DontShareAddress);
  // A failed bind only leaves ServiceActive false; nothing is reported.
  registry_.SetServiceActive(bound);
  // The count timer starts even when the bind failed.
  countTimer_.start();
}

void UdpClientService::Close() {
  // The commit timer is stopped first, so it cannot fire after the commit below.
  commitTimer_.stop();
  countTimer_.stop();
  registry_.CommitPending();
  serviceSocket_.close();
  registry_.SetServiceActive(false);
}

quint16 UdpClientService::BoundPort() const {
  return serviceSocket_.state() == QAbstractSocket::BoundState ? serviceSocket_.localPort() : 0;
}

void UdpClientService::SendTestCall(const std::string& name, const std::string& number) {
  registry_.SendTestCall(name, number);
}

// Each " from " (6 characters) becomes "/": "Alice from Office" finds " from " at 5, appends
// "Alice/", continues at 11 and ends with "Alice/Office". A name without " from " passes
// unchanged.
void UdpClientService::OnCallCompleted(const CompletedCall& call) {
  std::string name;
  std::size_t from = 0;
  for (std::size_t at; (at = call.name.find(" from ", from)) != std::string::npos; from = at + 6)
    name.append(call.name, from, at - from).push_back('/');
  name.append(call.name, from, std::string::npos);
  SendTestCall(name, call.displayNumber);
}

void UdpClientService::OnCallUpdated(const CompletedCall& call) {
  SendTestCall(call.name, call.displayNumber);
}

void UdpClientService::UDPSendCID(const std::string& name, const std::string& number,
                                  const std::string& client) {
  registry_.UDPSendCID(name, number, client);
}

void UdpClientService::ServiceDataArrival() {
  // At most kRequestsPerPass (32) datagrams per pass; an invalid datagram ends the pass early.
  for (int n = 0; n < kRequestsPerPass && serviceSocket_.hasPendingDatagrams(); ++n) {
    const QNetworkDatagram d = serviceSocket_.receiveDatagram();
    if (!d.isValid()) break;
    registry_.HandleRequest(Bytes(d.data()), SenderText(d.senderAddress()));
  }
  // A running timer is not restarted, so a steady flood commits once per interval instead of
  // pushing the commit back forever.
  if (registry_.HasPendingChanges() && !commitTimer_.isActive()) commitTimer_.start();
  // The rest waits for the next pass (the socket reports it again), after timers and other
  // sockets had their turn.
}

ClientRegistry::SendResult UdpClientService::SendDatagram(const std::string& address, int port,
                                                          const std::string& bytes) {
  // An unparsable address or a port outside 1..65535 fails with HostNotFoundError without touching
  // the socket. A short write fails with the socket's error, and a default SendResult means
  // success.
  const QHostAddress to(Latin1(address));
  if (to.isNull() || port <= 0 || port > 65535)
    return {false, static_cast<int>(QAbstractSocket::HostNotFoundError)};
  const qint64 sent = serviceSocket_.writeDatagram(bytes.data(), static_cast<qint64>(bytes.size()),
                                                   to, static_cast<quint16>(port));
  if (sent != static_cast<qint64>(bytes.size()))
    return {false, static_cast<int>(serviceSocket_.error())};
  return {};
}

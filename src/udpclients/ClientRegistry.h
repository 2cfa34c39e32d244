#pragma once
// ClientRegistry: the display-client service without its socket. It keeps the client table in
// the per-user settings store, answers subscribe and unsubscribe requests, and sends each call
// to the active clients through an injected datagram sender.
//
// Store layout (all values strings): section "Clients" with "ClientMax" (slots in use, default
// "0") and slots "1".."ClientMax" (an address: active; "-" and the address: unsubscribed;
// empty: cleared); section "Options" with "LocalPort" and "RemotePort" (default "4550") and
// "Debug" ("True"/"False", default "False").
//
// What callers may rely on:
//  - PrepareService empties the table (every slot up to ClientMax becomes "", ClientMax "0"),
//    writes both ports back and returns them as numbers, or a failure when a port is not a
//    whole number from 0 to 65535. It leaves ServiceActive alone; the owner sets it after
//    binding.
//  - HandleRequest takes one request datagram: first byte 0x01 subscribes the sender (an
//    unsubscribed slot of the same address becomes active again, else a new slot is added),
//    0x02 marks every slot of the sender as unsubscribed, anything else (or nothing) changes
//    nothing. An empty sender is dropped silently. While the stored Debug value is true, one
//    debug line tells what came in. Each address holds at most one slot.
//  - Only hosts of the machine's networks may subscribe: the sender must be a unicast IPv4
//    address (no 0/8, no 224/3, not 255.255.255.255) inside one of the networks of the
//    machine's interfaces (SetLocalNetworks; loopback included), and neither the network
//    address nor the broadcast address of any such network, whatever its prefix length
//    (a /31 or /32 has neither). The networks are read at PrepareService and again when a
//    sender is inside none of them, at most once a second (an interface that came up later).
//    When the stored Options/AllowedNetworks holds a list ("127.0.0.0/8, 192.168.1.0/24"; a
//    bare address is one host), the sender must be inside it instead, and not the network
//    or broadcast address of a listed network either; a list with no valid entry lets nobody
//    in. PrepareService reads the list and logs each entry it cannot read.
//  - Each address may change the table at most kBurst times at once and kChangesPerSecond
//    times a second after that; requests that would change it beyond that are dropped (one
//    warning per service run). A request that changes nothing costs nothing.
//  - The table holds at most kMaxClients slots. One address never takes or changes another
//    address's slot: when the table is full, a new address is refused and the clients keep
//    their slots; the refusals are logged as one warning line a minute at most, with their
//    count.
//  - Table changes are not made durable at once: HandleRequest only saves them, and
//    CommitPending commits the store when something changed since the last commit. The owner
//    calls it from a timer (at most once a second) and when it closes.
//  - SendTestCall sends nothing unless ServiceActive; otherwise each active client gets
//    exactly one CallDatagram, to its address and RemotePort, in slot order. A failed send is
//    logged through ReportError for "UDPSendCID()", at most one line a minute: the failures
//    within the minute after a line are counted, and the next line (at the next failure or
//    ReportCountedLines, once the minute is over) adds their count and the last address. The
//    walk goes on with the next client. The owner calls ReportCountedLines now and then, so
//    counts are told when the failures stop.
//  - Store failures (Commit) are logged through ReportError and never thrown.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/MinuteCount.h"
#include "common/RateLimit.h"
#include "udpclients/ServiceLog.h"

// The per-user settings store: strings by section and key, each read with a default.
struct ClientStore {
  std::function<std::string(const std::string& section, const std::string& key,
                            const std::string& fallback)>
      Get;
  std::function<void(const std::string& section, const std::string& key, const std::string& value)>
      Save;
  // Makes the writes so far durable: 0 when done, else the store's error number. May be empty.
  std::function<int()> Commit;
};

class ClientRegistry {
 public:
  static constexpr int kMaxClients = 256;
  static constexpr double kBurst = 5;
  static constexpr double kChangesPerSecond = 1;

  // Milliseconds on a steady clock; tests set their own.
  using Clock = std::function<std::int64_t()>;

  struct SendResult {
    bool ok = true;
    int error = 0;  // the socket's error number when !ok
  };
  // Sends one datagram to address:port.
  using DatagramSender =
      std::function<SendResult(const std::string& address, int port, const std::string& bytes)>;

  struct Ports {
    bool ok = false;
    int LocalPort = 0;
    int RemotePort = 0;
    std::string description;  // why not ok
  };

  ClientRegistry(ClientStore store, ServiceLog& log, DatagramSender send)
      : store_(std::move(store)), log_(log), send_(std::move(send)) {}

  Ports PrepareService();
  void HandleRequest(const std::string& data, const std::string& sender);
  // Commits the store when the table changed since the last commit; true when it committed.
  bool CommitPending();
  bool HasPendingChanges() const { return dirty_; }
  void SetClock(Clock clock) { clock_ = std::move(clock); }
  // The networks of the machine's interfaces ("a.b.c.d/len" each).
  using NetworkList = std::function<std::vector<std::string>()>;
  void SetLocalNetworks(NetworkList networks) { localNetworks_ = std::move(networks); }
  // Logs the counted lines (full table, failed sends) that are due.
  void ReportCountedLines();

  // Whether address (dotted IPv4) may subscribe, as described above.
  bool MaySubscribe(const std::string& address);
  void SendTestCall(const std::string& name, const std::string& number);
  // Sends the call to client when client is an active slot of the table.
  void UDPSendCID(const std::string& name, const std::string& number, const std::string& client);

  bool ServiceActive() const { return serviceActive_; }
  void SetServiceActive(bool active) { serviceActive_ = active; }

  // The table and options as stored.
  int ClientMax() const;
  std::string Slot(int n) const;
  std::vector<std::string> Slots() const;  // slots 1..ClientMax
  bool StoredDebug() const;
  void SaveDebug(bool on);
  int RemotePort() const { return remotePort_; }

 private:
  std::string Get(const std::string& section, const std::string& key,
                  const std::string& fallback) const;
  void Save(const std::string& section, const std::string& key, const std::string& value);
  void Commit(const char* routine);
  struct Network {
    std::uint32_t base = 0;
    std::uint32_t mask = 0;
  };
  std::int64_t Now() const;
  // Networks from "a.b.c.d/len" texts; each one that cannot be read is logged when asked for.
  std::vector<Network> ReadNetworks(const std::string& list, bool logBad);
  void ReadLocalNetworks();
  void ReadAllowedNetworks();
  void ReportSendFailures(std::int64_t now);
  void ReportRefusals(std::int64_t now);
  void Subscribe(const std::string& sender);
  void Unsubscribe(const std::string& sender);
  void SendToClient(const std::string& datagram, const std::vector<std::string>& slots,
                    const std::string& client);

  ClientStore store_;
  ServiceLog& log_;
  DatagramSender send_;
  bool serviceActive_ = false;
  bool floodReported_ = false;
  bool dirty_ = false;
  int remotePort_ = 4550;
  Clock clock_;
  NetworkList localNetworks_;
  bool restrictNetworks_ = false;
  std::vector<Network> allowed_;
  std::vector<Network> local_;
  std::int64_t localReadMs_ = 0;
  RateLimit changes_{{kBurst, kChangesPerSecond * 60}, std::nullopt, 4 * kMaxClients};
  MinuteCount refused_;  // new addresses refused for a full table
  std::string lastRefused_;
  MinuteCount sendFailures_;
  std::string lastFailedTo_;
  int lastSendError_ = 0;
};

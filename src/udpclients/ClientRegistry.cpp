/*
 * Keeps the subscriber table of the display-client service in a string store reached only through
 * the injected ClientStore functions, so every read goes back to the store and nothing of the
 * table is cached here. A request goes from HandleRequest through MaySubscribe and the changes_
 * rate limit into Subscribe or Unsubscribe, which only save and set dirty_; CommitPending later
 * makes that durable. PrepareService must run first: it clears the table, resets the counters,
 * loads the local and allowed networks and fixes remotePort_, which every send then uses. Refusals
 * and failed sends are counted in MinuteCount objects and logged by the Report methods.
 */
#include "udpclients/ClientRegistry.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "common/TextHelpers.h"
#include "udpclients/CallDatagram.h"

namespace {
// Section names must match the stored layout exactly; any other name makes every read fall back to
// its default.
constexpr const char* kClients = "Clients";
constexpr const char* kOptions = "Options";
constexpr const char* kProgram = "xapvynCID";

// A whole decimal number with an optional sign, or nothing; values beyond +-1e9 are cut there.
std::optional<long> WholeNumber(const std::string& text) {
  const std::string s(TrimBlanks(text));
  std::size_t i = 0;
  bool negative = false;
  // Example: " -42 " trims to "-42", sets negative and gives -42; a lone sign leaves i at the end
  // and returns nothing.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return std::nullopt;
  long value = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    // Digits that come after the value reaches 1e9 are read but not added: "12345678901" gives
    // 1234567890, which the later range checks reject.
    if (value < 1000000000L) value = value * 10 + (s[i] - '0');
  }
  return negative ? -value : value;
}

// Strict dotted IPv4 text (four decimal parts 0..255) as a number, or nothing.
std::optional<std::uint32_t> Ipv4(const std::string& text) {
  std::uint32_t value = 0;
  int parts = 0;
  std::size_t i = 0;
  while (parts < 4) {
    std::size_t digits = 0;
    unsigned part = 0;
    // At most three digits make a part, so "1234.0.0.0" stops after 123 and then fails for want of
    // a dot; leading zeros pass, "010" being 10.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3; ++i, ++digits)
      part = part * 10 + static_cast<unsigned>(text[i] - '0');
    if (digits == 0 || part > 255) return std::nullopt;
    value = value << 8 | part;
    if (++parts < 4) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
  }
  // Anything after the fourth part, blanks included, rejects the text.
  if (i != text.size()) return std::nullopt;
  return value;
}

// Only 0..65535 is a port; "70000" or "45x" give nothing, which PrepareService turns into a
// failure.
std::optional<int> PortNumber(const std::string& text) {
  const std::optional<long> n = WholeNumber(text);
  if (!n || *n < 0 || *n > 65535) return std::nullopt;
  return static_cast<int>(*n);
}
}  // namespace

std::string ClientRegistry::Get(const std::string& section, const std::string& key,
                                const std::string& fallback) const {
  // Without a Get function every read yields the fallback, so an unset store behaves as an empty
  // one with defaults.
  return store_.Get ? store_.Get(section, key, fallback) : fallback;
}

void ClientRegistry::Save(const std::string& section, const std::string& key,
                          const std::string& value) {
  if (store_.Save) store_.Save(section, key, value);
}

void ClientRegistry::Commit(const char* routine) {
  if (!store_.Commit) return;
  // A nonzero error is logged under the routine's name; nothing is retried.
  if (const int error = store_.Commit()) log_.ReportError(error, routine);
}

std::int64_t ClientRegistry::Now() const {
  // The injected clock wins, so tests control the one-second network re-read, the rate limit and
  // the minute counts.
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::vector<ClientRegistry::Network> ClientRegistry::ReadNetworks(const std::string& list,
                                                                  bool logBad) {
  std::vector<Network> networks;
  std::size_t from = 0;
  // Runs while from <= size so that a last entry with no separator after it is still read;
  // separators in a row give empty entries, which are skipped.
  while (from <= list.size()) {
    std::size_t end = list.find_first_of(", ;", from);
    if (end == std::string::npos) end = list.size();
    const std::string entry = list.substr(from, end - from);
    from = end + 1;
    if (entry.empty()) continue;
    const std::size_t slash = entry.find('/');
    const std::optional<std::uint32_t> base = Ipv4(entry.substr(0, slash));
    std::optional<long> bits = 32L;
    if (slash != std::string::npos) bits = WholeNumber(entry.substr(slash + 1));
    if (!base || !bits || *bits < 0 || *bits > 32 ||
        (slash != std::string::npos && entry.size() == slash + 1)) {
      if (logBad)
        log_.ServerLog("AllowedNetworks: cannot read \"" + entry + "\"; it is left out", 2);
      continue;
    }
    const std::uint32_t mask = *bits == 0 ? 0 : ~std::uint32_t{0} << (32 - *bits);
    networks.push_back({*base & mask, mask});
  }
  return networks;
}

void ClientRegistry::ReadAllowedNetworks() {
  const std::string list(TrimBlanks(Get(kOptions, "AllowedNetworks", "")));
  // A non-empty list restricts even when none of its entries can be read, which leaves allowed_
  // empty and lets no sender in.
  restrictNetworks_ = !list.empty();
  allowed_ = ReadNetworks(list, true);
}

void ClientRegistry::ReadLocalNetworks() {
  // The time is taken before the read, so even without a provider the next try waits a second.
  localReadMs_ = Now();
  local_.clear();
  if (!localNetworks_) return;
  std::string list;
  // The provider's entries are joined with commas for ReadNetworks; its unreadable entries are
  // dropped without a log line.
  for (const std::string& n : localNetworks_()) list += n + ",";
  local_ = ReadNetworks(list, false);
}

bool ClientRegistry::MaySubscribe(const std::string& address) {
  const std::optional<std::uint32_t> ip = Ipv4(address);
  if (!ip) return false;
  const std::uint32_t first = *ip >> 24;
  if (first == 0 || first >= 224) return false;
  auto inside = [&](const std::vector<Network>& networks) {
    for (const Network& n : networks)
      if ((*ip & n.mask) == n.base) return true;
    return false;
  };
  // A sender outside every local network makes the interfaces be read again, at most once per 1000
  // ms, even when AllowedNetworks decides, since local_ also feeds the broadcast check below.
  if (!inside(local_) && Now() - localReadMs_ >= 1000) ReadLocalNetworks();
  if (!inside(restrictNetworks_ ? allowed_ : local_)) return false;
  // The network and broadcast addresses of every network it lies in, whatever the prefix
  // length: a call sent there would reach every host of that network.
  for (const std::vector<Network>* networks : {&local_, &allowed_})
    for (const Network& n : *networks)
      if ((*ip & n.mask) == n.base && n.mask < 0xFFFFFFFEu &&
          (*ip == n.base || *ip == (n.base | ~n.mask)))
        return false;
  return true;
}

bool ClientRegistry::CommitPending() {
  if (!dirty_) return false;
  // dirty_ is cleared before committing, so a failed commit is logged once and not tried again
  // until the next table change.
  dirty_ = false;
  Commit("Winsock Receive()");
  return true;
}

int ClientRegistry::ClientMax() const {
  // Slot numbers are 16-bit; a hand-edited or unreadable count is taken as an empty table.
  const std::optional<long> n = WholeNumber(Get(kClients, "ClientMax", "0"));
  if (!n || *n < 0) return 0;
  // Example: "-3" or "abc" give 0; "40000" gives 32767.
  return *n > 32767 ? 32767 : static_cast<int>(*n);
}

std::string ClientRegistry::Slot(int n) const { return Get(kClients, std::to_string(n), ""); }

std::vector<std::string> ClientRegistry::Slots() const {
  std::vector<std::string> slots;
  const int max = ClientMax();
  slots.reserve(static_cast<std::size_t>(max));
  // Element 0 holds slot 1; a slot missing from the store reads as an empty string.
  for (int i = 1; i <= max; ++i) slots.push_back(Slot(i));
  return slots;
}

bool ClientRegistry::StoredDebug() const {
  // "True"/"False" in any case, or a number (not zero is true); anything else counts as off
  // rather than failing every request.
  const std::string value(TrimBlanks(Get(kOptions, "Debug", "False")));
  // Compared after trimming: " TRUE " is true, "2" is true, "yes" is false.
  if (EqualsNoCase(value, "true")) return true;
  if (EqualsNoCase(value, "false")) return false;
  const std::optional<long> n = WholeNumber(value);
  return n && *n != 0;
}

void ClientRegistry::SaveDebug(bool on) {
  Save(kOptions, "Debug", on ? "True" : "False");
  // The Debug option is committed at once, unlike table changes, which wait for CommitPending.
  Commit("SaveDebug()");
}

ClientRegistry::Ports ClientRegistry::PrepareService() {
  log_.ServerLog(std::string(kProgram) + " - Clearing CID Client Database...", 0);
  const int max = ClientMax();
  // Slots are blanked one by one rather than removed, and ClientMax is only written when there was
  // something to clear.
  if (max >= 1) {
    for (int i = 1; i <= max; ++i) Save(kClients, std::to_string(i), "");
    Save(kClients, "ClientMax", "0");
  }
  // The flood warning and both minute counters start over with each PrepareService, so a new run
  // warns again.
  floodReported_ = false;
  dirty_ = false;
  changes_.Reset();
  refused_.Reset();
  sendFailures_.Reset();
  // Both network lists must be loaded before the first HandleRequest, since MaySubscribe reads
  // them.
  ReadLocalNetworks();
  ReadAllowedNetworks();

  const std::string remote = Get(kOptions, "RemotePort", "4550");
  const std::string local = Get(kOptions, "LocalPort", "4550");
  // Writing the ports back puts the defaults into a store that lacked them.
  Save(kOptions, "RemotePort", remote);
  Save(kOptions, "LocalPort", local);
  Commit("InitIO()");
  log_.ServerLog(std::string(kProgram) + " - Initializing I/O... (LocalPort=" + local +
                     ", RemotePort=" + remote + ")",
                 0);

  Ports ports;
  const std::optional<int> localPort = PortNumber(local);
  const std::optional<int> remotePort = PortNumber(remote);
  // LocalPort is checked first, so when both are bad only LocalPort is named; on failure
  // remotePort_ keeps its earlier value.
  if (!localPort) {
    ports.description = "Invalid property value: LocalPort=" + local;
  } else if (!remotePort) {
    ports.description = "Invalid property value: RemotePort=" + remote;
  } else {
    ports.ok = true;
    ports.LocalPort = *localPort;
    ports.RemotePort = *remotePort;
    remotePort_ = *remotePort;
  }
  return ports;
}

void ClientRegistry::HandleRequest(const std::string& data, const std::string& sender) {
  // Debug is read from the store on each request, so a changed value takes effect at the next
  // datagram.
  const bool debug = StoredDebug();
  if (sender.empty()) return;
  std::string message;
  if (data.empty()) {
    message = "Empty Message Received from " + sender;
  } else if (data[0] == '\x01' || data[0] == '\x02') {
    const bool subscribe = data[0] == '\x01';
    message = std::string(subscribe ? "CID Client Subcribe Request from "
                                    : "CID Client Unsubcribe Request from ") +
              sender;
    // Only a request that changes the table costs one of the sender's changes.
    const std::vector<std::string> slots = Slots();
    // Only an exact match counts as active; a "-address" slot leaves the sender inactive, so a
    // subscribe goes on to reactivate it.
    const bool active = std::find(slots.begin(), slots.end(), sender) != slots.end();
    // Checked for unsubscribes too, and before the rate limit, so a refused sender spends none of
    // its changes.
    if (!MaySubscribe(sender)) {
      message += " (refused: not a host of this machine's networks or AllowedNetworks)";
    } else if (subscribe == active) {
      // Nothing to change.
    } else if (!changes_.Take(sender, Now())) {
      message += " (dropped: too many requests)";
      // The warning is written only once until PrepareService clears floodReported_; later drops
      // show only in the debug line.
      if (!floodReported_)
        log_.ServerLog("Too many requests from " + sender + ": dropping its requests for a while",
                       2);
      floodReported_ = true;
    } else {
      if (subscribe)
        Subscribe(sender);
      else
        Unsubscribe(sender);
    }
  } else {
    message = "Unknown data received from " + sender;
  }
  if (debug) log_.ServerLog(message, 1);
}

void ClientRegistry::Subscribe(const std::string& sender) {
  const int max = ClientMax();
  bool found = false;
  for (int i = 1; i <= max; ++i) {
    // A missing slot reads as "-", which matches neither sender nor "-" plus a non-empty sender,
    // so gaps are passed over.
    const std::string slot = Get(kClients, std::to_string(i), "-");
    if (slot == sender) {
      found = true;
    } else if (slot == "-" + sender) {
      Save(kClients, std::to_string(i), sender);
      found = dirty_ = true;
    }
  }
  if (found) return;
  // max comes from the store, so a hand-edited ClientMax at or above kMaxClients also leaves no
  // room for a new slot.
  if (max < kMaxClients) {
    // ClientMax is raised before the new slot is written; both are only saved, and dirty_ asks
    // CommitPending to commit them.
    Save(kClients, "ClientMax", std::to_string(max + 1));
    Save(kClients, std::to_string(max + 1), sender);
    dirty_ = true;
    return;
  }
  // Full: every slot belongs to an address that subscribed; none is given to another.
  refused_.Add();
  lastRefused_ = sender;
  ReportRefusals(Now());
}

void ClientRegistry::ReportRefusals(std::int64_t now) {
  // n is what refused_ hands over at now; zero means no line is due yet. Example: n of 3 adds "(3
  // refused since the last line)".
  const long n = refused_.Take(now);
  if (n == 0) return;
  log_.ServerLog("CID Client Database full (" + std::to_string(kMaxClients) +
                     " clients): subscribe from " + lastRefused_ + " refused" +
                     (n > 1 ? " (" + std::to_string(n) + " refused since the last line)" : ""),
                 2);
}

void ClientRegistry::ReportSendFailures(std::int64_t now) {
  const long n = sendFailures_.Take(now);
  if (n == 0) return;
  // A single failure is logged as a plain ReportError line; more get their count and the last
  // address at level 3.
  if (n == 1) {
    log_.ReportError(lastSendError_, "UDPSendCID()");
    return;
  }
  log_.ServerLog(ServiceLog::ErrorText(lastSendError_, "UDPSendCID()") + " (" + std::to_string(n) +
                     " failed sends since the last line, the last to " + lastFailedTo_ + ")",
                 3);
}

void ClientRegistry::ReportCountedLines() {
  const std::int64_t now = Now();
  ReportRefusals(now);
  ReportSendFailures(now);
}

void ClientRegistry::Unsubscribe(const std::string& sender) {
  const int max = ClientMax();
  for (int i = 1; i <= max; ++i) {
    if (Get(kClients, std::to_string(i), "") == sender) {
      // The slot keeps its number with "-" in front, so a later subscribe reuses it instead of
      // adding a slot.
      Save(kClients, std::to_string(i), "-" + sender);
      dirty_ = true;
    }
  }
}

void ClientRegistry::SendTestCall(const std::string& name, const std::string& number) {
  // The owner sets ServiceActive after binding; before that, test calls are dropped.
  if (!serviceActive_) return;
  // One read of the table serves the whole call; nothing can change it while the call is sent.
  const std::vector<std::string> slots = Slots();
  const std::string datagram = CallDatagram(name, number);
  // Each slot value is passed as the client; empty and "-" slots match nothing in SendToClient.
  for (const std::string& client : slots) SendToClient(datagram, slots, client);
}

void ClientRegistry::UDPSendCID(const std::string& name, const std::string& number,
                                const std::string& client) {
  // Unlike SendTestCall this does not check ServiceActive, and it reads the table anew for this
  // one client.
  SendToClient(CallDatagram(name, number), Slots(), client);
}

void ClientRegistry::SendToClient(const std::string& datagram,
                                  const std::vector<std::string>& slots,
                                  const std::string& client) {
  for (const std::string& slot : slots) {
    // Skips cleared and unsubscribed slots and any slot of another address.
    if (slot.empty() || slot[0] == '-' || slot != client) continue;
    // Without a sender, SendResult{} reports ok, so the slot is logged as sent.
    const SendResult sent = send_ ? send_(slot, remotePort_, datagram) : SendResult{};
    // The first failure ends the walk for this client; the error and address are kept for the
    // counted report.
    if (!sent.ok) {
      sendFailures_.Add();
      lastFailedTo_ = slot;
      lastSendError_ = sent.error;
      ReportSendFailures(Now());
      return;
    }
    // Level 1, so this shows only while ServiceDebug is on.
    log_.ServerLog("Sent CID Message to host " + slot, 1);
  }
}

// Fuzz target: the built-in hub's relay table. The input is cut at 0xFF bytes into datagrams
// heard one after the other. The first byte of each moves the clock on by (byte >> 3)^2
// seconds; its low two bits choose the datagram: 0 takes the rest of the piece as it is, any
// other value builds a heartbeat from the next three bytes (port high, port low, interval in
// seconds), with CR LF line ends when bit 2 is set and the rest of the piece as its body.
// After each datagram the live ports are checked: distinct, never 0, within the table's size,
// kept in the order they first came; a built heartbeat registers its port (and only a valid
// one), which stays until twice its interval has passed and is gone after that, unless another
// datagram may have renewed it or a full table may have pushed it out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "xap/XapHubTable.h"

namespace {

struct Known {
  std::int64_t at = 0;       // when a built heartbeat last registered the port
  std::int64_t expires = 0;  // twice its interval later
};

std::string Heartbeat(unsigned port, unsigned interval, bool crlf, std::string_view body) {
  const std::string nl = crlf ? "\r\n" : "\n";
  std::string m = "xap-hbeat" + nl + "{" + nl + "v=12" + nl + "hop=1" + nl + "uid=FF123400" + nl +
                  "class=xap-hbeat.alive" + nl + "source=fuzz.hub.test" + nl +
                  "interval=" + std::to_string(interval) + nl + "port=" + std::to_string(port) +
                  nl + "}" + nl;
  m.append(body);
  return m;
}

bool Contains(const std::vector<std::uint16_t>& ports, std::uint16_t port) {
  return std::find(ports.begin(), ports.end(), port) != ports.end();
}

// Ports still there keep their order, and every new port comes after all of them.
void CheckOrder(const std::vector<std::uint16_t>& before, const std::vector<std::uint16_t>& now) {
  std::size_t lastOld = 0;
  bool newSeen = false;
  for (const std::uint16_t port : now) {
    const auto at = std::find(before.begin(), before.end(), port);
    if (at == before.end()) {
      newSeen = true;
      continue;
    }
    FUZZ_CHECK(!newSeen);
    const auto index = static_cast<std::size_t>(at - before.begin()) + 1;
    FUZZ_CHECK(index > lastOld);
    lastOld = index;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  XapHubTable table;
  std::map<std::uint16_t, Known> known;
  std::int64_t now = 1'000'000;
  std::int64_t lastRawHeard = -1;  // a datagram taken as it is registered some port then
  std::int64_t lastFull = -1;      // the table was full then
  std::vector<std::uint16_t> before;

  for (std::string_view piece : fuzz::SplitChunks(fuzz::AsText(data, size), '\xff')) {
    const unsigned control = fuzz::TakeByte(piece);
    const std::int64_t step = control >> 3;
    now += step * step * 1000;
    const bool built = (control & 3) != 0;
    unsigned port = 0, interval = 0;
    std::string message;
    if (built) {
      port = fuzz::TakeByte(piece) << 8;
      port |= fuzz::TakeByte(piece);
      interval = fuzz::TakeByte(piece);
      message = Heartbeat(port, interval, (control & 4) != 0, piece);
    } else {
      message.assign(piece);
    }

    const bool heard = table.Heard(message, now);
    if (built) {
      FUZZ_CHECK(heard == (port != 0));
      const std::int64_t seconds = interval == 0 ? 60 : interval;
      if (heard) known[static_cast<std::uint16_t>(port)] = {now, now + 2 * seconds * 1000};
    } else if (heard) {
      lastRawHeard = now;
    }
    FUZZ_CHECK(table.Size() <= XapHubTable::kMaxPorts);
    if (table.Size() == XapHubTable::kMaxPorts) lastFull = now;

    const std::vector<std::uint16_t> ports = table.Ports(now);
    FUZZ_CHECK(ports.size() == table.Size());
    std::vector<std::uint16_t> sorted = ports;
    std::sort(sorted.begin(), sorted.end());
    FUZZ_CHECK(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
    FUZZ_CHECK(!Contains(ports, 0));
    CheckOrder(before, ports);
    if (built && heard) FUZZ_CHECK(Contains(ports, static_cast<std::uint16_t>(port)));

    for (auto it = known.begin(); it != known.end();) {
      const auto [p, k] = *it;
      if (lastRawHeard < k.at) {
        const bool present = Contains(ports, p);
        if (now >= k.expires)
          FUZZ_CHECK(!present);
        else if (lastFull < k.at)
          FUZZ_CHECK(present);
      }
      it = now >= it->second.expires ? known.erase(it) : std::next(it);
    }
    before = ports;
  }
  return 0;
}

#pragma once
// LinkState: the state of a caller-ID source as a value, for every output that shows it
// (the tray, the web page's status bar, MQTT). Sources keep it; nothing reads it back from
// a label.
#include <string>

enum class LinkPhase {
  Unknown,  // not started
  Open,     // connected or open, calls are heard
  Down,     // not open, and not being retried: reason says why
  Trying,   // not open yet, or lost, and being retried by itself
};

struct LinkState {
  LinkPhase phase = LinkPhase::Unknown;
  std::string reason;  // why it is not open; may be empty

  bool IsOpen() const { return phase == LinkPhase::Open; }
  bool IsDown() const { return phase == LinkPhase::Down || phase == LinkPhase::Trying; }
  bool operator==(const LinkState&) const = default;
};

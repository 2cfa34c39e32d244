/*
 * Carries events to three outputs: xAP messages through send_, standard error through the repeat
 * count in Echo, and an appended text file. LogEvent and LogToFile both consume the error recorded
 * by SetError and clear it, so each pending error is reported by one call. Echoed lines pass Echo,
 * then Write, where they are held between HoldEcho and ReleaseEcho, handed to the sink, or written
 * to standard error.
 */
#include "app/EventLog.h"

#include <filesystem>
#include <fstream>
#include <iostream>

#include "common/TimeText.h"
#include "common/XapItems.h"

void EventLog::SetError(int location, std::string description) {
  hasError_ = true;
  errorLocation_ = location;
  errorDescription_ = std::move(description);
}

std::string EventLog::GeneralDateTime() {
  return GeneralDateText(std::chrono::system_clock::now());
}

void EventLog::LogEvent(const std::string& type, const std::string& text) {
  std::string data = text;
  const std::string time = clock_ ? clock_() : GeneralDateTime();
  JournalLine line;
  // The journal line is built before the pending error is cleared below, because its text needs
  // that error.
  if (echo_ && priorities_)
    line = EventJournalLine(type, text, {hasError_, errorLocation_, errorDescription_});
  if (hasError_) {
    data += " Line " + std::to_string(errorLocation_) + " " + errorDescription_;
    hasError_ = false;
    errorDescription_.clear();
  }
  // The plain style echoes "type: data"; the journal style echoes the rewritten text instead.
  if (echo_) Echo(line.priority, priorities_ ? line.text : type + ": " + data, time);
  if (send_)
    send_("", "Homeseer.Event", "Event.Log",
          XapItems({{"Time", time}, {"Type", type}, {"Data", data}}));
}

void EventLog::LogToFile(const std::string& source, const std::string& text) {
  // The error is copied and cleared before any output, even when no log file is set.
  const int location = hasError_ ? errorLocation_ : 0;
  const std::string description = hasError_ ? errorDescription_ : std::string();
  hasError_ = false;
  errorDescription_.clear();
  if (echo_ && priorities_) {
    const JournalLine line = FileJournalLine(source, text, location, description);
    Echo(line.priority, line.text, clock_ ? clock_() : GeneralDateTime());
  } else if (echo_) {
    // This plain echo has no time, and with no pending error reads "source text 0 " with a
    // trailing space.
    Echo(JournalPriority::kInfo,
         source + ' ' + text + ' ' + std::to_string(location) + ' ' + description, std::string());
  }
  if (logFile_.empty()) return;
  // Every failure from here on is ignored: the file log never reports itself.
  // A sender of broken messages can add a line each time: keep the file bounded.
  std::error_code ec;
  // When the size cannot be read, for example no file yet, ec is set and nothing is renamed;
  // rename replaces an older ".1" file.
  if (std::filesystem::file_size(logFile_, ec) >= logLimit_ && !ec)
    std::filesystem::rename(logFile_, logFile_ + ".1", ec);
  std::ofstream out(logFile_, std::ios::binary | std::ios::app);
  if (!out) return;
  out << source << ' ' << text << ' ' << location << ' ' << description << "\r\n";
}

void EventLog::EchoLine(const std::string& text, JournalPriority priority) {
  Echo(priority, text, clock_ ? clock_() : GeneralDateTime());
}

// holding_ is cleared first, so firstLine passes the repeat count and is written at once; the held
// lines were counted when echoed and go straight to Write.
void EventLog::ReleaseEcho(const std::string& firstLine) {
  holding_ = false;
  EchoLine(firstLine);
  std::vector<std::string> held;
  held.swap(held_);
  for (const std::string& line : held) Write(line);
}

namespace {

// One line on standard error in one write, so lines of a flood never interleave and a
// call costs one system call for its line.
void WriteStandardError(const std::string& line) {
  std::string out;
  out.reserve(line.size() + 1);
  out += line;
  out += '\n';
  std::cerr.write(out.data(), static_cast<std::streamsize>(out.size()));
}

}  // namespace

void EventLog::FlushRepeats() { FlushRepeats(Now(), false); }

void EventLog::FlushRepeats(std::chrono::steady_clock::time_point now, bool all) {
  // Entries whose minute is over, or all of them when all is set, are removed; a count line is
  // written only when copies were held back.
  for (auto it = repeats_.begin(); it != repeats_.end();) {
    if (!all && now - it->second.since < kEchoWindow) {
      ++it;
      continue;
    }
    if (it->second.counted > 0) {
      const std::string line = it->first + " (repeated " + std::to_string(it->second.counted) +
                               " times in the last minute)";
      Write(line);
    }
    it = repeats_.erase(it);
  }
}

void EventLog::Write(const std::string& line) {
  if (holding_)
    held_.push_back(line);
  else if (sink_)
    sink_(line);
  else
    WriteStandardError(line);
}

void EventLog::Echo(JournalPriority priority, const std::string& key, const std::string& time) {
  const auto now = Now();
  // The table is looked through at most once a second, not on every echo.
  if (now - lastFlush_ >= std::chrono::seconds(1)) {
    FlushRepeats(now, false);
    lastFlush_ = now;
  }
  // Many different lines within one minute: the oldest counts are written early
  // rather than letting the table grow.
  if (repeats_.size() >= 1000 && repeats_.find(key) == repeats_.end()) FlushRepeats(now, true);
  auto [it, added] = repeats_.try_emplace(key);
  if (added) it->second.since = now;
  // With kEchoRepeats 10, the first 10 copies within a minute of the first are written and the
  // 11th onward only counted; after the minute the entry is flushed and counting starts over.
  if (it->second.shown >= kEchoRepeats) {
    ++it->second.counted;
    return;
  }
  ++it->second.shown;
  // The key has no time, so copies at different times still count as one line.
  std::string line = time.empty() || !timeStamps_ ? key : time + ' ' + key;
  if (priorities_) line = JournalPrefix(priority) + line;
  Write(line);
}

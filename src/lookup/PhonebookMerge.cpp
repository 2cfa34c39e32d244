#include "lookup/PhonebookMerge.h"

#include <exception>

#include "lookup/NumberFormat.h"

namespace {

std::string FullName(const std::string& first, const std::string& last) {
  if (first.empty()) return last;
  if (last.empty()) return first;
  return first + " " + last;
}

// Reads every "&" of text from offset on as "and", in place.
void ReadAmpersands(std::string& text, std::size_t from) {
  if (text.find('&', from) == std::string::npos) return;
  const std::string rest = text.substr(from);
  text.resize(from);
  for (char c : rest) {
    if (c == '&') {
      text += "and";
    } else {
      text += c;
    }
  }
}

}  // namespace

PhonebookMerger::Name::Name(const Phonebook& entry)
    : first_(entry.FirstName()), last_(entry.LastName()), tail_(entry.RawName()) {}

void PhonebookMerger::Name::Merge(const adr& record) {
  const std::string full = FullName(record.First, record.Last);
  if (full.empty()) return;
  if (!last_.empty() && last_ == record.Last && !first_.empty() && !record.First.empty()) {
    // Same last name: the first names are joined and the name is rebuilt from them.
    first_.append(" or ").append(record.First);
    joined_ = true;
    joinedFirst_ = first_.size();
    joinedRead_ = false;
    tail_.clear();
    tailRead_ = 0;
  } else if (!joined_ && tail_.empty()) {
    tail_ = full;
    tailRead_ = 0;
  } else {
    // The name as Name() reads it, then " or " and the record's full name.
    joinedRead_ = joined_;
    ReadAmpersands(tail_, tailRead_);
    tail_.append(" or ");
    tailRead_ = tail_.size();
    tail_.append(full);
  }
}

void PhonebookMerger::Name::WriteTo(Phonebook& entry) const {
  entry.SetFirstName(first_);
  std::string name;
  if (joined_) {
    name.reserve(joinedFirst_ + 1 + last_.size() + tail_.size());
    name.append(first_, 0, joinedFirst_).append(" ").append(last_);
    if (joinedRead_) ReadAmpersands(name, 0);
  }
  name.append(tail_);
  entry.SetName(std::move(name));
}

bool PhonebookMerger::Add(const adr& record, std::string_view number, std::string_view kind) {
  const std::string key = NumberKey(number);
  // A blank number would file every such record under one empty key.
  if (key.empty()) return false;

  if (const auto index = entries_.IndexOf(key)) {
    auto it = merged_.find(*index);
    if (it == merged_.end()) {
      if (record.First.empty() && record.Last.empty()) return true;
      it = merged_.emplace(*index, Name(entries_.At(*index))).first;
    }
    it->second.Merge(record);
    return true;
  }

  Phonebook entry;
  entry.SetFirstName(record.First);
  entry.SetLastName(record.Last);
  entry.SetName(FullName(record.First, record.Last));
  entry.SetLocation(std::string(kind));
  entry.SetPhoneNumber(std::string(number));
  entry.SetWav(record.announce_local_wav);
  entries_.Add(entry);
  return true;
}

PhonebookMerger::~PhonebookMerger() {
  try {
    Finish();
  } catch (const std::exception&) {
    // Destructors must not throw; the builders call Finish() where a failure is logged.
  }
}

void PhonebookMerger::Finish() {
  for (const auto& [index, name] : merged_) {
    Phonebook e = entries_.At(index);
    name.WriteTo(e);
    entries_.Replace(index, e);
  }
  merged_.clear();
}

bool AddHSP(PhonebookEntries& entries, const adr& record, std::string_view number,
            std::string_view kind) {
  PhonebookMerger merger(entries);
  const bool stored = merger.Add(record, number, kind);
  merger.Finish();
  return stored;
}

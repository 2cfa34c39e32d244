#pragma once
// PhonebookMerger: AddHSP for many records in a row, in time linear in their text.
//
// AddHSP rewrites an entry's whole name on every merge, so N records on one number would
// cost N times the growing name. The merger keeps the name of each entry it merges into
// as it grows (first names and names appended in place) and writes each entry back once,
// in Finish(). Callers may rely on the entries after Finish() being exactly what AddHSP
// called once per record, in the same order, would have left, field for field (the name
// as stored too). Until Finish(), an entry merged into still shows its old fields.
// Pure C++, no Qt.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lookup/Phonebook.h"

class PhonebookMerger {
 public:
  explicit PhonebookMerger(PhonebookEntries& entries) : entries_(entries) {}
  PhonebookMerger(const PhonebookMerger&) = delete;
  PhonebookMerger& operator=(const PhonebookMerger&) = delete;
  // Writes back what Finish() was not called for; a failure then loses those merges.
  ~PhonebookMerger();

  // AddHSP's answer: false for a blank number, which is not stored.
  bool Add(const adr& record, std::string_view number, std::string_view kind);
  // Writes every merged entry back; the merger can be used again after.
  void Finish();

  // One entry's first name and name while records merge into it. The name is kept as
  // an optional joined part (the first name as it was at the last same-last-name merge,
  // a blank and the last name) followed by a tail, and "&" is read as "and" only in the
  // text that a later merge reads through Name(), each byte once.
  class Name {
   public:
    explicit Name(const Phonebook& entry);
    void Merge(const adr& record);
    void WriteTo(Phonebook& entry) const;

   private:
    std::string first_;
    std::string last_;
    bool joined_ = false;  // the name starts with first_[0, joinedFirst_) + " " + last_
    std::size_t joinedFirst_ = 0;
    bool joinedRead_ = false;  // "&" in the joined part is read as "and"
    std::string tail_;
    std::size_t tailRead_ = 0;  // tail_[0, tailRead_) holds no "&" left to read
  };

 private:
  PhonebookEntries& entries_;
  std::unordered_map<std::size_t, Name> merged_;  // by record number
};

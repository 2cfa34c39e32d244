// Naming calls from numbers outside the +1 plan, and what reading them costs in memory.
//  - One call named under Country=GB against a phonebook of 150 000 entries: parse, format,
//    place and phonebook match, for unknown callers from ten countries and for known ones
//    written in another form (goal: median under 50 microseconds once warm). Median and p99.
//  - Resident memory (VmRSS) after start with Country=US, after the first +1 call, and after
//    the first call from abroad (goal: nothing loaded before a number is read; under +10 MB
//    after the first call from abroad).
// Run: build/bench/world_numbers_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "lookup/AreaCodes.h"
#include "lookup/NameLookup.h"
#include "lookup/PhoneNumbers.h"

namespace {

long RssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main() {
  const long start = RssKb();
  AreaCodeTable areaCodes;
  areaCodes.LoadAreaCodes();
  Settings settings;
  PhonebookEntries none;
  PhoneNumbers us("US", "en");
  const long afterStart = RssKb();
  const bool loadedAtStart = PhoneNumbers::LibraryLoaded();
  LookupName(none, areaCodes, settings, "(212) 555-0101", "", &us);
  const long afterNanp = RssKb();
  LookupName(none, areaCodes, settings, "011442079460018", "", &us);
  const long afterForeign = RssKb();
  std::printf("memory (VmRSS kB): start %ld, Country=US made %ld (+%ld, library loaded: %s),\n",
              start, afterStart, afterStart - start, loadedAtStart ? "yes" : "no");
  std::printf(
      "  after the first +1 call %ld (+%ld), after the first call from abroad %ld (+%ld"
      " over the +1 call, +%ld over start)\n",
      afterNanp, afterNanp - afterStart, afterForeign, afterForeign - afterNanp,
      afterForeign - afterStart);

  PhonebookEntries entries;
  for (int i = 0; i < 150000; ++i) {
    Phonebook e;
    e.SetPhoneNumber("+44 20 7" + std::to_string(9400000 + i));
    e.SetName("Caller " + std::to_string(i));
    entries.Add(e);
  }
  PhoneNumbers gb("GB", "en");
  settings.Country = "GB";
  const std::vector<std::string> calls = {
      "02079460018",   "00442079461234", "+49301234567", "0033199001234", "31201234567",
      "+390612345678", "0034911234567",  "+61298765432", "+911123456789", "+551123456789",
      "+81312345678",  "+12015550123",   "07400123456",  "08081570000"};
  std::vector<double> micros;
  std::vector<double> worst(calls.size());
  std::size_t known = 0;
  for (int round = 0; round < 2000; ++round) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const std::string& number = calls[i];
      const auto t0 = std::chrono::steady_clock::now();
      const LookupResult r = LookupName(entries, areaCodes, settings, number, "", &gb);
      const auto t1 = std::chrono::steady_clock::now();
      known += r.known;
      const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
      if (round > 0) micros.push_back(us);
      if (round > 0) worst[i] = std::max(worst[i], us);
    }
  }
  std::printf(
      "naming one call under Country=GB (%zu calls, %zu known): median %.1f us, p99 %.1f"
      " us\n",
      micros.size(), known, Percentile(micros, 0.5), Percentile(micros, 0.99));
  if (std::getenv("WORLD_BENCH_EACH"))
    for (std::size_t i = 0; i < calls.size(); ++i)
      std::printf("  %-16s worst %.1f us\n", calls[i].c_str(), worst[i]);
  return 0;
}

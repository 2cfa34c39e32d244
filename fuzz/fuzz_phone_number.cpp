// Fuzz target: a received number read under a home country (PhoneNumbers::Read, Place) and
// named (LookupName) against a phonebook holding one number in a few spellings. The first
// byte chooses the home country, the rest is the number.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "lookup/AreaCodes.h"
#include "lookup/NameLookup.h"
#include "lookup/NumberFormat.h"
#include "lookup/PhoneNumbers.h"

namespace {

constexpr const char* kHomes[] = {"US", "CA", "GB", "DE", "FR", "NL", "IT", "ES",
                                  "AU", "IN", "BR", "JP", "CH", "JM", "ZZ", "gb"};

// "+", a calling code of up to three digits and a national number of at most 17.
bool E164Shape(const std::string& e164) {
  if (e164.size() < 3 || e164.size() > 21 || e164.front() != '+' || e164[1] == '0') return false;
  for (std::size_t i = 1; i < e164.size(); ++i)
    if (e164[i] < '0' || e164[i] > '9') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static PhoneNumbers numbers;
  static const AreaCodeTable areaCodes = [] {
    AreaCodeTable t;
    t.LoadAreaCodes();
    return t;
  }();
  static const PhonebookEntries entries = [] {
    PhonebookEntries e;
    for (const char* n : {"+44 20 7946 0018", "030 1234567", "(201) 555-1234"}) {
      Phonebook p;
      p.SetPhoneNumber(n);
      p.SetName("Known");
      e.Add(p);
    }
    return e;
  }();
  const char* home = kHomes[data[0] % std::size(kHomes)];
  numbers.Configure(home, data[0] & 0x80 ? "de" : "en");
  const std::string_view text = fuzz::AsText(data + 1, size - 1);

  const NumberReading r = numbers.Read(NumberKey(text));
  if (r.valid) {
    FUZZ_CHECK(E164Shape(r.e164));
    FUZZ_CHECK(!r.national.empty() && !r.international.empty() && !r.type.empty());
    FUZZ_CHECK(!r.spellings.empty() && r.spellings.front() == r.e164);
    // The E.164 form reads back as the same number under any home.
    const NumberReading again = numbers.Read(r.e164);
    FUZZ_CHECK(again.valid && again.e164 == r.e164 && again.country == r.country);
    numbers.Place(r);
  } else {
    FUZZ_CHECK(r.e164.empty() && r.spellings.empty());
  }

  Settings settings;
  settings.Country = home;
  const LookupResult named = LookupName(entries, areaCodes, settings, text, "NAME", &numbers);
  FUZZ_CHECK(named.facts.e164 == r.e164);
  FUZZ_CHECK(!named.callerName.empty());
  FUZZ_CHECK(named.display.empty() == NumberKey(text).empty());
  if (named.known) FUZZ_CHECK(named.callerName == "Known" && named.facts.place.empty());
  return 0;
}

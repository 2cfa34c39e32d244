#include "lookup/NameLookup.h"

#include "lookup/NumberFormat.h"

namespace {

std::size_t DigitCount(std::string_view key) {
  std::size_t n = 0;
  for (char c : key) n += c >= '0' && c <= '9';
  return n;
}

// Under a +1 home, the forms the North-American formats never read: "+" or an exit code in
// front, or more digits than a +1 number has without one. Ten- and seven-digit numbers stay
// with the +1 formats and the area-code table.
bool OutsideNanpForms(std::string_view key) {
  if (key.starts_with("+")) return !key.starts_with("+1");
  if (key.starts_with("011") || key.starts_with("00")) return true;
  return DigitCount(key) >= 11 && !key.starts_with("1");
}

}  // namespace

LookupResult LookupName(const PhonebookEntries& entries, const AreaCodeTable& areaCodes,
                        const Settings& settings, std::string_view number, std::string_view name,
                        const PhoneNumbers* numbers) {
  LookupResult r;
  r.key = NumberKey(number);
  r.display = FormatPhoneNumber(r.key, settings.StripPrefix);

  // Outside the +1 plan the display number and the place are libphonenumber's.
  NumberReading reading;
  bool world = false;
  if (numbers) {
    reading = numbers->Read(r.key);
    world = numbers->HomeIsNanp()
                ? reading.valid && reading.countryCode != 1 && OutsideNanpForms(r.key)
                : true;
    if (world) {
      // A number that is none (a short code, a service or withheld code) stays as it came;
      // the home country's numbers are shown as dialled at home, the others from abroad.
      r.display = !reading.valid                               ? r.key
                  : reading.countryCode == numbers->HomeCode() ? reading.national
                                                               : reading.international;
    }
    if (reading.valid) {
      r.facts.e164 = reading.e164;
      r.facts.country = reading.country;
      r.facts.numberType = reading.type;
    }
  }
  r.contactNumber = world && reading.valid ? reading.international : r.display;

  std::optional<Phonebook> found = entries.FindNumber(r.key);
  // The same number as the phonebook may spell it under the home country.
  for (std::size_t i = 0; !found && world && i < reading.spellings.size(); ++i)
    found = entries.FindNumber(reading.spellings[i]);
  if (found) {
    const Phonebook& e = *found;
    r.known = true;
    r.namedBy = NamedBy::Phonebook;
    r.callerName = e.Name();
    if (!e.Location().empty() && settings.FormatSuffix) r.callerName += " from " + e.Location();
    return r;
  }

  r.callerName = (name.empty() || name == "O") ? std::string("Unknown") : std::string(name);
  if (r.callerName != "Unknown") r.contactName = r.callerName;
  // "Unknown" from the caller-ID text is a withheld name; a name that never came is not.
  r.namedBy = name == "Unknown" || name == "O" ? NamedBy::Withheld : NamedBy::CallerId;
  // With AreaCodeNames off, a caller-ID name is kept and the location only stands in for none.
  const bool useLocation = settings.AreaCodeNames || r.callerName == "Unknown";
  if (world) {
    r.facts.place = numbers->Place(reading);
  } else if (r.key.size() == 10) {
    r.facts.place = areaCodes.AreaCodeName(AreaCodeIndex(r.key));
  }
  if ((world || r.key.size() == 10) && useLocation && !r.facts.place.empty()) {
    // The place names the caller; a number without one leaves the caller-ID name, so a
    // call is never announced with no name.
    r.callerName = r.facts.place;
    r.namedBy = NamedBy::AreaCode;
  }
  r.reverseLookup = !world && r.key.size() == 10;
  return r;
}

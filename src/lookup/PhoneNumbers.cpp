#include "lookup/PhoneNumbers.h"

#include <phonenumbers/geocoding/phonenumber_offline_geocoder.h>
#include <phonenumbers/phonenumberutil.h>

#include <atomic>

namespace pn = i18n::phonenumbers;
using Util = pn::PhoneNumberUtil;

struct ParsedNumber {
  pn::PhoneNumber number;
};

struct PhoneNumbers::Geocoder {
  pn::PhoneNumberOfflineGeocoder geocoder;
  icu::Locale locale;
};

namespace {

std::atomic<bool> libraryLoaded{false};

// libphonenumber's metadata of every country, loaded on first use.
const Util& Library() {
  const Util* util = Util::GetInstance();
  libraryLoaded.store(true, std::memory_order_relaxed);
  return *util;
}

std::string_view TypeText(Util::PhoneNumberType type) {
  switch (type) {
    case Util::FIXED_LINE:
      return "fixed_line";
    case Util::MOBILE:
      return "mobile";
    case Util::FIXED_LINE_OR_MOBILE:
      return "fixed_line_or_mobile";
    case Util::TOLL_FREE:
      return "toll_free";
    case Util::PREMIUM_RATE:
      return "premium_rate";
    case Util::SHARED_COST:
      return "shared_cost";
    case Util::VOIP:
      return "voip";
    case Util::PERSONAL_NUMBER:
      return "personal_number";
    case Util::PAGER:
      return "pager";
    case Util::UAN:
      return "uan";
    case Util::VOICEMAIL:
      return "voicemail";
    case Util::UNKNOWN:
      break;
  }
  return "unknown";
}

// The word that stands for a number's kind where the kind, not a town, says where it goes.
std::string_view KindWord(std::string_view type) {
  if (type == "toll_free") return "toll-free";
  if (type == "premium_rate") return "premium rate";
  if (type == "shared_cost") return "shared cost";
  if (type == "voip") return "internet telephony";
  if (type == "personal_number") return "personal number";
  if (type == "pager") return "pager";
  if (type == "uan") return "company number";
  if (type == "voicemail") return "voicemail";
  if (type == "mobile") return "mobile";
  return {};
}

bool Geographic(std::string_view type) {
  return type == "fixed_line" || type == "fixed_line_or_mobile" || type == "mobile";
}

std::string Digits(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

// Only digits and the punctuation numbers are written with; letters, "*" and "#" mark
// codes and service texts that are not phone numbers.
bool NumberText(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '+' || c == ' ' || c == '-' || c == '.' || c == '(' ||
          c == ')' || c == '/'))
      return false;
  return true;
}

bool ParseValid(const Util& util, const std::string& text, const std::string& region,
                pn::PhoneNumber& out) {
  return util.Parse(text, region, &out) == Util::NO_PARSING_ERROR && util.IsValidNumber(out);
}

void AddSpelling(std::vector<std::string>& spellings, std::string s) {
  if (s.empty()) return;
  for (const std::string& have : spellings)
    if (have == s) return;
  spellings.push_back(std::move(s));
}

}  // namespace

PhoneNumbers::PhoneNumbers(std::string country, std::string language) {
  Configure(country, language);
}

PhoneNumbers::~PhoneNumbers() = default;

bool PhoneNumbers::Configure(std::string_view country, std::string_view language) {
  std::string code;
  for (char c : country) code += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  const std::string lang = language.empty() ? std::string("en") : std::string(language);
  if (lang != language_) geocoder_.reset();
  language_ = lang;
  // The two +1 homes most run under are known without loading the library.
  if (code == "US" || code == "CA") {
    country_ = code;
    homeCode_ = 1;
    return true;
  }
  const int calling = Library().GetCountryCodeForRegion(code);
  if (calling == 0) {
    country_ = "US";
    homeCode_ = 1;
    return false;
  }
  country_ = code;
  homeCode_ = calling;
  return true;
}

bool PhoneNumbers::LibraryLoaded() { return libraryLoaded.load(std::memory_order_relaxed); }

NumberReading PhoneNumbers::Read(std::string_view text) const {
  NumberReading r;
  if (!NumberText(text)) return r;
  const std::string digits = Digits(text);
  if (digits.size() < 3) return r;
  const Util& util = Library();
  pn::PhoneNumber n;
  const std::string whole(text);
  const bool plus = whole.find('+') != std::string::npos;
  bool valid = ParseValid(util, whole, country_, n);
  // A home number written without its trunk prefix ("442079460018" read in DE as 04420 ...)
  // is more likely one with its country code in front: devices send those bare.
  if (valid && !plus && digits.size() >= 10) {
    std::string trunk;
    util.GetNddPrefixForRegion(country_, true, &trunk);
    pn::PhoneNumber world;
    if (!trunk.empty() && !digits.starts_with(trunk) &&
        !digits.starts_with(std::to_string(homeCode_)) &&
        ParseValid(util, "+" + digits, "ZZ", world))
      n = world;
  }
  // "00" is the exit code of most of the world, also where the home country's is another.
  if (!valid && !plus && digits.starts_with("00"))
    valid = ParseValid(util, "+" + digits.substr(2), "ZZ", n);
  // A bare digit string that is no home number may be one with its country code in front.
  if (!valid && !plus && digits.size() >= 10 && digits.front() != '0')
    valid = ParseValid(util, "+" + digits, "ZZ", n);
  if (!valid) return r;

  r.valid = true;
  r.countryCode = n.country_code();
  util.Format(n, Util::E164, &r.e164);
  util.Format(n, Util::NATIONAL, &r.national);
  util.Format(n, Util::INTERNATIONAL, &r.international);
  util.GetRegionCodeForNumber(n, &r.country);
  r.type = std::string(TypeText(util.GetNumberType(n)));

  AddSpelling(r.spellings, r.e164);
  AddSpelling(r.spellings, "00" + r.e164.substr(1));
  std::string dialled;
  util.FormatOutOfCountryCallingNumber(n, country_, &dialled);
  AddSpelling(r.spellings, Digits(dialled));
  if (r.countryCode == homeCode_) AddSpelling(r.spellings, Digits(r.national));
  r.parsed = std::make_shared<const ParsedNumber>(ParsedNumber{n});
  return r;
}

std::string PhoneNumbers::Place(const NumberReading& reading) const {
  if (!reading.valid || !reading.parsed) return {};
  const pn::PhoneNumber& n = reading.parsed->number;
  if (!geocoder_) geocoder_.reset(new Geocoder{{}, icu::Locale(language_.c_str())});
  const bool home = reading.country == country_;
  // A home number that goes by its kind (toll-free, premium rate) has no town; the country's
  // name would say nothing at home.
  if (home && !Geographic(reading.type) && !KindWord(reading.type).empty())
    return std::string(KindWord(reading.type));
  std::string place = geocoder_->geocoder.GetDescriptionForValidNumber(n, geocoder_->locale);
  if (place.empty()) place = std::string(KindWord(reading.type));
  return place;
}

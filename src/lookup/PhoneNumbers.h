#pragma once
// PhoneNumbers: received numbers read as phone numbers of a home country or of the world,
// with Google's libphonenumber and its offline geocoder. Pure C++ (no Qt).
//
// Read() takes a number as a caller-ID line carries it (digits with or without "+", blanks,
// dashes, dots, parentheses) and reads it under the home country: national forms with the
// trunk prefix ("020 7946 0018" for GB), international forms with "+", "00" or the home
// country's own exit code ("011" in the US), and bare digit strings with the country code in
// front ("442079460018", ten digits or more, when they are no number of the home country).
// It gives a reading only for a number valid in its country's plan: text with letters, "*" or
// "#", short codes and service numbers ("999", "112", "116123") and numbers too short or
// long for their plan come back not valid.
//
// Place() gives the geocoder's place of a valid reading in the place language: the town for
// a fixed line ("London"), the country's name where it has nothing finer (most mobiles);
// for home numbers that have no place by their kind (toll-free, premium rate, ...) a word
// for the kind. The geocoder is made on the first call of Place(), and libphonenumber's
// metadata is loaded on the first Read() (for US and CA homes HomeIsNanp() does not need it),
// so a program that never reads a number keeps neither in memory.
//
// Read() may run on any thread (the library guards its own state); Place() and Configure()
// belong to the thread that owns the object.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct NumberReading {
  bool valid = false;
  int countryCode = 0;        // the calling code, 44
  std::string e164;           // "+442079460018"
  std::string country;        // ISO 3166 code of the number, "GB" ("001" for non-geographic)
  std::string national;       // "020 7946 0018"
  std::string international;  // "+44 20 7946 0018"
  std::string type;           // "fixed_line", "mobile", "toll_free", ... (NumberTypeText)
  // The spellings under which a phonebook may hold the same number, for the home country:
  // E.164, with "00", with the home country's exit code, and the national form's digits for a
  // number of the home country.
  std::vector<std::string> spellings;
  // The library's own form of the number, kept so that Place() need not read it again.
  std::shared_ptr<const struct ParsedNumber> parsed;
};

class PhoneNumbers {
 public:
  explicit PhoneNumbers(std::string country = "US", std::string language = "en");
  ~PhoneNumbers();
  PhoneNumbers(const PhoneNumbers&) = delete;
  PhoneNumbers& operator=(const PhoneNumbers&) = delete;

  // Sets the home country (ISO 3166 two-letter code, any case) and the language of places
  // (a locale name such as "en", "de", "fr_CH"). Returns false for a country libphonenumber
  // does not know; the home country is then "US".
  bool Configure(std::string_view country, std::string_view language);
  const std::string& Country() const { return country_; }
  const std::string& Language() const { return language_; }
  // The home country's calling code (44 for GB), and whether it is 1.
  int HomeCode() const { return homeCode_; }
  bool HomeIsNanp() const { return homeCode_ == 1; }

  NumberReading Read(std::string_view text) const;
  std::string Place(const NumberReading& reading) const;

  // Whether libphonenumber's metadata and the geocoder have been loaded (for tests and the
  // memory benchmark).
  static bool LibraryLoaded();
  bool GeocoderLoaded() const { return geocoder_ != nullptr; }

 private:
  struct Geocoder;
  std::string country_;
  std::string language_;
  int homeCode_ = 1;
  mutable std::unique_ptr<Geocoder> geocoder_;
};

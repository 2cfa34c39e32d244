// Numbers of many countries, as devices send them, read under a home country: display number,
// E.164, place and the phonebook spellings that name the caller. Numbers come from the ranges
// kept for drama and documentation where a country has one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lookup/AreaCodes.h"
#include "lookup/NameLookup.h"
#include "lookup/PhoneNumbers.h"

namespace {

const AreaCodeTable& AreaCodes() {
  static const AreaCodeTable table = [] {
    AreaCodeTable t;
    t.LoadAreaCodes();
    return t;
  }();
  return table;
}

LookupResult Name(const PhonebookEntries& entries, const std::string& home,
                  const std::string& number, const std::string& callerIdName = "") {
  PhoneNumbers numbers(home, "en");
  Settings settings;
  settings.Country = home;
  return LookupName(entries, AreaCodes(), settings, number, callerIdName, &numbers);
}

struct Row {
  const char* home;
  const char* received;
  const char* display;
  const char* e164;
  const char* place;
  const char* type;
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << r.home << " " << r.received;
}

class WorldNumberTest : public testing::TestWithParam<Row> {};

TEST_P(WorldNumberTest, DisplayE164AndPlace) {
  const Row& row = GetParam();
  const LookupResult r = Name(PhonebookEntries{}, row.home, row.received);
  EXPECT_EQ(r.display, row.display);
  EXPECT_EQ(r.facts.e164, row.e164);
  EXPECT_EQ(r.facts.place, row.place);
  EXPECT_EQ(r.facts.numberType, row.type);
  // The place names a caller without a caller-ID name; a number without one stays "Unknown".
  EXPECT_EQ(r.callerName, *row.place ? row.place : "Unknown");
  EXPECT_EQ(r.namedBy, *row.place ? NamedBy::AreaCode : NamedBy::CallerId);
}

INSTANTIATE_TEST_SUITE_P(
    Countries, WorldNumberTest,
    testing::Values(
        // Great Britain: London's drama range in every form, at home and from abroad.
        Row{"GB", "02079460018", "020 7946 0018", "+442079460018", "London", "fixed_line"},
        Row{"GB", "0207 946 0018", "020 7946 0018", "+442079460018", "London", "fixed_line"},
        Row{"GB", "+442079460018", "020 7946 0018", "+442079460018", "London", "fixed_line"},
        Row{"GB", "00442079460018", "020 7946 0018", "+442079460018", "London", "fixed_line"},
        Row{"GB", "442079460018", "020 7946 0018", "+442079460018", "London", "fixed_line"},
        Row{"DE", "442079460018", "+44 20 7946 0018", "+442079460018", "London", "fixed_line"},
        Row{"US", "011442079460018", "+44 20 7946 0018", "+442079460018", "London", "fixed_line"},
        Row{"US", "+44 20 7946 0018", "+44 20 7946 0018", "+442079460018", "London", "fixed_line"},
        Row{"CA", "00442079460018", "+44 20 7946 0018", "+442079460018", "London", "fixed_line"},
        Row{"GB", "07400123456", "07400 123456", "+447400123456", "United Kingdom", "mobile"},
        Row{"GB", "08081570000", "0808 157 0000", "+448081570000", "toll-free", "toll_free"},
        Row{"GB", "09098790000", "0909 879 0000", "+449098790000", "premium rate", "premium_rate"},
        // Germany.
        Row{"DE", "0301234567", "030 1234567", "+49301234567", "Berlin", "fixed_line"},
        Row{"DE", "+49301234567", "030 1234567", "+49301234567", "Berlin", "fixed_line"},
        Row{"GB", "0049301234567", "+49 30 1234567", "+49301234567", "Berlin", "fixed_line"},
        Row{"DE", "08001234567", "0800 1234567", "+498001234567", "toll-free", "toll_free"},
        // France (the range kept for fiction has no finer place than the country).
        Row{"FR", "0199001234", "01 99 00 12 34", "+33199001234", "France", "fixed_line"},
        Row{"GB", "+33199001234", "+33 1 99 00 12 34", "+33199001234", "France", "fixed_line"},
        Row{"FR", "0612345678", "06 12 34 56 78", "+33612345678", "France", "mobile"},
        // The Netherlands.
        Row{"NL", "0201234567", "020 123 4567", "+31201234567", "Amsterdam", "fixed_line"},
        Row{"GB", "31201234567", "+31 20 123 4567", "+31201234567", "Amsterdam", "fixed_line"},
        // Italy: the leading 0 belongs to the number, also from abroad.
        Row{"IT", "0612345678", "06 1234 5678", "+390612345678", "Rome", "fixed_line"},
        Row{"DE", "00390612345678", "+39 06 1234 5678", "+390612345678", "Rome", "fixed_line"},
        // Spain.
        Row{"ES", "911234567", "911 23 45 67", "+34911234567", "Madrid", "fixed_line"},
        Row{"FR", "+34911234567", "+34 911 23 45 67", "+34911234567", "Madrid", "fixed_line"},
        // Australia: the numbers kept for fiction.
        Row{"AU", "0255501234", "(02) 5550 1234", "+61255501234", "Australia", "fixed_line"},
        Row{"AU", "0491570156", "0491 570 156", "+61491570156", "Australia", "mobile"},
        Row{"AU", "1800160401", "1800 160 401", "+611800160401", "toll-free", "toll_free"},
        Row{"GB", "0061298765432", "+61 2 9876 5432", "+61298765432", "Sydney", "fixed_line"},
        // India.
        Row{"IN", "01123456789", "011 2345 6789", "+911123456789", "New Delhi", "fixed_line"},
        Row{"US", "+911123456789", "+91 11 2345 6789", "+911123456789", "New Delhi", "fixed_line"},
        // Brazil.
        Row{"BR", "1123456789", "(11) 2345-6789", "+551123456789", "S\xC3\xA3o Paulo",
            "fixed_line"},
        Row{"GB", "+551123456789", "+55 11 2345-6789", "+551123456789", "S\xC3\xA3o Paulo",
            "fixed_line"},
        // Japan.
        Row{"JP", "0312345678", "03-1234-5678", "+81312345678", "Tokyo", "fixed_line"},
        Row{"GB", "81312345678", "+81 3-1234-5678", "+81312345678", "Tokyo", "fixed_line"},
        // +1 numbers under other homes: libphonenumber's place.
        Row{"GB", "+12015550123", "+1 201-555-0123", "+12015550123", "New Jersey",
            "fixed_line_or_mobile"},
        Row{"DE", "0014165550123", "+1 416-555-0123", "+14165550123", "Ontario",
            "fixed_line_or_mobile"},
        // Special numbers stay as they came, under any home.
        Row{"GB", "999", "999", "", "", ""}, Row{"GB", "112", "112", "", "", ""},
        Row{"DE", "116123", "116123", "", "", ""}, Row{"GB", "P", "P", "", "", ""},
        Row{"GB", "O", "O", "", "", ""}, Row{"FR", "3615ULLA", "3615ULLA", "", "", ""},
        // The British mobile range kept for drama is no valid number.
        Row{"GB", "07700900123", "07700900123", "", "", ""},
        Row{"GB", "44123", "44123", "", "", ""}),
    [](const testing::TestParamInfo<Row>& info) {
      std::string name = std::string(info.param.home) + "_";
      for (const char* p = info.param.received; *p; ++p)
        name += (*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'Z') ? *p : *p == '+' ? 'P' : '_';
      return name;
    });

// Under a +1 home the +1 plan is named as without libphonenumber (the area-code table, the
// +1 formats); the reading only adds E.164, the country and the kind.
TEST(WorldNumbers, PlusOneHomeKeepsTheAreaCodeTableAndFormats) {
  struct Case {
    const char* home;
    const char* received;
    const char* e164;
    const char* country;
  };
  for (const Case& c : {Case{"US", "2125550101", "+12125550101", "US"},
                        Case{"CA", "(212) 555-0101", "+12125550101", "US"},
                        Case{"US", "4165550123", "+14165550123", "CA"},
                        Case{"US", "1201 555 1234", "+12015551234", "US"},
                        Case{"US", "555-1234", "", ""}, Case{"US", "911", "", ""}}) {
    SCOPED_TRACE(std::string(c.home) + " " + c.received);
    Settings settings;
    const LookupResult plain =
        LookupName(PhonebookEntries{}, AreaCodes(), settings, c.received, "JOHN DOE");
    const LookupResult read = Name(PhonebookEntries{}, c.home, c.received, "JOHN DOE");
    EXPECT_EQ(read.Answer(), plain.Answer());
    EXPECT_EQ(read.namedBy, plain.namedBy);
    EXPECT_EQ(read.reverseLookup, plain.reverseLookup);
    EXPECT_EQ(read.contactNumber, plain.display);
    EXPECT_EQ(read.facts.e164, c.e164);
    EXPECT_EQ(read.facts.country, c.country);
  }
  EXPECT_EQ(Name(PhonebookEntries{}, "US", "2125550101").facts.place, "New York: New York City");
}

PhonebookEntries OneEntry(const std::string& number) {
  PhonebookEntries entries;
  Phonebook e;
  e.SetPhoneNumber(number);
  e.SetName("Sherlock");
  entries.Add(e);
  return entries;
}

// A phonebook entry written in any usual form names a call received in any other.
TEST(WorldNumbers, PhonebookMatchesAcrossForms) {
  struct Case {
    const char* home;
    std::vector<const char*> written;
    std::vector<const char*> received;
  };
  const std::vector<Case> cases = {
      {"GB",
       {"+44 20 7946 0018", "0044 20 7946 0018", "020 7946 0018", "442079460018",
        "+44.20.7946.0018", "(020) 7946-0018"},
       {"02079460018", "+442079460018", "00442079460018", "442079460018", "0207 946 0018"}},
      {"DE",
       {"+49 30 1234567", "030 1234567", "0049 30 1234567", "030/1234567"},
       {"0301234567", "+49301234567", "0049301234567", "49301234567"}},
      {"US",
       {"+44 20 7946 0018", "011 44 20 7946 0018", "0044 20 7946 0018"},
       {"011442079460018", "+442079460018", "00442079460018"}},
      {"IT", {"+39 06 1234 5678", "06 1234 5678"}, {"0612345678", "+390612345678"}},
      {"JP", {"+81 3-1234-5678", "03-1234-5678"}, {"0312345678", "0081312345678"}},
  };
  for (const Case& c : cases) {
    for (const char* written : c.written) {
      const PhonebookEntries entries = OneEntry(written);
      for (const char* received : c.received) {
        SCOPED_TRACE(std::string(c.home) + ": " + written + " <- " + received);
        const LookupResult r = Name(entries, c.home, received, "CALLER");
        EXPECT_TRUE(r.known);
        EXPECT_EQ(r.callerName, "Sherlock");
        EXPECT_EQ(r.namedBy, NamedBy::Phonebook);
        EXPECT_TRUE(r.facts.place.empty());
      }
    }
  }
  // A neighbouring number, or the same digits in another country, is someone else.
  EXPECT_FALSE(Name(OneEntry("+44 20 7946 0019"), "GB", "02079460018").known);
  EXPECT_FALSE(Name(OneEntry("030 1234567"), "GB", "+49301234568").known);
  EXPECT_FALSE(Name(OneEntry("020 7946 0018"), "DE", "+442079460018").known);
}

// An unknown caller's contact is written with the number in international form, and no
// reverse lookup (a +1 service) is asked about a number of another plan.
TEST(WorldNumbers, NewContactsTakeTheInternationalForm) {
  const LookupResult r = Name(PhonebookEntries{}, "GB", "02079460018", "HOLMES");
  EXPECT_EQ(r.contactName, "HOLMES");
  EXPECT_EQ(r.contactNumber, "+44 20 7946 0018");
  EXPECT_FALSE(r.reverseLookup);
  EXPECT_EQ(r.Answer(), "020 7946 0018 : London");
}

TEST(WorldNumbers, AreaCodeNamesOffKeepsTheCallerIdNameAndThePlaceStaysInTheFacts) {
  PhoneNumbers numbers("GB", "en");
  Settings settings;
  settings.AreaCodeNames = false;
  const LookupResult named =
      LookupName({}, AreaCodes(), settings, "02079460018", "HOLMES", &numbers);
  EXPECT_EQ(named.Answer(), "020 7946 0018 : HOLMES");
  EXPECT_EQ(named.facts.place, "London");
  EXPECT_EQ(LookupName({}, AreaCodes(), settings, "02079460018", "", &numbers).Answer(),
            "020 7946 0018 : London");
}

TEST(WorldNumbers, CountryAndLanguageSettings) {
  PhoneNumbers numbers;
  EXPECT_EQ(numbers.Country(), "US");
  EXPECT_TRUE(numbers.HomeIsNanp());
  EXPECT_TRUE(numbers.Configure("gb", "de"));
  EXPECT_EQ(numbers.Country(), "GB");
  EXPECT_EQ(numbers.HomeCode(), 44);
  EXPECT_EQ(numbers.Place(numbers.Read("+4930123456")), "Berlin");
  EXPECT_EQ(numbers.Place(numbers.Read("+33612345678")), "Frankreich");
  // "UK" is no ISO 3166 code: the home falls back to the United States.
  EXPECT_FALSE(numbers.Configure("UK", "en"));
  EXPECT_EQ(numbers.Country(), "US");
  EXPECT_TRUE(numbers.HomeIsNanp());
  EXPECT_FALSE(numbers.Configure("", "en"));
}

}  // namespace

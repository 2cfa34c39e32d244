#pragma once
// CallSearch: what a search text of the recent-calls views (the desktop window, the web
// page, /api/calls) finds, in one place for the stored rows and the calls still in memory.
//
// A call matches a search when either
//  - the search, case-folded, occurs in the case-folded name, caller-ID name or first
//    name, or in a number that holds more than digits and the signs - . ( ) + / (a word
//    such as PRIVATE). Folding is Unicode's, in every script ("émilie" finds "Émilie");
//    texts that are not valid UTF-8 are read as Latin-1; or
//  - the search is written like a phone number (digits and those signs only) and its
//    digits occur in the digits of the number, the number as received or the display
//    number: "6175550188", "617-555-0188", "555 0188" and "(617) 555" all find a call
//    received as 6175550188 and shown as "(617) 555-0188".
// An empty search matches every call.
//
// Both are a search for plain bytes in the call's SearchKey, which the history stores
// beside the call.
#include <string>
#include <string_view>

#include "common/CompletedCall.h"

// text as UTF-8, compatibility-normalised and case-folded.
std::string FoldedText(std::string_view text);
// The folded name, caller-ID name and first name, the folded numbers that are not written
// with digits and signs alone, one per line, then the digits of the numbers, each
// different run once, separated by blanks so that no match runs from one into the next.
std::string SearchKey(const CompletedCall& call);
// What a search looks for in a SearchKey: the folded search, and the digits of a search
// written like a phone number (empty for any other search, or when they are the folded
// search itself).
struct SearchTerms {
  std::string folded;
  std::string digits;
};
SearchTerms SearchTermsOf(std::string_view search);

bool CallMatchesSearch(const CompletedCall& call, std::string_view search);

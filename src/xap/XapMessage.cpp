/*
 * Builds outgoing xAP text and parses incoming xAP text into header fields and named sections of
 * items. For building, AddHeader writes the header block, AddSection closes any open section
 * before starting the next, AddItem appends name=value lines, and ToXap adds the final brace. For
 * parsing, FromXap strips leading blanks and each CR before LF into raw_. ParseLines then records
 * sections and items as offset spans into raw_, which GetItem, msgSection and msgCollection read
 * from. A repeated section or item name stops parsing with a log call, and whatever was recorded
 * before stays.
 */
#include "xap/XapMessage.h"

#include <unordered_set>

#include "common/TextHelpers.h"
#include "xap/XapLeadingBlanks.h"

namespace {

constexpr std::string_view kUnknown = "Unknown";
constexpr const char* kFromXap = "From XAP";

// Sections and their items are few; a plain scan beats hashing until a section grows past this.
constexpr std::size_t kLinearLimit = 16;

// Hashes the lowercase of each byte, so names that are equal without regard to ASCII case hash
// alike, as NoCaseEqual requires.
struct NoCaseHash {
  std::size_t operator()(std::string_view s) const {
    std::uint64_t h = 14695981039346656037ull;
    for (char c : s) {
      h ^= static_cast<unsigned char>(AsciiLower(c));
      h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
  }
};

struct NoCaseEqual {
  bool operator()(std::string_view a, std::string_view b) const { return EqualsNoCase(a, b); }
};

using NameSet = std::unordered_set<std::string_view, NoCaseHash, NoCaseEqual>;

}  // namespace

// The sink receives only the source name and an empty text; any exception it throws is swallowed.
void XapMessage::Log(const char* source) const {
  if (!logSink_) return;
  try {
    logSink_(source, std::string());
  } catch (...) {
    // A failing log must not turn into a failure of the message.
  }
}

int XapMessage::AddHeader() {
  try {
    // The v=12 and hop=1 values are fixed. The uid, class and source values come from fields set
    // earlier, and target is written only when it is non-empty.
    text_.Add("xap-header\n{\nv=12\nhop=1\nuid=");
    text_.Add(msgUID_);
    text_.Add("\nclass=");
    text_.Add(msgClass_);
    text_.Add("\nsource=");
    text_.Add(msgSource_);
    text_.Add("\n");
    if (!msgTarget_.empty()) {
      text_.Add("target=");
      text_.Add(msgTarget_);
      text_.Add("\n");
    }
    text_.Add("}\n");
    // This block closes its own brace, so the next AddSection must not write another one.
    sectionOpen_ = false;
  } catch (...) {
    Log("Message AddHeader");
  }
  return 0;
}

int XapMessage::AddSection(std::string_view sSection) {
  // Closes the previous section's block; the last section is closed by ToXap.
  if (sectionOpen_) text_.Add("}\n");
  text_.Add(sSection);
  text_.Add("\n{\n");
  sectionOpen_ = true;
  return 0;
}

// Each item is appended to whichever section AddSection opened last.
int XapMessage::AddItem(std::string_view /*sSection*/, std::string_view sItem,
                        std::string_view sValue) {
  text_.Add(sItem);
  text_.Add("=");
  text_.Add(sValue);
  text_.Add("\n");
  return 0;
}

// The final brace goes onto a copy and not into text_, so repeated calls give the same text.
std::string XapMessage::ToXap() const { return text_.Value() + "}\n"; }

// Clears only the built text; parsed fields and sections stay.
int XapMessage::Init(std::string_view /*sMessage*/) {
  text_.Reset();
  return 0;
}

int XapMessage::FromXap(std::string_view sRawMessage) {
  try {
    // An empty message changes nothing and returns 0.
    if (sRawMessage.empty()) return 0;
    // Windows senders end lines with CR LF; some senders start with blank lines.
    sRawMessage.remove_prefix(LeadingBlanks(sRawMessage));
    raw_.clear();
    raw_.reserve(sRawMessage.size());
    // Only a CR directly before an LF is dropped, so "a\r\nb" becomes "a\nb" and a lone CR stays.
    // raw_ owns the text that every span points into.
    for (std::size_t i = 0; i < sRawMessage.size(); ++i) {
      if (sRawMessage[i] == '\r' && i + 1 < sRawMessage.size() && sRawMessage[i + 1] == '\n')
        continue;
      raw_.push_back(sRawMessage[i]);
    }
    ParseLines();
  } catch (...) {
    Log(kFromXap);
  }
  return 0;
}

void XapMessage::ParseLines() {
  const std::string_view text(raw_);
  const std::size_t n = text.size();
  auto lineEnd = [&](std::size_t from) {
    const std::size_t e = text.find('\n', from);
    return e == std::string_view::npos ? n : e;
  };

  std::size_t pos = 0;
  std::size_t end = lineEnd(0);
  // When the first line does not contain "xap-header" (case ignored), nothing is recorded; a
  // message beginning "xap-hbeat" is one such case.
  if (!ContainsNoCase(text.substr(0, end), "xap-header")) return;

  // The first two lines are taken to be "xap-header" and "{".
  for (int skip = 0; skip < 2; ++skip) {
    // A message of only one or two lines has no header items to read.
    if (end == n) return;
    pos = end + 1;
    end = lineEnd(pos);
  }

  sections_.reserve(4);
  items_.reserve(16);
  // The sets are filled only once a count reaches kLinearLimit; below that, plain scans are used.
  NameSet bigSections;
  NameSet bigItems;

  // Invariant: [pos, end) is the current line; it is the last line when end == n.
  for (;;) {
    const std::string_view line = text.substr(pos, end - pos);
    const bool last = end == n;

    // A "}" closes the header block too, so the first one starts the first section; sections_ is
    // still empty then, so nothing is marked closed.
    if (line == "}") {
      if (!sections_.empty()) sections_.back().closed = true;
      // The closing brace of a block opens the next section, whose name is the next line.
      if (last) {
        Log(kFromXap);
        return;
      }
      pos = end + 1;
      end = lineEnd(pos);
      // The name is kept as an offset and length into raw_.
      const Span name{pos, end - pos};
      const std::string_view nameText = text.substr(pos, end - pos);

      bool repeated = false;
      if (sections_.size() < kLinearLimit) {
        for (const Section& s : sections_) {
          if (EqualsNoCase(View(s.name), nameText)) {
            repeated = true;
            break;
          }
        }
      } else {
        // At exactly 16 sections the set is filled once with the existing names; each later name
        // is only inserted.
        if (sections_.size() == kLinearLimit) {
          bigSections.clear();
          for (const Section& s : sections_) bigSections.insert(View(s.name));
        }
        // insert reports false in second when the name is already present, which means it is
        // repeated.
        repeated = !bigSections.insert(nameText).second;
      }
      if (repeated) {
        Log(kFromXap);
        return;
      }
      // A new section's items start at the current end of items_; items are appended in order, so
      // each section's items lie together.
      sections_.push_back(Section{name, items_.size(), 0, false});

      // When the name line was the last line, the section is recorded with no items.
      if (end == n) return;
      pos = end + 1;
      end = lineEnd(pos);
      continue;
    }

    const std::size_t eq = line.find('=');
    if (eq != std::string_view::npos) {
      const std::string_view name = TrimSpaces(line.substr(0, eq));
      // Before any section, name=value lines set the header fields and other names are ignored; a
      // later line overwrites an earlier one.
      if (sections_.empty()) {
        const std::string_view value = TrimSpaces(line.substr(eq + 1));
        if (EqualsNoCase(name, "uid")) {
          msgUID_.assign(value);
        } else if (EqualsNoCase(name, "class")) {
          msgClass_.assign(value);
        } else if (EqualsNoCase(name, "source")) {
          msgSource_.assign(value);
        } else if (EqualsNoCase(name, "target")) {
          msgTarget_.assign(value);
        }
      } else {
        Section& sec = sections_.back();
        bool repeated = false;
        if (sec.itemCount < kLinearLimit) {
          for (std::size_t i = sec.firstItem; i < sec.firstItem + sec.itemCount; ++i) {
            if (EqualsNoCase(View(items_[i].name), name)) {
              repeated = true;
              break;
            }
          }
        } else {
          // bigItems is cleared and refilled whenever any section reaches 16 items, because each
          // section starts its own count.
          if (sec.itemCount == kLinearLimit) {
            bigItems.clear();
            for (std::size_t i = sec.firstItem; i < sec.firstItem + sec.itemCount; ++i) {
              bigItems.insert(View(items_[i].name));
            }
          }
          repeated = !bigItems.insert(name).second;
        }
        if (repeated) {
          Log(kFromXap);
          return;
        }
        // name is a view into text, so its offset in raw_ is the pointer difference. The item
        // keeps this name span and the whole untrimmed line.
        const std::size_t namePos = static_cast<std::size_t>(name.data() - text.data());
        items_.push_back(Item{Span{namePos, name.size()}, Span{pos, end - pos}});
        ++sec.itemCount;
      }
    }

    // Lines without "=", other than "}", are skipped.
    if (last) return;
    pos = end + 1;
    end = lineEnd(pos);
  }
}

bool XapMessage::SectionClosed(std::string_view sSection) const {
  const Section* sec = FindSection(sSection);
  return sec && sec->closed;
}

const XapMessage::Section* XapMessage::FindSection(std::string_view name) const {
  for (const Section& s : sections_) {
    if (EqualsNoCase(View(s.name), name)) return &s;
  }
  return nullptr;
}

// A missing section or item gives "Unknown", and an exception gives an empty string. The value is
// everything after the first "=", untrimmed: "tel = 123" gives " 123".
std::string XapMessage::GetItem(std::string_view sSection, std::string_view sItem) const {
  try {
    const Section* sec = FindSection(sSection);
    if (sec == nullptr) return std::string(kUnknown);
    for (std::size_t i = sec->firstItem; i < sec->firstItem + sec->itemCount; ++i) {
      if (!EqualsNoCase(View(items_[i].name), sItem)) continue;
      const std::string_view line = View(items_[i].line);
      // Stored lines always hold an "=".
      return std::string(line.substr(line.find('=') + 1));
    }
    return std::string(kUnknown);
  } catch (...) {
    Log("GetItem");
    return std::string();
  }
}

bool XapMessage::CompareClass(std::string_view sClass) const {
  return EqualsNoCase(sClass, msgClass_);
}

// Compares dot-separated parts without regard to case; "*" matches any one part, and ">" matches
// that part and everything after it. Examples: "a.*.c" and "A.b.C" give true, "a.>" and "a.b.c"
// give true, and "a.b" and "a.b.c" give false.
bool XapMessage::CompareAddress(std::string_view sItem1, std::string_view sItem2) const {
  if (sItem1.empty() || sItem2.empty()) return false;
  std::size_t p1 = 0;
  std::size_t p2 = 0;
  for (;;) {
    const std::size_t e1 = sItem1.find('.', p1);
    const std::size_t e2 = sItem2.find('.', p2);
    const std::string_view part1 =
        sItem1.substr(p1, e1 == std::string_view::npos ? std::string_view::npos : e1 - p1);
    const std::string_view part2 =
        sItem2.substr(p2, e2 == std::string_view::npos ? std::string_view::npos : e2 - p2);
    if (part1 == ">" || part2 == ">") return true;
    if (part1 != "*" && part2 != "*" && !EqualsNoCase(part1, part2)) return false;
    const bool end1 = e1 == std::string_view::npos;
    const bool end2 = e2 == std::string_view::npos;
    // Every part of the shorter address matched: equal only when both end together.
    if (end1 || end2) return end1 && end2;
    p1 = e1 + 1;
    p2 = e2 + 1;
  }
}

// With no sections the result holds one empty name instead of nothing; the names are lowercased.
std::vector<std::string> XapMessage::msgSection() const {
  std::vector<std::string> names;
  if (sections_.empty()) {
    names.emplace_back();
    return names;
  }
  names.reserve(sections_.size());
  for (const Section& s : sections_) names.push_back(LowerAscii(View(s.name)));
  return names;
}

// An out-of-range index gives nullopt. Each pair holds the lowercased name and the whole original
// "name=value" line.
std::optional<XapMessage::ItemCollection> XapMessage::msgCollection(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= sections_.size()) return std::nullopt;
  const Section& sec = sections_[static_cast<std::size_t>(index)];
  ItemCollection items;
  items.reserve(sec.itemCount);
  for (std::size_t i = sec.firstItem; i < sec.firstItem + sec.itemCount; ++i) {
    items.emplace_back(LowerAscii(View(items_[i].name)), std::string(View(items_[i].line)));
  }
  return items;
}

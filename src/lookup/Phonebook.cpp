/*
 * Keeps phonebook entries packed as bytes in large blocks, with two open-addressed hash tables for
 * lookup by number. Store writes an entry as seven varint lengths followed by its field bytes, and
 * returns a 32-bit id that holds a block index and an offset. records_ maps each entry index to
 * its id, and the slot tables hold index+1 rather than ids, so moving records never touches them.
 * Replace rewrites a record and counts the old bytes as dead, and Compact repacks every record
 * once dead bytes outweigh live ones. Every lookup decodes a fresh Phonebook from the bytes.
 */
#include "lookup/Phonebook.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "lookup/NumberFormat.h"

std::string Phonebook::Key() const { return NumberKey(PhoneNumber_); }

// Reads each '&' as "and", so "Tom & Ann" gives "Tom and Ann"; a name without '&' is returned as
// stored.
std::string Phonebook::Name() const {
  if (Name_.find('&') == std::string::npos) return Name_;
  std::string out;
  out.reserve(Name_.size() + 8);
  for (char c : Name_) {
    if (c == '&') {
      out += "and";
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

constexpr int kFields = 7;  // number, first, last, name, location, wav, icon
// Ids keep 18 bits for the offset, so 32-18 = 14 bits remain for the block index, allowing 16384
// blocks. Records over 64 KiB get their own block at offset 0, so the offset still fits.
constexpr std::size_t kBlockBytes = 256 * 1024;
constexpr std::size_t kOwnBlockBytes = kBlockBytes / 4;  // larger records get a block of their own
constexpr int kOffsetBits = 18;                          // an offset inside a block
static_assert(kBlockBytes == std::size_t{1} << kOffsetBits);
constexpr std::size_t kMaxBlocks = std::size_t{1} << (32 - kOffsetBits);

constexpr int kNameField = 3;

// Gives "first last", or just the one that is not empty; Store and ToEntry must build it the same
// way, or joined names would decode differently.
std::string JoinedName(std::string_view first, std::string_view last) {
  if (first.empty()) return std::string(last);
  if (last.empty()) return std::string(first);
  std::string out;
  out.reserve(first.size() + 1 + last.size());
  out.append(first).append(" ").append(last);
  return out;
}

// The bytes NumberKey keeps.
bool KeyChar(char c) { return c != '-' && c != '(' && c != ')' && c != ' '; }

// Add folds in each byte by xor then multiply. Value mixes the high bits into the low ones,
// because slot indices keep only the low bits (hash & mask).
struct Hasher {
  std::uint64_t h = 1469598103934665603ull;
  void Add(char c) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  std::uint64_t Value() const {
    std::uint64_t v = h ^ (h >> 32);
    v *= 0x9E3779B97F4A7C15ull;
    return v ^ (v >> 29);
  }
};

std::uint64_t RawHash(std::string_view key) {
  Hasher h;
  for (char c : key) h.Add(c);
  return h.Value();
}

// The hash of NumberKey(number), without building it.
std::uint64_t KeyHash(std::string_view number) {
  Hasher h;
  for (char c : number) {
    if (KeyChar(c)) h.Add(c);
  }
  return h.Value();
}

// Compares the key form of number with key without allocating. For example, "(555) 123-4567"
// matches "5551234567".
bool KeyEquals(std::string_view number, std::string_view key) {
  std::size_t k = 0;
  for (char c : number) {
    if (!KeyChar(c)) continue;
    if (k == key.size() || key[k] != c) return false;
    ++k;
  }
  return k == key.size();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Visits the digits of NationalNumber(text), without building it; false when there are none.
template <class Visit>
bool ForNationalDigits(std::string_view text, Visit visit) {
  std::size_t digits = 0;
  char first = 0;
  for (char c : text) {
    if (!IsDigit(c)) continue;
    if (digits == 0) first = c;
    ++digits;
  }
  // The first pass only counts digits: eleven digits led by '1' lose that '1', so "1-555-123-4567"
  // visits 5551234567.
  bool skip = digits == 11 && first == '1';
  if (digits == 0) return false;
  for (char c : text) {
    if (!IsDigit(c)) continue;
    if (skip) {
      skip = false;
      continue;
    }
    visit(c);
  }
  return true;
}

std::uint64_t NationalHash(std::string_view text) {
  Hasher h;
  ForNationalDigits(text, [&](char c) { h.Add(c); });
  return h.Value();
}

bool NationalEquals(std::string_view number, std::string_view national) {
  std::size_t k = 0;
  bool same = true;
  // A mismatch only clears same, since the visit cannot stop early; k still counts every digit, so
  // a longer or shorter number fails the final length test.
  const bool any = ForNationalDigits(number, [&](char c) {
    if (k >= national.size() || national[k] != c) same = false;
    ++k;
  });
  return any && same && k == national.size();
}

// Seven bits per byte: 127 takes 1 byte and 300 takes 2. Store sizes a record with this before
// writing it.
std::size_t VarintSize(std::size_t n) {
  std::size_t size = 1;
  while (n >= 0x80) {
    n >>= 7;
    ++size;
  }
  return size;
}

// Low seven bits come first, with the high bit marking that more bytes follow, so 300 is written
// as 0xAC 0x02.
char* PutVarint(char* out, std::size_t n) {
  while (n >= 0x80) {
    *out++ = static_cast<char>((n & 0x7F) | 0x80);
    n >>= 7;
  }
  *out++ = static_cast<char>(n);
  return out;
}

// Has no end check; it reads only headers that PutVarint wrote.
const char* GetVarint(const char* in, std::size_t& n) {
  n = 0;
  int shift = 0;
  for (;;) {
    const auto b = static_cast<unsigned char>(*in++);
    n |= static_cast<std::size_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return in;
    shift += 7;
  }
}

// The fields of one packed record and its size in bytes. The name is stored as a
// length one more than its size, or as 0 when it is first and last name joined by a
// blank (as a contact's is), so that such a name takes no room.
struct Record {
  // Views into block memory, valid only while that block is alive and not repacked.
  std::string_view field[kFields];
  bool joinedName = false;
  std::size_t bytes = 0;
};

Record Unpack(const char* at) {
  Record r;
  std::size_t length[kFields];
  const char* p = at;
  for (std::size_t& n : length) p = GetVarint(p, n);
  // A stored 1 means an empty name that is not joined, and a stored 0 means a joined one.
  r.joinedName = length[kNameField] == 0;
  length[kNameField] = r.joinedName ? 0 : length[kNameField] - 1;
  for (int i = 0; i < kFields; ++i) {
    r.field[i] = std::string_view(p, length[i]);
    p += length[i];
  }
  // The header plus the field bytes; Replace uses this to know how much it frees.
  r.bytes = static_cast<std::size_t>(p - at);
  return r;
}

// Decodes the whole record to get at field 0.
std::string_view Number(const char* at) { return Unpack(at).field[0]; }

std::array<std::string_view, kFields> Fields(const Phonebook& e) {
  return {e.PhoneNumber(), e.FirstName(), e.LastName(), e.RawName(),
          e.Location(),    e.Wav(),       e.Icon()};
}

Phonebook ToEntry(const char* at) {
  const Record r = Unpack(at);
  Phonebook e;
  e.SetPhoneNumber(std::string(r.field[0]));
  e.SetFirstName(std::string(r.field[1]));
  e.SetLastName(std::string(r.field[2]));
  e.SetName(r.joinedName ? JoinedName(r.field[1], r.field[2]) : std::string(r.field[3]));
  e.SetLocation(std::string(r.field[4]));
  e.SetWav(std::string(r.field[5]));
  e.SetIcon(std::string(r.field[6]));
  return e;
}

}  // namespace

PhonebookEntries::PhonebookEntries(const PhonebookEntries& other) { *this = other; }

// Repacks each live record into fresh blocks, leaving dead bytes behind, then copies the slot
// tables unchanged because they hold indices. All of this is built in copy and moved in at the
// end.
PhonebookEntries& PhonebookEntries::operator=(const PhonebookEntries& other) {
  if (this == &other) return *this;
  PhonebookEntries copy;
  copy.records_.reserve(other.records_.size());
  for (std::uint32_t id : other.records_)
    copy.records_.push_back(copy.Store(ToEntry(other.RecordAt(id))));
  copy.keySlots_ = other.keySlots_;
  copy.nationalSlots_ = other.nationalSlots_;
  copy.nationalCount_ = other.nationalCount_;
  *this = std::move(copy);
  return *this;
}

const char* PhonebookEntries::RecordIn(const std::vector<Block>& blocks, std::uint32_t id) {
  // For example, id 0x40010 is block 1, offset 0x10.
  return blocks[id >> kOffsetBits].bytes.get() + (id & ((1u << kOffsetBits) - 1));
}

std::uint32_t PhonebookEntries::Store(const Phonebook& entry) {
  auto fields = Fields(entry);
  // "Ann", "Lee", "Ann Lee" stores a name length of 0 and no name bytes.
  const bool joined = !fields[kNameField].empty() && (!fields[1].empty() || !fields[2].empty()) &&
                      fields[kNameField] == JoinedName(fields[1], fields[2]);
  if (joined) fields[kNameField] = std::string_view();
  std::size_t length[kFields];
  for (int i = 0; i < kFields; ++i) length[i] = fields[i].size();
  length[kNameField] = joined ? 0 : length[kNameField] + 1;
  std::size_t bytes = 0;
  for (int i = 0; i < kFields; ++i) bytes += VarintSize(length[i]) + fields[i].size();

  // An own block is sized exactly and leaves filling_ alone, so smaller records keep filling the
  // shared block. When that block lacks room, its tail is left unused and a new block is started.
  const bool own = bytes > kOwnBlockBytes;
  if (own || filling_ == kNoBlock || blocks_[filling_].size - blocks_[filling_].used < bytes) {
    if (blocks_.size() >= kMaxBlocks) throw std::length_error("phonebook full");
    const std::size_t size = own ? bytes : kBlockBytes;
    blocks_.push_back({std::make_unique<char[]>(size), size, 0});
    if (!own) filling_ = blocks_.size() - 1;
  }
  const std::size_t blockIndex = own ? blocks_.size() - 1 : filling_;
  Block& block = blocks_[blockIndex];
  char* at = block.bytes.get() + block.used;
  const auto id = static_cast<std::uint32_t>((blockIndex << kOffsetBits) | block.used);
  block.used += bytes;
  char* out = at;
  for (std::size_t n : length) out = PutVarint(out, n);
  for (std::string_view f : fields) {
    if (!f.empty()) std::memcpy(out, f.data(), f.size());
    out += f.size();
  }
  liveBytes_ += bytes;
  return id;
}

void PhonebookEntries::Insert(std::vector<std::uint32_t>& slots, std::uint32_t index,
                              std::uint64_t hash) {
  // Slot counts are powers of two (16, then doubling), so mask wraps the probe. The table must
  // have an empty slot, which the callers' growth at 3/4 load ensures.
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    if (slots[i] == 0) {
      slots[i] = index + 1;
      return;
    }
  }
}

void PhonebookEntries::Grow(std::vector<std::uint32_t>& slots, bool national) {
  // Rehashes from each record's stored number, since slots keep no hashes.
  std::vector<std::uint32_t> old = std::move(slots);
  slots.assign(std::max<std::size_t>(16, old.size() * 2), 0);
  for (std::uint32_t s : old) {
    if (s == 0) continue;
    const std::string_view number = Number(RecordAt(records_[s - 1]));
    Insert(slots, s - 1, national ? NationalHash(number) : KeyHash(number));
  }
}

bool PhonebookEntries::Add(const Phonebook& entry) {
  const std::string_view number = entry.PhoneNumber();
  // A number made only of separators, or an empty one, has no key byte and is refused.
  if (!std::any_of(number.begin(), number.end(), KeyChar)) return false;
  // The first entry for a key wins; later ones return false.
  if (FindExact(NumberKey(number))) return false;
  if (records_.size() >= UINT32_MAX - 1) throw std::length_error("phonebook full");

  const auto index = static_cast<std::uint32_t>(records_.size());
  records_.push_back(Store(entry));
  // Keeps the load at or below 3/4. The 13th record with 16 slots gives 52 > 48, so the table
  // grows to 32 slots.
  if ((records_.size()) * 4 > keySlots_.size() * 3) Grow(keySlots_, false);
  Insert(keySlots_, index, KeyHash(number));

  // The national index holds only numbers whose key is not already their national
  // number; those are found through the key index (IndexOf tries both).
  if (const std::string national = NationalNumber(number);
      !national.empty() && !KeyEquals(number, national) && !FindNational(national) &&
      !FindExact(national)) {
    // Counted apart from records_ because only some entries enter this table.
    ++nationalCount_;
    if (nationalCount_ * 4 > nationalSlots_.size() * 3) Grow(nationalSlots_, true);
    Insert(nationalSlots_, index, NationalHash(national));
  }
  return true;
}

std::optional<std::uint32_t> PhonebookEntries::FindExact(std::string_view key) const {
  if (keySlots_.empty()) return std::nullopt;
  const std::size_t mask = keySlots_.size() - 1;
  // Probing stops at the first empty slot; that is sound because nothing is ever removed from the
  // table.
  for (std::size_t i = RawHash(key) & mask; keySlots_[i] != 0; i = (i + 1) & mask) {
    const std::uint32_t index = keySlots_[i] - 1;
    if (KeyEquals(Number(RecordAt(records_[index])), key)) return index;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> PhonebookEntries::FindNational(std::string_view national) const {
  if (nationalSlots_.empty()) return std::nullopt;
  const std::size_t mask = nationalSlots_.size() - 1;
  for (std::size_t i = RawHash(national) & mask; nationalSlots_[i] != 0; i = (i + 1) & mask) {
    const std::uint32_t index = nationalSlots_[i] - 1;
    if (NationalEquals(Number(RecordAt(records_[index])), national)) return index;
  }
  return std::nullopt;
}

// Tries the exact key, then the national table, then the national form as an exact key. That last
// step finds entries whose key already is their national number, which Add leaves out of the
// national table.
std::optional<std::size_t> PhonebookEntries::IndexOf(std::string_view key) const {
  if (auto exact = FindExact(key)) return *exact;
  const std::string national = NationalNumber(key);
  if (national.empty()) return std::nullopt;
  if (auto found = FindNational(national)) return *found;
  if (auto found = FindExact(national)) return *found;
  return std::nullopt;
}

// Exact key only; FindNumber also accepts national forms.
std::optional<Phonebook> PhonebookEntries::Find(std::string_view key) const {
  if (auto index = FindExact(key)) return ToEntry(RecordAt(records_[*index]));
  return std::nullopt;
}

std::optional<Phonebook> PhonebookEntries::FindNumber(std::string_view key) const {
  if (auto index = IndexOf(key)) return ToEntry(RecordAt(records_[*index]));
  return std::nullopt;
}

Phonebook PhonebookEntries::At(std::size_t index) const {
  // records_.at throws std::out_of_range for an index past the end.
  return ToEntry(RecordAt(records_.at(index)));
}

void PhonebookEntries::Replace(std::size_t index, const Phonebook& entry) {
  const char* old = RecordAt(records_.at(index));
  const std::size_t oldBytes = Unpack(old).bytes;
  liveBytes_ -= oldBytes;
  // The newest record in the filling block is reclaimed by rewinding used, so Store can reuse that
  // space.
  if (filling_ != kNoBlock &&
      old + oldBytes == blocks_[filling_].bytes.get() + blocks_[filling_].used) {
    // The newest record in the block being filled: written again where it was.
    blocks_[filling_].used -= oldBytes;
  } else {
    deadBytes_ += oldBytes;
  }
  records_[index] = Store(entry);
  // Compacting needs dead bytes above both the live bytes and one block, so small churn never
  // triggers it.
  if (deadBytes_ > liveBytes_ && deadBytes_ > kBlockBytes) Compact();
}

void PhonebookEntries::Compact() {
  // Each record is stored again in index order, which changes its id but not its index, so the
  // slot tables stay valid. The old blocks are freed when old goes out of scope.
  std::vector<Block> old = std::move(blocks_);
  blocks_.clear();
  filling_ = kNoBlock;
  liveBytes_ = 0;
  deadBytes_ = 0;
  for (std::uint32_t& id : records_) {
    id = Store(ToEntry(RecordIn(old, id)));
  }
}

void PhonebookEntries::ForEach(const std::function<void(const Phonebook&)>& visit) const {
  // Visits entries in index order, each one a decoded copy.
  for (std::uint32_t id : records_) visit(ToEntry(RecordAt(id)));
}

void PhonebookEntries::ShrinkToFit() {
  records_.shrink_to_fit();
  if (filling_ == kNoBlock) return;
  Block& block = blocks_[filling_];
  // Own blocks are already exact and earlier shared blocks keep their slack. Once trimmed, used
  // equals size, so the next Store opens a new block.
  if (block.used < block.size && block.used > 0) {
    // The block being filled keeps its place (records name it by index) at its exact size.
    auto exact = std::make_unique<char[]>(block.used);
    std::memcpy(exact.get(), block.bytes.get(), block.used);
    block.bytes = std::move(exact);
    block.size = block.used;
  }
}

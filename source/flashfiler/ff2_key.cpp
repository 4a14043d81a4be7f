/*
 * KeyComparer orders the records of one index by decoding each index field straight from the
 * record bytes. Compare walks the parts in index order, putting NULLs first and then handing each
 * pair to CompareValues, which chooses a comparison by Kind. Prefix packs the same order into at
 * most 16 bytes, so two prefixes that differ give the same answer as Compare would. CompareToKey
 * applies the same part-by-part rules against Variant values: it converts each value to the
 * field's type, and text values from UTF-8 to CP1252.
 */
#include "source/flashfiler/ff2_key.h"

#include <cstring>
#include <string>
#include <string_view>

#include "global/text_encoding.h"

namespace korvel::ff2 {

namespace {

// Folds only ASCII a..z to upper case, and only when fold is set: 'a' (0x61) becomes 'A' (0x41),
// while bytes of 0x80 and above are left as they are.
inline uint8_t Fold(uint8_t c, bool fold) { return fold && c >= 'a' && c <= 'z' ? c - 32 : c; }

// Compares bytes as unsigned values over the shorter length, and then the shorter text sorts
// first: "ab" against "abc" gives -1, and "B" against "a" with folding gives +1 because 'A' (0x41)
// is below 'B' (0x42).
int CompareText(std::string_view a, std::string_view b, bool fold) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const uint8_t ca = Fold(static_cast<uint8_t>(a[i]), fold);
    const uint8_t cb = Fold(static_cast<uint8_t>(b[i]), fold);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Doubles mapped to unsigned integers of the same order (negative zero below zero),
// so that comparing and encoding agree.
inline uint64_t OrderBits(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  // A negative double has all its bits inverted, so a larger magnitude gives a smaller number, and
  // every other value gets the sign bit set, which lifts it above all negatives: +0.0 (bits 0)
  // maps to 0x8000000000000000 and -0.0 (0x8000000000000000) maps to 0x7FFFFFFFFFFFFFFF, just
  // below it.
  return (bits >> 63) ? ~bits : bits | (1ull << 63);
}

template <typename T>
inline int Cmp(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Decides both how two values compare and how Prefix encodes a field.
enum class Kind { Signed, Unsigned, Float, Text, Wide, Raw };

// WideChar counts as Unsigned, not Wide. Every type not listed here, such as blobs and byte
// arrays, falls to Raw and is compared with memcmp.
Kind KindOf(Ff2Type type) {
  switch (type) {
    case Ff2Type::Boolean:
    case Ff2Type::Byte:
    case Ff2Type::Word16:
    case Ff2Type::Word32:
    case Ff2Type::AutoInc:
    case Ff2Type::WideChar: return Kind::Unsigned;
    case Ff2Type::Int8:
    case Ff2Type::Int16:
    case Ff2Type::Int32:
    case Ff2Type::Comp:
    case Ff2Type::Currency:
    case Ff2Type::StDate:
    case Ff2Type::StTime: return Kind::Signed;
    case Ff2Type::Single:
    case Ff2Type::Double:
    case Ff2Type::Extended:
    case Ff2Type::DateTime: return Kind::Float;
    case Ff2Type::Char:
    case Ff2Type::ShortString:
    case Ff2Type::ShortAnsiStr:
    case Ff2Type::NullString:
    case Ff2Type::NullAnsiStr: return Kind::Text;
    case Ff2Type::WideString: return Kind::Wide;
    default: return Kind::Raw;
  }
}

// Appends bytes to the 16-byte prefix until it is full.
struct PrefixWriter {
  // Byte i goes to bits 8*(7-i%8) of words[i/8], so byte 0 is the top byte of high and comparing
  // the two words as integers is comparing the bytes in order.
  uint64_t words[2] = {0, 0};
  int used = 0;
  bool full() const { return used == 16; }
  // Bytes past the sixteenth are dropped without notice, so callers may keep putting after the
  // prefix is full.
  void Put(uint8_t byte) {
    if (used < 16) {
      words[used / 8] |= static_cast<uint64_t>(byte) << (8 * (7 - used % 8));
      ++used;
    }
  }
  // Writes the low `bytes` bytes of v, most significant first, each inverted for a descending
  // index, and stops as soon as the prefix is full.
  void PutBigEndian(uint64_t v, int bytes, bool invert) {
    for (int i = bytes - 1; i >= 0 && !full(); --i) {
      const uint8_t b = static_cast<uint8_t>(v >> (8 * i));
      Put(invert ? static_cast<uint8_t>(~b) : b);
    }
  }
};

}  // namespace

// One Part per index field, in index order, copying type, offset and length from the file's field
// definitions. The index's field numbers are used as positions in file.fields().
KeyComparer::KeyComparer(const Ff2File& file, const IndexDef& index)
    : file_(file), ascending_(index.ascending), case_insensitive_(index.case_insensitive) {
  for (const int field : index.fields) {
    const FieldDef& def = file.fields()[static_cast<size_t>(field)];
    parts_.push_back(Part{field, def.type, def.offset, def.length});
  }
}

int KeyComparer::CompareValues(const Part& part, const uint8_t* a, const uint8_t* b) const {
  const uint8_t* pa = a + part.offset;
  const uint8_t* pb = b + part.offset;
  switch (KindOf(part.type)) {
    case Kind::Signed:
    // Signed and unsigned fields alike are compared as their decoded integers.
    case Kind::Unsigned: return Cmp(DecodeInteger(part.type, pa), DecodeInteger(part.type, pb));
    // Doubles go through OrderBits so that this comparison agrees with the prefix encoding,
    // including -0 sorting below +0.
    case Kind::Float: return Cmp(OrderBits(DecodeFloat(part.type, pa)), OrderBits(DecodeFloat(part.type, pb)));
    case Kind::Text:
      return CompareText(DecodeText(part.type, pa, part.length), DecodeText(part.type, pb, part.length),
                         case_insensitive_);
    case Kind::Wide:
      // Compares UTF-16 units up to the first unit that is 0 in both fields, or up to the field's
      // end. A trailing odd byte is never read.
      for (uint32_t i = 0; i + 1 < part.length; i += 2) {
        const uint16_t ua = LoadU16(pa + i);
        const uint16_t ub = LoadU16(pb + i);
        if (ua != ub) return ua < ub ? -1 : 1;
        if (ua == 0) break;
      }
      return 0;
    case Kind::Raw: {
      const int c = std::memcmp(pa, pb, part.length);
      return Cmp(c, 0);
    }
  }
  return 0;
}

// The first part that differs decides. A NULL sorts before any value even in a descending index,
// because only the value comparison is negated.
int KeyComparer::Compare(const uint8_t* a, const uint8_t* b) const {
  for (const Part& part : parts_) {
    const bool null_a = file_.IsNull(a, part.field);
    const bool null_b = file_.IsNull(b, part.field);
    if (null_a || null_b) {
      if (null_a && null_b) continue;
      return null_a ? -1 : 1;
    }
    const int c = CompareValues(part, a, b);
    if (c != 0) return ascending_ ? c : -c;
  }
  return 0;
}

// Each part starts with a marker byte, 0 for NULL and 1 for a value. The marker is never inverted,
// so NULLs stay first when descending, just as they do in Compare.
KeyComparer::KeyPrefix KeyComparer::Prefix(const uint8_t* record) const {
  PrefixWriter out;
  const bool invert = !ascending_;
  for (const Part& part : parts_) {
    if (out.full()) break;
    if (file_.IsNull(record, part.field)) {
      out.Put(0);
      continue;
    }
    out.Put(1);
    const uint8_t* p = record + part.offset;
    switch (KindOf(part.type)) {
      case Kind::Signed: {
        // Sign bit flipped at the field's own width, so small keys use few prefix bytes.
        const int width = static_cast<int>(part.length);
        // The bias is the sign bit at the field's width. With width 2 the bias is 0x8000: -1
        // becomes 0x7FFF and 0 becomes 0x8000, so -1 encodes below 0, and only the low two bytes
        // are written.
        const uint64_t bias = 1ull << (8 * width - 1);
        out.PutBigEndian(static_cast<uint64_t>(DecodeInteger(part.type, p)) ^ bias, width, invert);
        break;
      }
      case Kind::Unsigned:
        out.PutBigEndian(static_cast<uint64_t>(DecodeInteger(part.type, p)), static_cast<int>(part.length), invert);
        break;
      // Floats always take 8 bytes, whatever the field's stored width.
      case Kind::Float: out.PutBigEndian(OrderBits(DecodeFloat(part.type, p)), 8, invert); break;
      case Kind::Text: {
        // Each character as itself with 0 escaped as 00 FF, then 00 00: shorter texts
        // sort first and the encoding stays prefix-free.
        const std::string_view text = DecodeText(part.type, p, part.length);
        // For example "A\0B" ascending encodes as 41 00 FF 42 00 00. Descending, each byte is
        // inverted and the terminator becomes FF FF, so shorter texts then sort last.
        for (const char ch : text) {
          const uint8_t c = Fold(static_cast<uint8_t>(ch), case_insensitive_);
          out.Put(invert ? static_cast<uint8_t>(~c) : c);
          if (c == 0) out.Put(invert ? 0x00 : 0xFF);
          // Stops once the prefix is full. The terminator Puts that follow are then dropped by
          // Put.
          if (out.full()) break;
        }
        out.Put(invert ? 0xFF : 0x00);
        out.Put(invert ? 0xFF : 0x00);
        break;
      }
      case Kind::Wide:
        // Two bytes per UTF-16 unit, up to and including the first 0 unit. No separate terminator
        // is added.
        for (uint32_t i = 0; i + 1 < part.length && !out.full(); i += 2) {
          const uint16_t u = LoadU16(p + i);
          out.PutBigEndian(u, 2, invert);
          if (u == 0) break;
        }
        break;
      case Kind::Raw:
        for (uint32_t i = 0; i < part.length && !out.full(); ++i) out.Put(invert ? static_cast<uint8_t>(~p[i]) : p[i]);
        break;
    }
  }
  // whole is set only when fewer than 16 bytes were used. An encoding that ends on exactly the
  // sixteenth byte still counts as partial.
  return KeyPrefix{out.words[0], out.words[1], out.used < 16};
}

// A few types are matched by their exact Ff2Type first, because the Variant must be converted in a
// way their Kind does not give. All other types fall through to the Kind switch.
int KeyComparer::CompareToValue(const Part& part, const uint8_t* record, const Variant& value) const {
  const uint8_t* p = record + part.offset;
  switch (part.type) {
    case Ff2Type::Currency: {
      // The record holds the amount scaled by 10000. A Currency value compares by its scaled
      // integer and a float is multiplied by 10000; an integer such as 5 becomes 50000. When that
      // product overflows, the value lies beyond any key: a positive value puts the record before
      // it (-1) and a negative value puts it after (1).
      if (const Currency* money = value.currency_if()) return Cmp(DecodeInteger(part.type, p), money->scaled);
      if (value.type() == Variant::Type::Float)
        return Cmp(static_cast<double>(DecodeInteger(part.type, p)), value.AsFloat() * 10000.0);
      int64_t key = 0;
      if (__builtin_mul_overflow(value.AsInteger(), int64_t{10000}, &key)) return value.AsInteger() < 0 ? 1 : -1;
      return Cmp(DecodeInteger(part.type, p), key);
    }
    case Ff2Type::StDate:
    case Ff2Type::StTime:
    case Ff2Type::DateTime:
      // StDate and StTime are Signed for KindOf, but here they are compared as date-time values,
      // so that the Variant is read with AsDateTime.
      return Cmp(OrderBits(DecodeDateTime(part.type, p).value), OrderBits(value.AsDateTime().value));
    // Any nonzero byte counts as true, and false sorts before true.
    case Ff2Type::Boolean: return Cmp(static_cast<int>(p[0] != 0), static_cast<int>(value.AsBoolean()));
    default: break;
  }
  switch (KindOf(part.type)) {
    case Kind::Signed:
    case Kind::Unsigned:
      // A Float value is compared as a double, so 2.5 against a stored 2 puts the record before
      // it.
      if (value.type() == Variant::Type::Float)
        return Cmp(static_cast<double>(DecodeInteger(part.type, p)), value.AsFloat());
      return Cmp(DecodeInteger(part.type, p), value.AsInteger());
    case Kind::Float: return Cmp(OrderBits(DecodeFloat(part.type, p)), OrderBits(value.AsFloat()));
    case Kind::Text:
      // The UTF-8 value is converted to CP1252 before the byte comparison, so it matches how
      // record text is stored. It is folded like the record when the index is case-insensitive.
      return CompareText(DecodeText(part.type, p, part.length), Utf8ToCp1252(value.AsString()), case_insensitive_);
    // Wide text is compared without folding, even in a case-insensitive index.
    case Kind::Wide: return CompareText(DecodeWideText(part.type, p, part.length), value.AsString(), false);
    case Kind::Raw: {
      const std::string key = value.AsString();
      // Compares the bytes both have. When those are equal the longer one sorts after: a 4-byte
      // field against the key "ab" with equal first bytes gives +1.
      const int c = std::memcmp(p, key.data(), std::min<size_t>(key.size(), part.length));
      return c != 0 ? Cmp(c, 0) : Cmp<size_t>(part.length, key.size());
    }
  }
  return 0;
}

// Only min(key.size(), field_count()) parts are compared. Extra values are ignored, and an empty
// key equals every record.
int KeyComparer::CompareToKey(const uint8_t* record, const std::vector<Variant>& key) const {
  const size_t n = std::min(key.size(), parts_.size());
  for (size_t i = 0; i < n; ++i) {
    const Part& part = parts_[i];
    const bool null_rec = file_.IsNull(record, part.field);
    const bool null_key = key[i].IsNull();
    if (null_rec || null_key) {
      if (null_rec && null_key) continue;
      return null_rec ? -1 : 1;
    }
    const int c = CompareToValue(part, record, key[i]);
    if (c != 0) return ascending_ ? c : -c;
  }
  return 0;
}

}  // namespace korvel::ff2

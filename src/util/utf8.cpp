/*
 * One classifier, sequence_at, decides which bytes form a character, and validation, replacement,
 * trimming and control removal step through the text by what it reports. take_chars and
 * count_chars bypass it and count the bytes that are not continuation bytes, which is right only
 * for valid UTF-8. Positions and lengths are byte offsets throughout.
 */
#include "util/utf8.h"

#include <utility>

namespace quarn::util {

namespace {

// The sequence at i: its length when well-formed, else the length of its maximal invalid part
// (at least 1), which counts as one replaced character.
struct Sequence {
  std::size_t length;
  bool valid;
};

// Needs i < n. The first byte fixes the length and narrows the range of the second; later bytes
// need only be continuation bytes.
Sequence sequence_at(const unsigned char* s, std::size_t n, std::size_t i) {
  unsigned char c = s[i];
  if (c < 0x80) return {1, true};
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    // Covers stray continuation bytes, C0 and C1, which could only start overlong forms, and F5
    // upwards.
    return {1, false};
  }
  if (i + 1 >= n || s[i + 1] < lo || s[i + 1] > hi) return {1, false};
  // The k bytes before the failing one form the invalid part, and the failing byte is examined
  // afresh: F0 9F 98 41 gives length 3, then a plain A.
  for (std::size_t k = 2; k < len; ++k)
    if (i + k >= n || s[i + k] < 0x80 || s[i + k] > 0xBF) return {k, false};
  return {len, true};
}

// The scalar value of the well-formed sequence of length len at i.
char32_t decode(std::string_view s, std::size_t i, std::size_t len) {
  auto c = static_cast<unsigned char>(s[i]);
  // The shift leaves the payload bits of the first byte: 1f, 0f and 07 for lengths 2, 3 and 4. E2
  // 82 AC starts as 2, becomes 82 and ends as 20AC (hex).
  char32_t v = len == 1 ? c : c & (0x7f >> len);
  for (std::size_t k = 1; k < len; ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
  return v;
}

// The length of the well-formed sequence at i, 0 when the bytes there are not one.
std::size_t valid_length(std::string_view s, std::size_t i) {
  auto seq = sequence_at(reinterpret_cast<const unsigned char*>(s.data()), s.size(), i);
  return seq.valid ? seq.length : 0;
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool is_control_or_bidi(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
         (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    auto seq = sequence_at(s, text.size(), i);
    if (!seq.valid) return false;
    i += seq.length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::string out;
  // Only a first guess, since one bad byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    auto seq = sequence_at(s, bytes.size(), i);
    if (seq.valid)
      out.append(bytes.substr(i, seq.length));
    else
      out += "\xEF\xBF\xBD";
    i += seq.length;
  }
  return out;
}

std::string take_chars(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0, i = 0;
  for (; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
    // Tested at the next character's first byte, so the last one taken keeps its continuation
    // bytes.
    if (chars == max_chars) break;
    ++chars;
  }
  return std::string(text.substr(0, i));
}

std::size_t count_chars(std::string_view text) {
  std::size_t chars = 0;
  for (char c : text)
    if (!is_continuation(c)) ++chars;
  return chars;
}

std::string_view trim(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    std::size_t len = valid_length(s, b);
    if (len == 0 || !is_space(decode(s, b, len))) break;
    b += len;
  }
  std::size_t e = s.size();
  // Steps back over continuation bytes to a possible first byte. The sequence there must end
  // exactly at e, otherwise stray bytes follow it and trimming stops.
  while (e > b) {
    std::size_t k = e - 1;
    while (k > b && is_continuation(s[k])) --k;
    std::size_t len = valid_length(s, k);
    if (len == 0 || k + len != e || !is_space(decode(s, k, len))) break;
    e = k;
  }
  return s.substr(b, e - b);
}

std::string without_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = valid_length(text, i);
    // One byte at a time is enough: continuation bytes left behind by a broken sequence are
    // invalid on their own and go in later rounds.
    if (len == 0) len = 1;  // not UTF-8: dropped with the controls
    else if (!is_control_or_bidi(decode(text, i, len))) out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

}  // namespace quarn::util

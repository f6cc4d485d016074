/*
 * Decodes and encodes one UTF-8 character at a time. DecodeUtf8 picks the length (1 to 4) from the
 * lead byte and folds in the continuation bytes, six bits each. Any malformed sequence gives
 * kBadUtf8 with length 1, so a caller moves on by a single byte. AppendUtf8 picks the byte count
 * from the code point's range.
 */
#include "service/utf8.h"

namespace quillorn::service {

std::pair<char32_t, std::size_t> DecodeUtf8(std::string_view text) {
  const unsigned char c = static_cast<unsigned char>(text[0]);
  if (c < 0x80) return {c, 1};
  std::size_t n = 0;
  char32_t value = 0;
  // Lead bytes 0xC0 and 0xC1 are refused here because they could only begin overlong two-byte
  // forms, so the later overlong test needs no n == 2 case.
  if (c >= 0xC2 && c < 0xE0) {
    n = 2;
    value = c & 0x1F;
  } else if (c >= 0xE0 && c < 0xF0) {
    n = 3;
    value = c & 0x0F;
  } else if (c >= 0xF0 && c < 0xF5) {
    n = 4;
    value = c & 0x07;
  } else {
    return {kBadUtf8, 1};
  }
  if (text.size() < n) return {kBadUtf8, 1};
  for (std::size_t i = 1; i < n; ++i) {
    const unsigned char t = static_cast<unsigned char>(text[i]);
    if ((t & 0xC0) != 0x80) return {kBadUtf8, 1};
    value = (value << 6) | (t & 0x3F);
  }
  // For example, E0 80 80 decodes to 0 with n == 3; that is below 0x800, so it is rejected as
  // overlong.
  const bool overlong = (n == 3 && value < 0x800) || (n == 4 && value < 0x10000);
  if (overlong || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) return {kBadUtf8, 1};
  return {value, n};
}

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace quillorn::service

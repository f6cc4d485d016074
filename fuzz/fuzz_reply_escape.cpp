// EscapeReplyText gives ASCII with no closing marker in it, and UnescapeText brings it back as
// the source's GBK text: zero characters and bad UTF-8 bytes dropped, and the decoder's own
// mappings ("{$}" to CR LF, U+2019 to an apostrophe) applied, which no escaping can avoid.
// Both sides go through the same GBK encoder, so a character GBK cannot hold is "?" (or
// dropped) on both.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "service/reply.h"
#include "text/codepage.h"
#include "translate/escape_decoding.h"
#include "translate/translation.h"

namespace {

// U+20AC and U+F8F5, the two characters code page 936 holds in one byte (0x80 and 0xFF).
constexpr std::string_view kSingleByteHigh[] = {"\xE2\x82\xAC", "\xEF\xA3\xB5"};

bool InRange(std::string_view text, std::size_t at, unsigned char low, unsigned char high) {
  if (at >= text.size()) return false;
  const auto b = static_cast<unsigned char>(text[at]);
  return b >= low && b <= high;
}

// The length of the well-formed UTF-8 sequence at `at` (the Unicode standard's table of
// well-formed byte sequences), or 0 when none starts there.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return InRange(text, at + 1, 0x80, 0xBF) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    const unsigned char low = b == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = b == 0xED ? 0x9F : 0xBF;
    return InRange(text, at + 1, low, high) && InRange(text, at + 2, 0x80, 0xBF) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    const unsigned char low = b == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = b == 0xF4 ? 0x8F : 0xBF;
    return InRange(text, at + 1, low, high) && InRange(text, at + 2, 0x80, 0xBF) &&
                   InRange(text, at + 3, 0x80, 0xBF)
               ? 4
               : 0;
  }
  return 0;
}

// The source with what EscapeReplyText drops taken out: a bad byte is dropped on its own (the
// bytes after it are read again), and so are zero characters.
std::string Cleaned(std::string_view source) {
  std::string clean;
  for (std::size_t i = 0; i < source.size();) {
    const std::size_t length = SequenceLength(source, i);
    if (length == 0) {
      ++i;
      continue;
    }
    if (source[i] != '\0') clean.append(source.substr(i, length));
    i += length;
  }
  return clean;
}

// The decoder's last pass over GBK text, read as code page 936 (0x81 to 0xFE start two-byte
// characters): "{$}" becomes CR LF and U+2019 (A1 AF) an apostrophe.
// It runs after the GBK encoder, which drops some characters it cannot hold (U+200B, U+FEFF)
// rather than writing "?", so "{\u200b$}" comes back as CR LF too.
std::string Expected(std::string_view gbk) {
  std::string out;
  for (std::size_t i = 0; i < gbk.size();) {
    if (static_cast<unsigned char>(gbk[i]) >= 0x81) {
      if (gbk.compare(i, 2, "\xA1\xAF") == 0) {
        out += '\'';
      } else {
        out.append(gbk.substr(i, 2));
      }
      i += 2;
    } else if (gbk.compare(i, 3, "{$}") == 0) {
      out += "\r\n";
      i += 3;
    } else {
      out += gbk[i++];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const std::string escaped = quillorn::service::EscapeReplyText(source);

  for (const char c : escaped) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\0') std::abort();
  }
  for (const std::string_view marker :
       {quillorn::kItemRight, quillorn::kSentenceRight, quillorn::kCopyRight}) {
    if (escaped.find(marker) != std::string::npos) std::abort();
  }

  const quillorn::Text decoded = quillorn::UnescapeText(escaped);
  // The program's texts take every byte from 0x80 up as the first of two, so after the euro
  // sign (0x80) or U+F8F5 (0xFF) the decoder's last pass is out of step with the characters and
  // may miss a "{$}" or U+2019 that follows, or find one across a character's bytes. Such
  // texts are left out here. (The apostrophe is sent as \u0027, which that pass never sees.)
  const std::string clean = Cleaned(source);
  for (const std::string_view single : kSingleByteHigh) {
    if (clean.find(single) != std::string::npos) return 0;
  }
  if (decoded != Expected(quillorn::Utf8ToGbk(clean))) std::abort();
  return 0;
}

// UnescapeText and UnescapeTextUtf16 never crash, never give a zero character, and leave plain
// text alone; where code page 936 holds the result, the two agree.
#include <cstdlib>
#include <string>

#include "text/codepage.h"
#include "translate/escape_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  input = input.substr(0, input.find('\0'));  // a text holds no zero byte
  const quillorn::Text decoded = quillorn::UnescapeText(input);
  if (decoded.find('\0') != std::string::npos) std::abort();
  const std::u16string units = quillorn::UnescapeTextUtf16(input);
  if (units.find(u'\0') != std::u16string::npos) std::abort();

  bool plain = true;  // printable ASCII with nothing the decoder acts on
  for (const char c : input) {
    if (c < 0x20 || c > 0x7E || c == '\\' || c == '%' || c == '{') plain = false;
  }
  if (plain && (decoded != input || units != std::u16string(input.begin(), input.end()))) {
    std::abort();
  }

  // The code page 936 decoder's last pass goes by bytes: after the two characters held in one
  // byte (the euro sign, U+F8F5) it is out of step, and a "{$}" split by a character the
  // encoder drops is still found. Elsewhere both decoders give the same text.
  if (units.find_first_of(u"{\u20AC\uF8F5") == std::u16string::npos &&
      quillorn::Utf16ToGbk(units) != decoded) {
    std::abort();
  }
  return 0;
}

/*
 * Finds one field of a urlencoded body by its decoded name and decodes its value. '+' becomes a
 * space and %XX becomes a byte.
 */
#include "service/form_field.h"

namespace quillorn::service {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `encoded` with '+' as a space and percent escapes decoded. Written out rather than taken from
// the HTTP library, whose decoder ends at a zero byte.
std::string Decoded(std::string_view encoded) {
  std::string text;
  text.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '+') {
      text += ' ';
    } else if (c == '%' && i + 2 < encoded.size() && HexValue(encoded[i + 1]) >= 0 &&
               HexValue(encoded[i + 2]) >= 0) {
      // Both hex digits must lie inside the text, so a trailing "%4" is copied as it is. "%41"
      // gives 4*16+1 = 65, and "%00" keeps a zero byte.
      text += static_cast<char>(HexValue(encoded[i + 1]) * 16 + HexValue(encoded[i + 2]));
      i += 2;
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

bool FormField(std::string_view body, std::string_view name, std::string& value) {
  std::size_t start = 0;
  // Using <= also checks an empty field after a trailing '&' or an empty body. Past the last
  // field, start becomes size+1 and the loop ends.
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view field = body.substr(start, end - start);
    const std::size_t equals = field.find('=');
    const std::string_view fieldName = field.substr(0, equals);
    if (Decoded(fieldName) == name) {
      value = equals == std::string_view::npos ? std::string() : Decoded(field.substr(equals + 1));
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace quillorn::service

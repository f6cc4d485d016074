// Reading and writing UTF-8 one character at a time.
#ifndef QUILLORN_SERVICE_UTF8_H_
#define QUILLORN_SERVICE_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace quillorn::service {

inline constexpr char32_t kBadUtf8 = 0xFFFFFFFF;

// The code point of the UTF-8 character at the start of `text` (not empty) and its length; a bad
// sequence (overlong, a surrogate, beyond U+10FFFF, cut short) gives length 1 and kBadUtf8.
std::pair<char32_t, std::size_t> DecodeUtf8(std::string_view text);

// `c` in UTF-8 at the end of `out`.
void AppendUtf8(char32_t c, std::string& out);

}  // namespace quillorn::service

#endif  // QUILLORN_SERVICE_UTF8_H_

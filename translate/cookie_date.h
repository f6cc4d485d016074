// Cookie expiry dates read by the algorithm of RFC 6265, section 5.1.1, which is what browsers
// do with the many date forms servers send.
//
// The text is cut into tokens at the delimiters (tab, space and the ASCII punctuation other than
// ":"); each token is taken, in order, as the first of these still missing that it fits: a time
// (h:m:s, one or two digits each), a day of the month (one or two digits), a month (its first
// three letters, in any case) and a year (two to four digits). A token fits when its digits are
// followed by the end or by a byte that is not a digit. Two-digit years 70 to 99 are 1970 to
// 1999, 0 to 69 are 2000 to 2069. The date is invalid when a part is missing, the day is not
// 1 to 31, the year is before 1601, the hour is over 23, the minute or second over 59, or no
// such day exists (30 February). All dates are UTC.
#ifndef QUILLORN_TRANSLATE_COOKIE_DATE_H_
#define QUILLORN_TRANSLATE_COOKIE_DATE_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillorn {

// Unix seconds of the date, or nothing when it is invalid.
//
// Example:
//   ParseCookieDate("Thu, 01 Jan 1970 00:00:01 GMT") == 1
//   ParseCookieDate("Fri, 1-Jan-1999 1:1:1 GMT") == 915152461
//   ParseCookieDate("Sat, 01 Jan 00 00:00:00 GMT") == 946684800   (year 2000)
//   ParseCookieDate("Thu, 10 Apr 1980 24:00:00 GMT") == std::nullopt   (hour 24)
std::optional<std::int64_t> ParseCookieDate(std::string_view text);

}  // namespace quillorn

#endif  // QUILLORN_TRANSLATE_COOKIE_DATE_H_

/*
 * Reads a cookie expiry date into Unix seconds. ParseCookieDate cuts the text into tokens at
 * delimiter bytes, and each token fills the first part still missing that it fits: time, day,
 * month, then year. The small matchers share TakeDigits, which ignores whatever follows a token's
 * leading digits. Once all four parts are found, the date is range-checked and converted through
 * std::chrono.
 */
#include "translate/cookie_date.h"

#include <array>
#include <chrono>

namespace quillorn {
namespace {

// The ranges leave out ':' (0x3A) so a time stays one token, and they leave out digits and
// letters.
bool IsDelimiter(unsigned char c) {
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
         (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads `minDigits` to `maxDigits` digits at `token`'s start into `value` and drops them;
// false when there are fewer, or more follow.
bool TakeDigits(std::string_view& token, std::size_t minDigits, std::size_t maxDigits, int& value) {
  // A fifth digit of a year fails at once, so value never holds more than four digits and cannot
  // overflow.
  std::size_t count = 0;
  value = 0;
  while (count < token.size() && IsDigit(token[count])) {
    if (++count > maxDigits) return false;
    value = value * 10 + (token[count - 1] - '0');
  }
  if (count < minDigits) return false;
  token.remove_prefix(count);
  return true;
}

// A number of 1*2DIGIT (or 2*4DIGIT) followed by the end or by anything after a non-digit.
bool MatchesNumber(std::string_view token, std::size_t minDigits, std::size_t maxDigits,
                   int& value) {
  // The token is taken by value, so the bytes after the digits are ignored. For example, "1999xyz"
  // still gives 1999.
  return TakeDigits(token, minDigits, maxDigits, value);
}

bool MatchesTime(std::string_view token, int& hour, int& minute, int& second) {
  // Each of the three fields takes one or two digits. "1:1:1" gives 1, 1 and 1, while "123:00:00"
  // fails because the hour has three digits.
  if (!TakeDigits(token, 1, 2, hour) || !token.starts_with(':')) return false;
  token.remove_prefix(1);
  if (!TakeDigits(token, 1, 2, minute) || !token.starts_with(':')) return false;
  token.remove_prefix(1);
  return TakeDigits(token, 1, 2, second);
}

bool MatchesMonth(std::string_view token, int& month) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  // Only the first three letters count, so "January" and "Janvier" both give 1.
  if (token.size() < 3) return false;
  char lower[3];
  for (int i = 0; i < 3; ++i) {
    const char c = token[static_cast<std::size_t>(i)];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
  }
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (std::string_view(lower, 3) == kMonths[i]) {
      month = static_cast<int>(i) + 1;
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::int64_t> ParseCookieDate(std::string_view text) {
  bool foundTime = false, foundDay = false, foundMonth = false, foundYear = false;
  int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsDelimiter(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    while (i < text.size() && !IsDelimiter(static_cast<unsigned char>(text[i]))) ++i;
    const std::string_view token = text.substr(start, i - start);
    // An empty token comes only after trailing delimiters at the end of the text, so this ends the
    // loop.
    if (token.empty()) break;
    // The time is tried before the day: "00:00:01" would otherwise fit a day, because ':' is a
    // non-digit after "00". A 4-digit "1970" fails the day's two-digit limit and falls through to
    // the year.
    if (!foundTime && MatchesTime(token, hour, minute, second)) {
      foundTime = true;
    } else if (!foundDay && MatchesNumber(token, 1, 2, day)) {
      foundDay = true;
    } else if (!foundMonth && MatchesMonth(token, month)) {
      foundMonth = true;
    } else if (!foundYear && MatchesNumber(token, 2, 4, year)) {
      foundYear = true;
    }
  }
  if (!foundTime || !foundDay || !foundMonth || !foundYear) return std::nullopt;
  if (year >= 70 && year <= 99) {
    year += 1900;
  } else if (year >= 0 && year <= 69) {
    year += 2000;
  }
  // The month needs no check here, because MatchesMonth only gives 1 to 12.
  if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // A day that passed the 1 to 31 check can still fail here, as 31 April does.
  if (!date.ok()) return std::nullopt;
  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  // For "1-Jan-1999 1:1:1", the day count is 10592, giving 10592 * 86400 = 915148800 plus 3661 =
  // 915152461.
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace quillorn

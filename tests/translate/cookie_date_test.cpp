#include "translate/cookie_date.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillorn {
namespace {

// Each row follows the steps of RFC 6265, 5.1.1 by hand.
TEST(CookieDateTest, ReadsDatesAsTheCookieRfcDoes) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> seconds;
  };
  const Case cases[] = {
      // The usual forms: RFC 1123, RFC 850, asctime and the form this program writes.
      {"Thu, 10 Apr 1980 16:33:12 GMT", 324232392},
      {"Thursday, 10-Apr-80 16:33:12 GMT", 324232392},
      {"Thu Apr 10 16:33:12 1980", 324232392},
      {"Fri, 1-Jan-1999 1:1:1 GMT", 915152461},
      {"Thu, 01 Jan 1970 00:00:01 GMT", 1},
      // Any order, any delimiters, months by their first three letters in any case.
      {"16:33:12 1980 APRIL 10", 324232392},
      {"10/apr/1980/16:33:12", 324232392},
      {"\t,10 Apr 1980 16:33:12;;GMT+0800", 324232392},  // "0800" is a token nothing wants
      {"Thu, 10 Apr 1980 16:33:12.5 GMT", 324232392},    // "." is a delimiter
      {"Thu, 10th Apr 1980 16:33:12 GMT", 324232392},    // digits, then a non-digit
      {"Thu, 10 Apr 1980 16:33:12z GMT", 324232392},
      {"Thu, 10 Apr 1980x 16:33:12 GMT", 324232392},
      // The first token that fits takes the part: "12" is the day, "10" the year (2010).
      {"Apr 12 10 16:33:12 1980", 1271089992},
      // Two-digit years.
      {"01 Jan 70 00:00:00", 0},
      {"01 Jan 99 00:00:00", 915148800},
      {"01 Jan 00 00:00:00", 946684800},
      {"31 Dec 69 23:59:59", 3155759999},
      // Limits of each part.
      {"01 Jan 1601 00:00:00", -11644473600},
      {"31 Dec 9999 23:59:59", 253402300799},
      {"29 Feb 2000 00:00:00", 951782400},
      {"01 Jan 1600 00:00:00", std::nullopt},
      {"01 Jan 100 00:00:00", std::nullopt},  // three digits: year 100
      {"29 Feb 1900 00:00:00", std::nullopt},
      {"31 Apr 2001 00:00:00", std::nullopt},
      {"00 Jan 2001 00:00:00", std::nullopt},
      {"32 Jan 2001 00:00:00", std::nullopt},
      {"01 Jan 2001 24:00:00", std::nullopt},
      {"01 Jan 2001 23:60:00", std::nullopt},
      {"01 Jan 2001 23:59:60", std::nullopt},
      // Tokens that do not fit.
      {"001 Jan 2001 00:00:00", std::nullopt},  // three digits are no day
      {"01 Jan 20011 00:00:00", std::nullopt},  // five are no year
      {"01 Jan 2001 000:00:00", std::nullopt},  // nor a time field
      {"01 Jan 2001 00:00", std::nullopt},      // no seconds
      {"01 Jan 1 00:00:00", std::nullopt},      // one digit is no year
      {"01 Ja 2001 00:00:00", std::nullopt},
      {"01 2001 00:00:00", std::nullopt},
      {"", std::nullopt},
      {"no date at all", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseCookieDate(c.text), c.seconds);
  }
}

}  // namespace
}  // namespace quillorn

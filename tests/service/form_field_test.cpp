/*
 * Tests FormField on URL-encoded bodies: it looks up the first field with a given name and decodes
 * both the name and the value.
 */
#include "service/form_field.h"

#include <gtest/gtest.h>

#include <string>

namespace quillorn::service {
namespace {

TEST(FormFieldTest, DecodesTheFirstFieldOfTheName) {
  struct Case {
    std::string body;
    bool found;
    std::string value;
  };
  // A '+' decodes to a space. Escapes that are broken or cut short are kept as they are. A NUL
  // byte, whether escaped or raw, stays in the value. Only the first "q" counts, and a bare "q" is
  // found with an empty value. "qq" is a different name and does not match.
  const Case cases[] = {
      {"q=ice+cream&type=auto", true, "ice cream"},
      {"type=auto&q=%E4%B9%A6", true, "\xE4\xB9\xA6"},  // 书
      {"q=50%25%zz%4", true, "50%%zz%4"},               // broken escapes stay
      {"q=a%00b", true, std::string("a\0b", 3)},        // a zero byte is kept
      {std::string("q=a\0b&type=auto", 15), true, std::string("a\0b", 3)},
      {"q=a=b", true, "a=b"},
      {"q&q=book", true, ""},
      {"%71=book", true, "book"},  // the name is decoded too
      {"qq=book&type=auto", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::string value = "unchanged";
    EXPECT_EQ(FormField(c.body, "q", value), c.found);
    if (c.found) {
      EXPECT_EQ(value, c.value);
    }
  }
}

}  // namespace
}  // namespace quillorn::service

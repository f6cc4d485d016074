#include "translate/escape_decoding.h"

#include <gtest/gtest.h>

#include "text/codepage.h"

namespace quillorn {
namespace {

TEST(UnescapeTextTest, Cases) {
  struct Case {
    std::string_view input, expected;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"\\u4e66", "\xCA\xE9"},
      {"\\u4E66\\u4e2d", "\xCA\xE9\xD6\xD0"},
      {"a\\/b", "a/b"},
      {"\\\"q\\\"", "\"q\""},
      {"it's", "it's"},
      {"it\xA1\xAFs", "it's"},  // a right single quotation mark becomes an apostrophe
      {"it\\u2019s", "it's"},
      {"it\\'s", "it's"},
      {"a\r\nb", "a\r\nb"},
      {"a\\nb", "a\nb"},
      {"a{$}b", "a\r\nb"},
      {"\\t\\r\\b\\f", "\t\r\b\f"},
      {"%41", "A"},
      {"%4", "%4"},
      {"%G1 100%", "%G1 100%"},
      {"%u4e2D", "\xD6\xD0"},
      {"%u12", "%u12"},
      {"\\\\u0041", "A"},
      {"\\\\", "\\"},
      {"\\x41\\x4", "Ax4"},
      {"\\U0041", "U0041"},  // a capital U starts no escape
      {"x\\", ""},           // ends in an unescaped backslash
      {"x\\\\\\", ""},
      {"a\rb", ""},  // a lone CR
      {"a\nb", ""},  // a lone LF
      {"\ra", "a"},  // a CR at the very start is dropped
      {"\r\n", "\r\n"},
      {"\\u00e9", "\xA8\xA6"},    // e with acute, held by GBK
      {"\\ud83d\\ude00!", "?!"},  // no GBK character for it
      {"a\\u0000b", "a"},         // the text ends at a decoded zero
      {"\xD6\xD0\\u4e2d", "\xD6\xD0\xD6\xD0"},
      {"\x81\\u4e2d", "\x81\\u4e2d"},  // 81 5C is one character: no escape there
      // 0x80 (the euro sign) and 0xFF stand alone: the byte after them is a character of its own.
      {"\x80'", "\x80'"},
      {"\xFF'", "\xFF'"},
      {"\x80\\u4e2d", "\x80\xD6\xD0"},
      {"\x80{$}", "\x80\r\n"},
      {"\\u20ac'", "\x80'"},
      {"\\u20ac{$}", "\x80\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.input << '"');
    EXPECT_EQ(UnescapeText(c.input), c.expected);
  }
}

TEST(UnescapeTextTest, EveryByteAfterABackslash) {
  for (int b = 1; b < 0x80; ++b) {
    SCOPED_TRACE(b);
    const std::string input = std::string("\\") + static_cast<char>(b) + "z";
    const std::string decoded = UnescapeText(input);
    switch (b) {
      case 'b':
        EXPECT_EQ(decoded, "\bz");
        break;
      case 't':
        EXPECT_EQ(decoded, "\tz");
        break;
      case 'n':
        EXPECT_EQ(decoded, "\nz");
        break;
      case 'f':
        EXPECT_EQ(decoded, "\fz");
        break;
      case 'r':
        EXPECT_EQ(decoded, "\rz");
        break;
      case '0':
        EXPECT_EQ(decoded, "");
        break;  // a zero character ends the text
      case 'u':
        EXPECT_EQ(decoded, "%uz");
        break;  // became "%u", which unescape leaves
      case '\r':
      case '\n':
        EXPECT_EQ(decoded, "");
        break;
      default:
        EXPECT_EQ(decoded, std::string(1, static_cast<char>(b)) + "z");
    }
  }
}

TEST(UnescapeTextTest, EveryByteOnItsOwnAndAfterABackslash) {
  for (int b = 1; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string byte(1, static_cast<char>(b));
    const std::string alone = UnescapeText(byte + "z");
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      EXPECT_EQ(alone, byte + "z");
    }
    if (b >= 0x80) {
      // A backslash before a character that starts no escape is dropped.
      EXPECT_EQ(UnescapeText("\\" + byte + "z"), alone);
    }
  }
}

TEST(UnescapeTextUtf16Test, KeepsWhatCodePage936Lacks) {
  struct Case {
    std::string_view input;
    std::u16string_view expected;
  };
  const Case cases[] = {
      {"", u""},
      {"rose /r\\u0259\\u028az/", u"rose /r\u0259\u028az/"},  // ə ʊ
      {"\\u02c8\\u0259\\u02d0", u"\u02C8\u0259\u02D0"},       // ˈ ə ː
      {"%u0259%u02C8", u"\u0259\u02C8"},
      {"\\ud83d\\ude00!", u"\U0001F600!"},  // an emoji as a surrogate pair
      {"\\u73ab\\u7470 /r\\u0259\\u028az/ \\ud83c\\udf39",
       u"\u73AB\u7470 /r\u0259\u028Az/ \U0001F339"},
      {"\xD6\xD0\\u0259", u"\u4E2D\u0259"},  // the reply's own code page 936 bytes
      {"it\\u2019s it's", u"it's it's"},
      {"a{$}b\r\nc", u"a\r\nb\r\nc"},
      // The euro sign is one byte in code page 936: the "{$}" after it still counts.
      {"\\u20ac{$}", u"\u20AC\r\n"},
      {"\\u0259\\u0000b", u"\u0259"},  // the text ends at a decoded zero
      {"\\u0259\\", u""},              // no valid string body
      {"\\u0259\nb", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.input << '"');
    EXPECT_EQ(UnescapeTextUtf16(c.input), c.expected);
  }
}

// Where code page 936 holds every character, the two decoders agree byte for byte.
TEST(UnescapeTextUtf16Test, AgreesWithUnescapeTextOverCodePage936) {
  std::vector<std::string> inputs = {
      "plain text", "\\u4E66\\u4e2d", "a\\/b",       "\\\"q\\\"",       "it\xA1\xAFs",
      "it\\'s",     "a\r\nb",         "a{$}b",       "%41%4%G1 100%",   "%u4e2D%u12",
      "\\\\u0041",  "\\x41\\x4",      "\\U0041",     "x\\\\\\",         "a\rb",
      "\ra",        "\\u00e9",        "\x81\\u4e2d", "\\ud83d\\ude00!", "\x80'",
      "\xFF'",      "\x80{$}",        "\\u20ac'",    "\\u20ac{$}"};
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    inputs.push_back(byte + "z");
    inputs.push_back("\\" + byte + "z");
  }
  for (const std::string& input : inputs) {
    SCOPED_TRACE(testing::Message() << '"' << input << '"');
    EXPECT_EQ(Utf16ToGbk(UnescapeTextUtf16(input)), UnescapeText(input));
  }
}

TEST(UnescapeTest, PercentForms) {
  EXPECT_EQ(Unescape(u"%u4E66%41%G1%"), u"\u4E66A%G1%");
  EXPECT_EQ(Unescape(u"%u00zz%7e"), u"%u00zz~");
  EXPECT_EQ(Unescape(u"%%41"), u"%A");
}

TEST(ReadStringLiteralTest, ValidAndInvalidBodies) {
  std::u16string out;
  EXPECT_TRUE(ReadStringLiteral(u"a\\tb\\/", out));
  EXPECT_EQ(out, u"a\tb/");
  EXPECT_TRUE(ReadStringLiteral(u"\\u4e2dx\\u4e", out));
  EXPECT_EQ(out, u"\u4E2Dxu4e");
  EXPECT_FALSE(ReadStringLiteral(u"a\\", out));
  EXPECT_FALSE(ReadStringLiteral(u"a\\\nb", out));
  EXPECT_FALSE(ReadStringLiteral(u"a\rb", out));
}

}  // namespace
}  // namespace quillorn

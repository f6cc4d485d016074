/*
 * Turns a source text into an Answer and then into reply text. AnswerFor trims the text and routes
 * it: text holding an ideograph goes to ChineseAnswer, which joins the glosses of the dictionary's
 * segments into the copy field. Other text is looked up as a word or phrase with WordItems, then
 * again with its end punctuation kept, and, when it is more than one word, annotated by
 * SentenceItems. ReplyText puts items, sentence and copy into a fixed JSON-and-HTML frame, each
 * passed through EscapeReplyText.
 */
#include "service/reply.h"

#include <cstdint>
#include <unordered_map>

#include "service/annotation.h"
#include "service/utf8.h"
#include "service/word_answer.h"

namespace quillorn::service {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnitEscape(std::uint32_t unit, std::string& out) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

bool IsIdeograph(char32_t c) {
  return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
}

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string_view Halfwidth(std::string_view c) {
  static const std::unordered_map<std::string_view, std::string_view> marks = {
      {"。", "."}, {"，", ","}, {"？", "?"}, {"！", "!"}, {"；", ";"}, {"：", ":"},
      {"、", ","}, {"“", "\""}, {"”", "\""}, {"（", "("}, {"）", ")"}};
  auto it = marks.find(c);
  return it == marks.end() ? std::string_view() : it->second;
}

std::string_view TrimAscii(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

Answer ChineseAnswer(const Dictionary& dictionary, std::string_view source) {
  Answer answer;
  std::string& copy = answer.copy;
  // Glosses are words of their own; the characters in no word stay as they are, touching
  // each other ("zorblax"), with a space between them and a gloss.
  bool afterWord = false;
  for (const std::string& piece : dictionary.Segment(source)) {
    const std::string gloss = dictionary.Gloss(piece);
    if (!gloss.empty()) {
      // A gloss after an ASCII letter or digit already in the copy also takes a space: "abc" then
      // "book" gives "abc book".
      if (afterWord || (!copy.empty() && IsWordChar(copy.back()))) copy += ' ';
      copy += gloss;
      afterWord = true;
      continue;
    }
    const std::string_view mark = Halfwidth(piece);
    if (!mark.empty()) {
      copy += mark;
      // No space follows an opening parenthesis or a quote mark, so "（书）" becomes "(book)" once
      // the trailing space is trimmed below.
      if (mark != "(" && mark != "\"") copy += ' ';
      afterWord = false;
      continue;
    }
    if (piece == " " || piece == "\t") {
      if (!copy.empty() && copy.back() != ' ') copy += ' ';
      afterWord = false;
      continue;
    }
    if (afterWord && IsWordChar(piece[0])) copy += ' ';
    copy += piece;
    afterWord = false;
  }
  while (!copy.empty() && copy.back() == ' ') copy.pop_back();
  return answer;
}

}  // namespace

std::string EscapeReplyText(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  while (!text.empty()) {
    const auto [c, length] = DecodeUtf8(text);
    text.remove_prefix(length);
    // The decoder's length still moves past a NUL or bad byte, so dropping it loses nothing else.
    if (c == 0 || c == kBadUtf8) continue;
    if (c >= 0x80) {
      if (c >= 0x10000) {
        // Beyond U+FFFF a surrogate pair: U+1F600 less 0x10000 is 0xF600, so the units are
        // 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
        AppendUnitEscape(0xD800 + ((c - 0x10000) >> 10), out);
        AppendUnitEscape(0xDC00 + ((c - 0x10000) & 0x3FF), out);
      } else {
        AppendUnitEscape(c, out);
      }
      continue;
    }
    switch (c) {
      case '\'':
        // As an escape, so the decoder's apostrophe steps never see it: they step over a
        // euro sign (one byte in code page 936) as if it were two.
        out += "\\u0027";
        break;
      case '"':
        out += "\\\"";
        break;
      case '/':
        out += "\\/";
        break;
      case '<':
        out += "\\u003c";
        break;
      case '%':
        // Escaping '%' itself keeps literal text intact through percent decoding: "50%41" is sent
        // as "50%2541" and read back as "50%41", not "50A".
        out += "%25";
        break;
      case '\\':
        out += "%5C";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          AppendUnitEscape(c, out);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string ReplyText(const Answer& answer) {
  // The markup sits inside a JSON string, so its own quotes go as \" and its closing tags as
  // <\/…>, the same forms EscapeReplyText gives.
  std::string out = "{\"html\":\"<div class=\\\"dict\\\">";
  for (const std::string& item : answer.items) {
    out += "<span class=\\\"dd\\\">";
    out += EscapeReplyText(item);
    out += "<\\/span>";
  }
  out += "<\\/div><div class=\\\"translate_result\\\">";
  out += EscapeReplyText(answer.sentence);
  out += "<\\/div>\",\"retcopy\":\"";
  out += EscapeReplyText(answer.copy);
  out += "\",\"type\":\"auto\"}";
  return out;
}

bool HasChinese(std::string_view text) {
  while (!text.empty()) {
    const auto [c, length] = DecodeUtf8(text);
    if (IsIdeograph(c)) return true;
    text.remove_prefix(length);
  }
  return false;
}

Answer AnswerFor(const Dictionary& dictionary, std::string_view source) {
  // End dots, bangs and question marks are cut from phrase but kept in source: "book!" is looked
  // up as "book", "U.S." first as "U.S" and then as "U.S.".
  source = TrimAscii(source);
  if (HasChinese(source)) return ChineseAnswer(dictionary, source);
  std::string_view phrase = source;
  while (!phrase.empty() &&
         (phrase.back() == '.' || phrase.back() == '!' || phrase.back() == '?')) {
    phrase.remove_suffix(1);
  }
  // Only ASCII letters, digits, apostrophes and hyphens: "don't" and "well-known" are one word,
  // "two words" is not.
  bool oneWord = true;
  for (const char c : phrase) {
    if (!IsWordChar(c) && c != '\'' && c != '-') oneWord = false;
  }
  Answer answer;
  // A blank text or one of only end punctuation ("...") gives an empty answer.
  if (phrase.empty()) return answer;
  answer.items = WordItems(dictionary, phrase);
  // Abbreviations keep their full stop ("U.S.", "e.g.").
  if (answer.items.empty() && phrase.size() < source.size()) {
    answer.items = WordItems(dictionary, source);
  }
  // A single word the dictionary does not know is not annotated, so it gets an empty answer.
  if (answer.items.empty() && !oneWord) answer.items = SentenceItems(dictionary, source);
  return answer;
}

std::string ReplyFor(const Dictionary& dictionary, std::string_view source) {
  return ReplyText(AnswerFor(dictionary, source));
}

}  // namespace quillorn::service

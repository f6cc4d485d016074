#include "service/reply.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace quillorn::service {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnitEscape(std::uint32_t unit, std::string& out) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// The code point of the UTF-8 character at the start of `text` and its length; a bad
// sequence gives length 1 and code point U+FFFFFFFF.
std::pair<char32_t, std::size_t> DecodeUtf8(std::string_view text) {
  const unsigned char c = static_cast<unsigned char>(text[0]);
  if (c < 0x80) return {c, 1};
  std::size_t n = 0;
  char32_t value = 0;
  if (c >= 0xC2 && c < 0xE0) {
    n = 2;
    value = c & 0x1F;
  } else if (c >= 0xE0 && c < 0xF0) {
    n = 3;
    value = c & 0x0F;
  } else if (c >= 0xF0 && c < 0xF5) {
    n = 4;
    value = c & 0x07;
  } else {
    return {0xFFFFFFFF, 1};
  }
  if (text.size() < n) return {0xFFFFFFFF, 1};
  for (std::size_t i = 1; i < n; ++i) {
    const unsigned char t = static_cast<unsigned char>(text[i]);
    if ((t & 0xC0) != 0x80) return {0xFFFFFFFF, 1};
    value = (value << 6) | (t & 0x3F);
  }
  const bool overlong = (n == 3 && value < 0x800) || (n == 4 && value < 0x10000);
  if (overlong || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) {
    return {0xFFFFFFFF, 1};
  }
  return {value, n};
}

bool IsIdeograph(char32_t c) {
  return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
}

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Words every sentence has, whose dictionary equivalents are not the ones a gloss wants.
const std::unordered_map<std::string_view, std::string_view>& FunctionWords() {
  static const std::unordered_map<std::string_view, std::string_view> words = {
      {"the", ""},         {"a", "一个"},     {"an", "一个"},  {"i", "我"},      {"me", "我"},
      {"you", "你"},       {"he", "他"},      {"him", "他"},   {"she", "她"},    {"her", "她"},
      {"it", "它"},        {"we", "我们"},    {"us", "我们"},  {"they", "他们"}, {"them", "他们"},
      {"my", "我的"},      {"your", "你的"},  {"his", "他的"}, {"its", "它的"},  {"our", "我们的"},
      {"their", "他们的"}, {"is", "是"},      {"am", "是"},    {"are", "是"},    {"was", "是"},
      {"were", "是"},      {"be", "是"},      {"to", "到"},    {"of", "的"},     {"and", "和"},
      {"in", "在"},        {"on", "在"},      {"at", "在"},    {"this", "这"},   {"that", "那"},
      {"these", "这些"},   {"those", "那些"}, {"not", "不"},   {"no", "没有"},   {"with", "和"},
      {"for", "为了"},     {"from", "从"},    {"but", "但是"}, {"or", "或者"},   {"very", "很"},
      {"will", "将"},      {"can", "能"},     {"do", "做"},    {"does", "做"},   {"did", "做"},
      {"have", "有"},      {"has", "有"},     {"had", "有"},   {"mr", "先生"},   {"mrs", "夫人"},
      {"ms", "女士"},      {"dr", "博士"},    {"prof", "教授"}};
  return words;
}

// The most common equivalent of one English word, "" when none is known (or, for an article,
// when it has none).
std::string WordEquivalent(const Dictionary& dictionary, const std::string& word) {
  const std::string lower = LowerAscii(word);
  if (auto it = FunctionWords().find(lower); it != FunctionWords().end()) {
    return std::string(it->second);
  }
  // An inflected word is glossed through its base word as well ("went" is 去, "books" 书).
  const std::vector<std::string> equivalents = dictionary.Equivalents(lower);
  return equivalents.empty() ? std::string() : equivalents.front();
}

std::string_view FullWidth(char c) {
  switch (c) {
    case '.':
      return "。";
    case ',':
      return "，";
    case '?':
      return "？";
    case '!':
      return "！";
    case ';':
      return "；";
    case ':':
      return "：";
    default:
      return {};
  }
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
      if (afterWord || (!copy.empty() && IsWordChar(copy.back()))) copy += ' ';
      copy += gloss;
      afterWord = true;
      continue;
    }
    const std::string_view mark = Halfwidth(piece);
    if (!mark.empty()) {
      copy += mark;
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

// The end of the word starting at `at`: letters and digits, with an apostrophe, hyphen or dot
// inside ("don't", "well-known", "3.5", "U.S").
std::size_t WordEnd(std::string_view source, std::size_t at) {
  const std::size_t start = at;
  while (at < source.size() &&
         (IsWordChar(source[at]) ||
          ((source[at] == '\'' || source[at] == '-' || source[at] == '.') &&
           at + 1 < source.size() && IsWordChar(source[at + 1]) && at > start))) {
    ++at;
  }
  return at;
}

// The most words a phrase looked up inside a sentence may have.
constexpr std::size_t kLongestPhrase = 4;

// Titles before a name: the capitalised word after one is a name, kept as it is.
bool IsTitle(std::string_view lower) {
  for (std::string_view title : {"mr", "mrs", "ms", "dr", "prof", "sir", "madam"}) {
    if (lower == title) return true;
  }
  return false;
}

// A word whose following full stop ends no sentence: a title, an initial ("J."), or a word
// with dots inside ("U.S.", "e.g.").
bool IsAbbreviation(std::string_view word) {
  const std::string lower = LowerAscii(word);
  if (IsTitle(lower) || word.find('.') != std::string_view::npos) return true;
  for (std::string_view abbreviation : {"st", "jr", "sr", "vs", "etc", "inc", "ltd", "co", "no"}) {
    if (lower == abbreviation) return true;
  }
  return word.size() == 1 && word[0] >= 'A' && word[0] <= 'Z';
}

Answer SentenceAnswer(const Dictionary& dictionary, std::string_view source) {
  Answer answer;
  std::string previousWord;  // the word right before, while nothing but a full stop follows it
  bool afterTitle = false;   // the last word was a title ("Mr. Smith")
  std::size_t i = 0;
  while (i < source.size()) {
    if (!IsWordChar(source[i])) {
      const char c = source[i];
      answer.sentence += c;
      const std::string_view wide = FullWidth(c);
      if (c == '.' && IsAbbreviation(previousWord)) {
        // "U.S." ends no sentence; a title's dot goes with its English ("Mr." is 先生).
        if (!IsTitle(LowerAscii(previousWord))) answer.copy += c;
      } else if (!wide.empty()) {
        answer.copy += wide;
      } else if (c != ' ' && c != '\t') {
        answer.copy += c;
      }
      if (c != ' ') previousWord.clear();
      ++i;
      continue;
    }
    // A phrase of the dictionary ("thank you", "of course"), the longest one, else a word.
    const std::size_t wordEnd = WordEnd(source, i);
    std::size_t end = wordEnd;
    std::string equivalent;
    std::vector<std::size_t> phraseEnds;
    for (std::size_t at = wordEnd; phraseEnds.size() < kLongestPhrase - 1;) {
      if (at + 1 >= source.size() || source[at] != ' ' || !IsWordChar(source[at + 1])) break;
      at = WordEnd(source, at + 1);
      phraseEnds.push_back(at);
    }
    for (std::size_t p = phraseEnds.size(); p-- > 0 && equivalent.empty();) {
      const std::vector<std::string> equivalents =
          dictionary.ExactEquivalents(LowerAscii(source.substr(i, phraseEnds[p] - i)));
      if (!equivalents.empty()) {
        equivalent = equivalents.front();
        end = phraseEnds[p];
      }
    }
    // A name after a title stays as it is.
    const bool name = afterTitle && source[i] >= 'A' && source[i] <= 'Z';
    if (name) {
      end = wordEnd;
      equivalent.clear();
    }
    const std::string word(source.substr(i, end - i));
    if (end == wordEnd && !name) equivalent = WordEquivalent(dictionary, word);
    previousWord = word;
    afterTitle = IsTitle(LowerAscii(word));
    answer.sentence += word;
    if (equivalent.empty()) {
      if (!FunctionWords().count(LowerAscii(word))) {
        // An unknown word stays as it is, apart from the equivalents around it.
        if (!answer.copy.empty() && IsWordChar(answer.copy.back())) answer.copy += ' ';
        answer.copy += word;
      }
    } else {
      answer.sentence += "(" + equivalent + ")";
      answer.copy += equivalent;
    }
    i = end;
  }
  return answer;
}

}  // namespace

std::string EscapeReplyText(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  while (!text.empty()) {
    const auto [c, length] = DecodeUtf8(text);
    text.remove_prefix(length);
    if (c == 0 || c == 0xFFFFFFFF) continue;
    if (c >= 0x80) {
      if (c >= 0x10000) {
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
  source = TrimAscii(source);
  if (HasChinese(source)) return ChineseAnswer(dictionary, source);
  std::string_view phrase = source;
  while (!phrase.empty() &&
         (phrase.back() == '.' || phrase.back() == '!' || phrase.back() == '?')) {
    phrase.remove_suffix(1);
  }
  bool oneWord = !phrase.empty();
  for (const char c : phrase) {
    if (!IsWordChar(c) && c != '\'' && c != '-') oneWord = false;
  }
  Answer answer;
  answer.items = dictionary.Equivalents(phrase);
  if (!answer.items.empty() || oneWord || phrase.empty()) return answer;
  return SentenceAnswer(dictionary, source);
}

std::string ReplyFor(const Dictionary& dictionary, std::string_view source) {
  return ReplyText(AnswerFor(dictionary, source));
}

}  // namespace quillorn::service

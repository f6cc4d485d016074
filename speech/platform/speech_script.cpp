/*
 * Splits a UTF-16 text into sentences and into pieces of at most kMaxChunkUnits code units, builds
 * each piece's UTF-8 text with a table of UTF-16 offsets, and finds the words of the text.
 * PrepareSpeech stores only the bounds of each piece beside a shared copy of the text;
 * SpeechChunks::operator[] hands those bounds to MakeChunk, which builds the UTF-8 and offsets
 * anew on each call. SpanOf and From read that offset table to turn the engine's 1-based code
 * point positions back into text offsets. WordsWithin relies on words sorted by position, as
 * FindWords returns them.
 */
#include "speech/platform/speech_script.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace quillorn {
namespace {

bool IsSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v' ||
         c == u'\u00A0' || c == u'\u3000' || (c >= u'\u2000' && c <= u'\u200A') || c == u'\u2028' ||
         c == u'\u2029';
}

// Only the full-width forms lie at or above U+3000, which matters at the fullWidth test below: "…"
// (U+2026) still needs a space behind it to end a sentence.
bool IsTerminal(char16_t c) {
  return c == u'.' || c == u'!' || c == u'?' || c == u'\u3002' || c == u'\uFF01' ||
         c == u'\uFF1F' || c == u'\u2026';
}

bool IsClosing(char16_t c) {
  return c == u'"' || c == u'\'' || c == u')' || c == u']' || c == u'}' || c == u'\u2019' ||
         c == u'\u201D' || c == u'\u300D' || c == u'\u300F' || c == u'\uFF09';
}

bool IsClauseMark(char16_t c) {
  return c == u',' || c == u';' || c == u':' || c == u'\uFF0C' || c == u'\uFF1B' ||
         c == u'\u3001' || c == u'\u2014';
}

bool IsLowerOrDigit(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); }

// Titles whose period ends no sentence.
bool EndsWithTitle(std::u16string_view text, std::size_t periodAt) {
  // A title counts only as a whole word, at the start of the text or after a space or "(": "Mr.
  // Smith" gives periodAt 2 and start 0, so it matches, while "Hydr." is not taken for "Dr".
  static constexpr std::array<std::u16string_view, 10> kTitles = {
      u"Mr", u"Mrs", u"Ms", u"Dr", u"Prof", u"St", u"Jr", u"Sr", u"vs", u"Mt"};
  for (std::u16string_view title : kTitles) {
    if (periodAt < title.size()) continue;
    const std::size_t start = periodAt - title.size();
    if (text.substr(start, title.size()) != title) continue;
    if (start == 0 || IsSpace(text[start - 1]) || text[start - 1] == u'(') return true;
  }
  return false;
}

// True when a blank line begins at `at`: a line break, nothing but spaces, a line break.
bool BlankLineAt(std::u16string_view text, std::size_t at) {
  // The caller keeps `at` inside the text. A line break followed only by spaces up to the end of
  // the text is not counted as a blank line.
  if (text[at] != u'\n') return false;
  for (std::size_t k = at + 1; k < text.size(); ++k) {
    if (text[k] == u'\n') return true;
    if (!IsSpace(text[k])) return false;
  }
  return false;
}

// Standard UTF-8 for a code point that is not a surrogate; MakeChunk replaces surrogates before
// calling. Example: U+3002 becomes E3 80 82.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

SpeechChunk MakeChunk(std::u16string_view text, std::size_t begin, std::size_t end) {
  SpeechChunk chunk;
  // Three bytes per unit covers the worst case: a BMP unit takes at most 3 bytes, and a 4-byte
  // code point spans 2 units.
  chunk.utf8.reserve((end - begin) * 3);
  chunk.unitOffsets.reserve(end - begin + 1);
  for (std::size_t i = begin; i < end;) {
    // One entry per code point, so a surrogate pair gets a single entry: "a😀" at offset 10 gives
    // offsets {10, 11, 13}.
    chunk.unitOffsets.push_back(static_cast<int>(i));
    char32_t cp = text[i];
    std::size_t width = 1;
    // The pair must lie wholly inside the piece; a high surrogate in the piece's last place
    // becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < end && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      width = 2;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate
    } else if (cp == 0) {
      cp = u' ';  // the engine reads its text up to a zero
    }
    AppendUtf8(chunk.utf8, cp);
    i += width;
  }
  chunk.unitOffsets.push_back(static_cast<int>(end));
  return chunk;
}

// Where to cut a sentence piece [begin, end) that is too long: behind the last clause mark or
// space before the limit, or at the limit.
std::size_t CutPoint(std::u16string_view text, std::size_t begin, std::size_t end) {
  // Example: begin 0 gives limit 300. Cutting at k keeps the clause mark in this piece; the space
  // at k starts the next one, and PrepareSpeech skips it.
  const std::size_t limit = begin + kMaxChunkUnits;
  if (end <= limit) return end;
  // The search for a clause mark covers only the later half of the window, so a piece does not
  // come out very short.
  for (std::size_t k = limit; k > begin + kMaxChunkUnits / 2; --k) {
    if (IsClauseMark(text[k - 1]) && IsSpace(text[k])) return k;
  }
  for (std::size_t k = limit; k > begin + 1; --k) {
    if (IsSpace(text[k - 1])) return k;
  }
  std::size_t cut = limit;
  if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;  // keep a surrogate pair
  return cut;
}

// The code point at `at` and the index behind it; a lone surrogate stands for itself.
std::pair<UChar32, std::size_t> CodePointAt(std::u16string_view text, std::size_t at) {
  UChar32 cp;
  std::size_t next = at;
  U16_NEXT(text.data(), next, text.size(), cp);
  return {cp, next};
}

bool IsMark(UChar32 cp) {
  const auto type = static_cast<UCharCategory>(u_charType(cp));
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

// Marks that join two runs of letters or digits into one word: "don't", "well-known", "3.5".
bool IsJoiner(char16_t c) {
  return c == u'\'' || c == u'\u2019' || c == u'-' || c == u'\u2010' || c == u'\u2011' || c == u'.';
}

}  // namespace

TextSpan SpeechChunk::SpanOf(int position, int length) const {
  const int last = static_cast<int>(unitOffsets.size()) - 1;
  // `position` is 1-based. `last` is the index of the end entry, so an out-of-range position maps
  // to an empty span at the chunk's end. Example: for "Bye." with offsets {4, 5, 6, 7, 8},
  // SpanOf(1, 3) gives {4, 3} and SpanOf(5, 2) gives {8, 0}.
  const int from = std::clamp(position - 1, 0, last);
  const int to = std::clamp(from + std::max(length, 0), from, last);
  return {unitOffsets[from], unitOffsets[to] - unitOffsets[from]};
}

SpeechChunk SpeechChunk::From(int unit) const {
  const auto last = unitOffsets.end() - 1;
  // The end entry is left out of the search, so a unit past the last code point gives an empty
  // rest that holds only the end offset.
  const auto first = std::lower_bound(unitOffsets.begin(), last, unit);
  // The byte where that code point starts: count the lead bytes of the code points before it.
  std::size_t byte = 0;
  // Each lead byte starts one code point. Example: "Bye." with unit 6 finds index 2; two lead
  // bytes are skipped, so the rest is "e." with offsets {6, 7, 8}.
  for (auto skipped = first - unitOffsets.begin(); byte < utf8.size(); ++byte) {
    if ((static_cast<unsigned char>(utf8[byte]) & 0xC0) == 0x80) continue;
    if (skipped-- == 0) break;
  }
  SpeechChunk rest;
  rest.utf8 = utf8.substr(byte);
  rest.unitOffsets.assign(first, unitOffsets.end());
  rest.sentence = sentence;
  rest.endsSentence = endsSentence;
  return rest;
}

SpeechChunk SpeechChunks::operator[](std::size_t index) const {
  const Piece& piece = pieces_[index];
  // The piece's UTF-8 is built again on every call, so each call costs a full conversion of that
  // piece.
  SpeechChunk chunk =
      MakeChunk(*text_, static_cast<std::size_t>(piece.begin), static_cast<std::size_t>(piece.end));
  chunk.sentence = piece.sentence;
  chunk.startsSentence = piece.startsSentence;
  chunk.endsSentence = piece.endsSentence;
  return chunk;
}

SpeechChunk SpeechChunks::at(std::size_t index) const {
  if (index >= pieces_.size()) throw std::out_of_range("SpeechChunks::at");
  return (*this)[index];
}

std::u16string_view SpeechChunks::Text() const {
  return text_ ? std::u16string_view(*text_) : std::u16string_view();
}

SpeechScript PrepareSpeech(std::u16string whole) {
  SpeechScript script;
  script.chunks.text_ = std::make_shared<const std::u16string>(std::move(whole));
  const std::u16string_view text = *script.chunks.text_;
  const std::size_t n = text.size();
  std::size_t i = 0;
  // Each round skips spaces, finds the sentence's end, trims trailing spaces, records the sentence
  // and cuts it into pieces. Example: "Hi. Bye." gives the sentences {0, 3} and {4, 4}.
  while (true) {
    while (i < n && IsSpace(text[i])) ++i;
    if (i >= n) break;
    const std::size_t start = i;
    std::size_t end = n;     // one behind the sentence's last character
    std::size_t resume = n;  // where the next sentence is looked for
    for (std::size_t k = start; k < n; ++k) {
      if (BlankLineAt(text, k)) {
        end = k;
        // Resuming at the line break lets the space skip at the top of the loop pass over the
        // blank line.
        resume = k;
        break;
      }
      if (!IsTerminal(text[k])) continue;
      // A run of terminal marks such as "?!" or "..." is treated as one end mark, checked at its
      // last character.
      std::size_t runEnd = k;
      while (runEnd < n && IsTerminal(text[runEnd])) ++runEnd;
      std::size_t after = runEnd;
      while (after < n && IsClosing(text[after])) ++after;
      // Full-width marks end a sentence directly; the others need a space behind them.
      const bool fullWidth = text[runEnd - 1] >= u'\u3000';
      if (after < n && !IsSpace(text[after]) && !fullWidth) {  // "3.5", "a.m.", "?!x"
        // Continuing from after - 1 resumes the scan right behind the closing marks, so "3.5" is
        // not looked at twice.
        k = after - 1;
        continue;
      }
      std::size_t next = after;
      while (next < n && IsSpace(text[next])) ++next;
      // Only a lone "." is tested for a lower-case letter, a digit or a title behind it; "..."
      // followed by "and" still ends the sentence.
      const bool singlePeriod = text[k] == u'.' && runEnd == k + 1;
      if (singlePeriod && next < n && (IsLowerOrDigit(text[next]) || EndsWithTitle(text, k))) {
        k = after - 1;
        continue;
      }
      // The sentence includes its closing quotes or brackets.
      end = after;
      resume = after;
      break;
    }
    while (end > start && IsSpace(text[end - 1])) --end;
    const int sentence = static_cast<int>(script.sentences.size());
    script.sentences.push_back({static_cast<int>(start), static_cast<int>(end - start)});
    // Only the first piece starts the sentence and only the last one ends it; spaces between
    // pieces are skipped, so no piece starts with a space.
    for (std::size_t piece = start; piece < end;) {
      const std::size_t cut = CutPoint(text, piece, end);
      script.chunks.pieces_.push_back(
          {static_cast<int>(piece), static_cast<int>(cut), sentence, piece == start, cut == end});
      piece = cut;
      while (piece < end && IsSpace(text[piece])) ++piece;
    }
    i = resume;
  }
  return script;
}

std::vector<TextSpan> FindWords(std::u16string_view text) {
  std::vector<TextSpan> words;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    auto [cp, next] = CodePointAt(text, i);
    // A code point that is not a letter or digit is skipped whole, so a surrogate pair is never
    // split.
    if (!u_isalnum(cp)) {
      i = next;
      continue;
    }
    const std::size_t start = i;
    i = next;
    while (i < n) {
      std::tie(cp, next) = CodePointAt(text, i);
      if (u_isalnum(cp) || IsMark(cp)) {
        i = next;
      } else if (IsJoiner(text[i]) && next < n && u_isalnum(CodePointAt(text, next).first)) {
        i = next;
      } else {
        break;
      }
    }
    words.push_back({static_cast<int>(start), static_cast<int>(i - start)});
  }
  return words;
}

std::span<const TextSpan> WordsWithin(const std::vector<TextSpan>& words, TextSpan span) {
  const auto byPosition = [](const TextSpan& word, int position) {
    return word.position < position;
  };
  // Two binary searches on start positions. A word that starts inside the span but runs past its
  // end is still included.
  const auto first = std::lower_bound(words.begin(), words.end(), span.position, byPosition);
  const auto last = std::lower_bound(first, words.end(), span.position + span.length, byPosition);
  return {first, last};
}

std::vector<TextSpan> WordsOf(std::u16string_view text, TextSpan span) {
  const std::size_t from =
      std::min(static_cast<std::size_t>(std::max(span.position, 0)), text.size());
  // Only the substring is searched, so a word is cut off at the span's edges; string_view::substr
  // shortens a length that runs past the text.
  std::vector<TextSpan> words =
      FindWords(text.substr(from, static_cast<std::size_t>(std::max(span.length, 0))));
  for (TextSpan& word : words) word.position += span.position;
  return words;
}

}  // namespace quillorn

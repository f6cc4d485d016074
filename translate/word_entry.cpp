/*
 * Reads the lines of a dictionary service's reply for one word back into a WordEntry, and picks
 * the word to look up from selected UTF-16 text. ParseWordEntry takes the first non-blank line as
 * headword and phonetic, then sorts each later line. Inflection lines go to otherLines. Labelled
 * lines are grouped by part of speech through SplitLabel, SplitSenses and AddSenses. Unlabelled
 * lines become senses only until otherLines gets its first line, and go there afterwards. After
 * the loop, one inflection line is moved from otherLines into entry.inflection.
 */
#include "translate/word_entry.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "text/codepage.h"

namespace quillorn {
namespace {

constexpr std::string_view kSenseSeparator = ", ";

// What the service writes after "的" for a form, joined by "和".
constexpr std::array<std::string_view, 7> kFormNames = {
    "过去式", "过去分词", "现在分词", "第三人称单数", "复数", "比较级", "最高级"};

// The words of the stars-and-exams line, besides runs of ★.
constexpr std::array<std::string_view, 9> kStudyWords = {"牛津3000", "中考", "高考", "四级", "六级",
                                                         "考研",     "托福", "雅思", "GRE"};

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  // The length runs from the first to the last non-blank character inclusive: " ab " gives first
  // 1, last 2, length 2.
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// "n. …", "vt. …", "[医] …": the label, and the text after it; none for a line without one.
std::optional<std::pair<std::string_view, std::string_view>> SplitLabel(std::string_view line) {
  std::size_t end = 0;
  if (line.starts_with('[')) {
    end = line.find("] ");
    // end < 2 rejects an empty field such as "[] x", where "] " is found at 1.
    if (end == std::string_view::npos || end < 2) return std::nullopt;
    // Keeps "]" in the label; the "+ 1" below then skips the space after it.
    end += 1;
  } else {
    while (end < line.size() && line[end] >= 'a' && line[end] <= 'z') ++end;
    // The label is 1 to 8 lowercase letters followed by ". ". For "vt. 使", end is 2, becomes 3 to
    // keep the dot, and the text starts at 4.
    if (end == 0 || end > 8 || !line.substr(end).starts_with(". ")) return std::nullopt;
    end += 1;
  }
  return std::pair{line.substr(0, end), Trim(line.substr(end + 1))};
}

// Senses parted at ", " outside brackets, so "为被捕者出(保释金, 罚金)" stays one.
std::vector<std::string> SplitSenses(std::string_view text) {
  static constexpr std::string_view kOpening[] = {"(", "（", "[", "【"};
  static constexpr std::string_view kClosing[] = {")", "）", "]", "】"};
  std::vector<std::string> senses;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view rest = text.substr(i);
    const auto starts = [&](std::string_view mark) { return rest.starts_with(mark); };
    // Moving one byte at a time is fine for the multi-byte marks, because a UTF-8 continuation
    // byte never matches the first byte of a mark.
    if (std::any_of(std::begin(kOpening), std::end(kOpening), starts)) {
      ++depth;
    } else if (std::any_of(std::begin(kClosing), std::end(kClosing), starts)) {
      // Clamped so that an unmatched closing bracket cannot leave depth negative and stop all
      // later splits.
      depth = std::max(depth - 1, 0);
    } else if (depth == 0 && starts(kSenseSeparator)) {
      // Empty pieces are dropped: "a, , b" gives {"a", "b"}.
      if (const std::string_view sense = Trim(text.substr(start, i - start)); !sense.empty()) {
        senses.emplace_back(sense);
      }
      i += kSenseSeparator.size();
      start = i;
      continue;
    }
    ++i;
  }
  if (const std::string_view sense = Trim(text.substr(start)); !sense.empty()) {
    senses.emplace_back(sense);
  }
  return senses;
}

bool IsStudyLine(std::string_view line) {
  bool any = false;
  while (!line.empty()) {
    const std::size_t space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    if (word.empty()) continue;
    std::string_view stars = word;
    while (stars.starts_with("★")) stars.remove_prefix(std::string_view("★").size());
    // Each space-separated word must be all ★ or exactly a study word. A mix such as "★中考" fails,
    // because the word itself is looked up, not the remainder.
    if (!stars.empty() &&
        std::find(kStudyWords.begin(), kStudyWords.end(), word) == kStudyWords.end()) {
      return false;
    }
    any = true;
  }
  // False for a line with no words, so a blank line never counts.
  return any;
}

void AddSenses(std::vector<SenseGroup>& groups, std::string_view label, std::string_view text) {
  auto group = std::find_if(groups.begin(), groups.end(),
                            [label](const SenseGroup& g) { return g.partOfSpeech == label; });
  // A label seen again appends to its first group and skips senses it already holds.
  if (group == groups.end()) {
    groups.push_back({std::string(label), {}});
    group = groups.end() - 1;
  }
  for (std::string& sense : SplitSenses(text)) {
    if (std::find(group->senses.begin(), group->senses.end(), sense) == group->senses.end()) {
      group->senses.push_back(std::move(sense));
    }
  }
  // Only a group created by this call can be left empty, and it is the last one, so erasing it
  // leaves the other groups in place.
  if (group->senses.empty()) groups.erase(group);
}

bool IsLatinLetter(char16_t c) {
  // Beyond ASCII, U+00C0 to U+024F covers the accented Latin letters, except × and ÷.
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
         (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}
bool IsWordCharacter(char16_t c) { return IsLatinLetter(c) || (c >= u'0' && c <= u'9'); }
bool IsInnerMark(char16_t c) { return c == u'\'' || c == u'-' || c == u'.' || c == 0x2019; }

}  // namespace

std::string SenseGroup::Text() const {
  std::string text = partOfSpeech;
  for (std::size_t i = 0; i < senses.size(); ++i) {
    // The first sense follows the label after a space; with an empty label it starts the text with
    // no separator.
    if (!text.empty()) text += i == 0 ? std::string_view(" ") : kSenseSeparator;
    text += senses[i];
  }
  return text;
}

bool IsInflectionLine(std::string_view line) {
  const std::size_t of = line.find("的");
  // The form must follow non-blank text. Form names are matched in a loop, and "和" must be
  // followed by another name: "过去式和" is false.
  if (of == std::string_view::npos || Trim(line.substr(0, of)).empty()) return false;
  std::string_view names = line.substr(of + std::string_view("的").size());
  for (;;) {
    const auto name = std::find_if(kFormNames.begin(), kFormNames.end(),
                                   [names](std::string_view n) { return names.starts_with(n); });
    if (name == kFormNames.end()) return false;
    names.remove_prefix(name->size());
    if (names.empty()) return true;
    if (!names.starts_with("和")) return false;
    names.remove_prefix(std::string_view("和").size());
  }
}

WordEntry ParseWordEntry(const std::vector<std::string>& lines) {
  WordEntry entry;
  bool first = true;
  std::optional<std::size_t> spacedInflection;  // the service's own line, among otherLines
  for (const std::string& raw : lines) {
    const std::string_view line = Trim(raw);
    if (line.empty()) continue;
    // True only for the first non-blank line.
    if (std::exchange(first, false)) {
      // "headword /phonetic/": a headword may hold spaces (a phrase) and dots ("a.m").
      const std::size_t slash = line.find(" /");
      // Requires at least one character between the slashes. For "rose /rəʊz/", slash is 4, so the
      // phonetic starts at 6 and the final "/" is dropped.
      if (slash != std::string_view::npos && line.size() > slash + 3 && line.ends_with('/')) {
        entry.headword = std::string(Trim(line.substr(0, slash)));
        entry.phonetic = std::string(line.substr(slash + 2, line.size() - slash - 3));
      } else {
        entry.headword = std::string(line);
      }
      continue;
    }
    if (IsInflectionLine(line)) {
      // The service says it as "go 的过去式"; the dictionary's own lines lack the space.
      if (!spacedInflection && line.find(" 的") != std::string_view::npos) {
        spacedInflection = entry.otherLines.size();
      }
      entry.otherLines.emplace_back(line);
      continue;
    }
    if (const auto labelled = SplitLabel(line)) {
      AddSenses(entry.senses, labelled->first, labelled->second);
    } else if (IsStudyLine(line) || !entry.otherLines.empty()) {
      entry.otherLines.emplace_back(line);
    } else {
      AddSenses(entry.senses, "", line);
    }
  }
  // Of the lines naming a base, the service's own one; else the first.
  const auto inflection = std::find_if(entry.otherLines.begin(), entry.otherLines.end(),
                                       [](const std::string& l) { return IsInflectionLine(l); });
  // The spaced line wins over an earlier unspaced one; otherwise the first inflection line is
  // taken.
  if (spacedInflection || inflection != entry.otherLines.end()) {
    const auto chosen =
        spacedInflection ? entry.otherLines.begin() + static_cast<std::ptrdiff_t>(*spacedInflection)
                         : inflection;
    entry.inflection = std::move(*chosen);
    entry.otherLines.erase(chosen);
  }
  return entry;
}

// Converts each line to UTF-8 and reuses the UTF-8 parse.
WordEntry ParseWordEntry(const std::vector<std::u16string>& lines) {
  std::vector<std::string> utf8;
  utf8.reserve(lines.size());
  for (const std::u16string& line : lines) utf8.push_back(Utf16ToUtf8(line));
  return ParseWordEntry(utf8);
}

std::u16string LookupWord(std::u16string_view selected) {
  constexpr std::size_t kLongest = 64;
  std::size_t begin = 0, end = selected.size();
  while (begin < end && !IsWordCharacter(selected[begin])) ++begin;
  while (end > begin && !IsWordCharacter(selected[end - 1])) --end;
  const std::u16string_view word = selected.substr(begin, end - begin);
  // The limit counts UTF-16 units.
  if (word.empty() || word.size() > kLongest) return {};
  // Needs at least one Latin letter, so "123" gives "".
  if (!std::any_of(word.begin(), word.end(), IsLatinLetter)) return {};
  for (char16_t c : word) {
    // A space or any other character inside rejects the selection, so phrases give "".
    if (!IsWordCharacter(c) && !IsInnerMark(c)) return {};
  }
  std::u16string result(word);
  // The right single quotation mark becomes an ASCII apostrophe: "don’t" becomes "don't".
  std::replace(result.begin(), result.end(), char16_t{0x2019}, u'\'');
  return result;
}

}  // namespace quillorn

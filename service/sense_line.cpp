/*
 * Splits one line of an entry's senses into its label and senses. ParseSenseLine trims the line,
 * SplitLabel takes off a bracketed field label or a short lower-case part-of-speech label, and a
 * scan of the rest cuts senses at separators that stand outside any brackets. The label and senses
 * are views into the line passed in, so they stay valid only while that text does.
 */
#include "service/sense_line.h"

namespace quillorn::service {
namespace {

constexpr std::string_view kSpaces[] = {" ", "\t", "\u3000"};
constexpr std::string_view kSeparators[] = {",", ";", "，", "；"};
constexpr std::string_view kOpening[] = {"(", "（", "[", "【"};
constexpr std::string_view kClosing[] = {")", "）", "]", "】"};

// The one of `marks` that `text` starts with, "" when none.
template <std::size_t N>
std::string_view StartingMark(std::string_view text, const std::string_view (&marks)[N]) {
  for (std::string_view mark : marks) {
    if (text.substr(0, mark.size()) == mark) return mark;
  }
  return std::string_view();
}

std::string_view Trimmed(std::string_view s) {
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    for (std::string_view space : kSpaces) {
      if (s.substr(0, space.size()) == space) {
        s.remove_prefix(space.size());
        trimmed = true;
      }
      if (s.size() >= space.size() && s.substr(s.size() - space.size()) == space) {
        s.remove_suffix(space.size());
        trimmed = true;
      }
    }
  }
  return s;
}

bool IsLowerAscii(char c) { return c >= 'a' && c <= 'z'; }

// The label at the start of a trimmed line and the rest.
std::pair<std::string_view, std::string_view> SplitLabel(std::string_view line) {
  // A '[' with no ']' falls through to the part-of-speech test and then to no label.
  if (!line.empty() && line[0] == '[') {
    const std::size_t close = line.find(']');
    if (close != std::string_view::npos) return {line.substr(0, close + 1), line.substr(close + 1)};
  }
  // "n.", "vt.", "abbr.": a few lower-case letters, a dot, then a space or the end.
  std::size_t letters = 0;
  while (letters < line.size() && letters < 8 && IsLowerAscii(line[letters])) ++letters;
  // Up to eight lower-case letters: "abbr. x" gives "abbr." and " x"; "etc.x" and "Adj." give no
  // label.
  if (letters > 0 && letters < line.size() && line[letters] == '.' &&
      (letters + 1 == line.size() || line[letters + 1] == ' ')) {
    return {line.substr(0, letters + 1), line.substr(letters + 1)};
  }
  return {std::string_view(), line};
}

}  // namespace

SenseLine ParseSenseLine(std::string_view line) {
  SenseLine parsed;
  // Not a structured binding: the lambda below uses the text (which clang 14 cannot capture).
  const auto split = SplitLabel(Trimmed(line));
  parsed.label = split.first;
  const std::string_view rest = split.second;
  // One depth for all bracket kinds, so the comma in "(a, b)" stays inside one sense; an unmatched
  // closer never takes it below zero.
  int depth = 0;
  std::size_t start = 0;
  std::size_t at = 0;
  const auto close = [&](std::size_t end) {
    const std::string_view sense = Trimmed(rest.substr(start, end - start));
    if (!sense.empty()) parsed.senses.push_back(sense);
  };
  while (at < rest.size()) {
    const std::string_view tail = rest.substr(at);
    if (const std::string_view mark = StartingMark(tail, kOpening); !mark.empty()) {
      ++depth;
      at += mark.size();
    } else if (const std::string_view mark = StartingMark(tail, kClosing); !mark.empty()) {
      if (depth > 0) --depth;
      at += mark.size();
    } else if (const std::string_view mark = StartingMark(tail, kSeparators);
               !mark.empty() && depth == 0) {
      close(at);
      at += mark.size();
      start = at;
    } else {
      // Stepping one byte is enough: a UTF-8 continuation byte never begins any of the marks, so
      // no mark is matched inside a character.
      ++at;
    }
  }
  // The last sense runs to the end; an empty rest gives no senses.
  close(rest.size());
  return parsed;
}

std::string SenseLine::Text(std::size_t limit) const {
  std::string text(label);
  for (std::size_t i = 0; i < senses.size() && i < limit; ++i) {
    // Label "n." with senses 玫瑰 and 蔷薇 gives "n. 玫瑰, 蔷薇"; without a label, "玫瑰, 蔷薇"; a limit of 0
    // gives the label alone.
    text += i == 0 ? (label.empty() ? "" : " ") : ", ";
    text += senses[i];
  }
  return text;
}

std::string_view PartOfSpeechClass(std::string_view label) {
  if (label == "v." || label == "vt." || label == "vi." || label == "aux.") return "v";
  if (label == "a." || label == "adj." || label == "s.") return "a";
  return label;
}

bool IsFieldLabel(std::string_view label) { return !label.empty() && label[0] == '['; }

}  // namespace quillorn::service

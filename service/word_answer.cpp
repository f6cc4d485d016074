/*
 * Turns a typed word into reply lines. ReadWord normalizes the word with LookupKey, then looks up
 * its own entry and a base entry with form codes through the dictionary's form list. For a single
 * word that matches neither, it falls back to BaseForms' spelling guesses. WordItems then decides
 * whose lines lead, names the inflection and ends with the StudyLine of the entry it showed.
 */
#include "service/word_answer.h"

#include <algorithm>

#include "service/index_builder.h"
#include "service/sense_line.h"
#include "service/word_forms.h"

namespace quillorn::service {
namespace {

// Ranks from 1 up to this value count as common; a rank of 0 is treated as unranked.
constexpr int kCommonRank = 3000;

bool HasTag(std::string_view tags, std::string_view tag) {
  for (std::string_view t : SplitFields(tags, ' ')) {
    if (t == tag) return true;
  }
  return false;
}

std::string HeadwordLine(const Entry& entry) {
  std::string line(entry.headword);
  if (!entry.phonetic.empty()) line += " /" + std::string(entry.phonetic) + "/";
  return line;
}

// The lines of `base` for a form named by `codes`, then those of `own` (if any) with the senses
// `base` has not got.
std::vector<std::string> FormLines(const Entry& base, std::string_view codes, const Entry* own) {
  std::vector<std::string> lines;
  std::vector<std::string_view> known;
  // The base's lines of the form's part of speech come first. Every sense they list is remembered,
  // so the own entry cannot repeat it.
  for (std::string_view line : LinesOfKindFirst(base, FormPartOfSpeech(codes, false))) {
    lines.emplace_back(line);
    const SenseLine parsed = ParseSenseLine(line);
    known.insert(known.end(), parsed.senses.begin(), parsed.senses.end());
  }
  // An own line keeps only the senses the base lacks; a line whose senses were all removed is
  // dropped.
  for (std::string_view line : own ? own->Lines() : std::vector<std::string_view>()) {
    SenseLine parsed = ParseSenseLine(line);
    std::erase_if(parsed.senses, [&known](std::string_view sense) {
      return std::find(known.begin(), known.end(), sense) != known.end();
    });
    if (!parsed.senses.empty()) lines.push_back(parsed.Text());
  }
  // The cap applies after merging, so the own entry's extra lines are the first to be cut.
  if (lines.size() > kMaxSenseLines) lines.resize(kMaxSenseLines);
  return lines;
}

}  // namespace

bool WordReading::OwnIsMinor() const {
  // This needs both entries. An own entry with senses is still minor when it has collins 0 and no
  // oxford flag, and one with stars but no lines is minor too.
  return own && base && ((own->collins == 0 && !own->oxford) || own->lines.empty());
}

std::string LookupKey(std::string_view text) {
  std::string key;
  while (!text.empty()) {
    // U+2019 takes three bytes in UTF-8, hence the prefix of length 3; "don’t" becomes "don't".
    if (text.substr(0, 3) == "\u2019") {  // ’
      key += '\'';
      text.remove_prefix(3);
      continue;
    }
    const char c = text.front();
    text.remove_prefix(1);
    const bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (space) {
      // Runs of whitespace collapse to one space, and leading whitespace adds none because the key
      // is still empty.
      if (!key.empty() && key.back() != ' ') key += ' ';
    } else {
      // Only ASCII letters are lowered; multi-byte UTF-8 passes through unchanged.
      key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  if (!key.empty() && key.back() == ' ') key.pop_back();
  return key;
}

WordReading ReadWord(const Dictionary& dictionary, std::string_view word) {
  const std::string key = LookupKey(word);
  WordReading reading;
  reading.own = dictionary.Find(key);
  // The first listed form whose base has an entry wins, and its codes go with it.
  for (const FormOf& form : dictionary.FormsOf(key)) {
    reading.base = dictionary.Find(form.base);
    if (reading.base) {
      reading.codes = std::string(form.codes);
      break;
    }
  }
  if (reading.Known() || key.find(' ') != std::string::npos) return reading;
  // Neither an entry nor a known form: a regular ending or a British spelling, guessed.
  const std::vector<std::string> forms = BaseForms(key);
  // Index 0 is the key itself and was already tried. A guessed base leaves codes empty, which
  // WordItems reads as a guess.
  for (std::size_t i = 1; i < forms.size() && !reading.base; ++i) {
    reading.base = dictionary.Find(forms[i]);
  }
  return reading;
}

std::vector<std::string> WordItems(const Dictionary& dictionary, std::string_view word) {
  const WordReading reading = ReadWord(dictionary, word);
  std::vector<std::string> items;
  if (!reading.Known()) return items;
  // A base only guessed from the spelling answers as itself.
  if (!reading.own && reading.codes.empty()) {
    items.push_back(HeadwordLine(*reading.base));
    for (std::string_view line : reading.base->Lines()) items.emplace_back(line);
    if (std::string study = StudyLine(*reading.base); !study.empty()) items.push_back(study);
    return items;
  }
  const Entry* studied = nullptr;
  // Without an own entry, the normalized typed word serves as the headword. A minor own entry
  // keeps its headword, but the base's lines come first.
  if (!reading.own || reading.OwnIsMinor()) {
    items.push_back(reading.own ? HeadwordLine(*reading.own) : LookupKey(word));
    for (std::string& line :
         FormLines(*reading.base, reading.codes, reading.own ? &*reading.own : nullptr)) {
      items.push_back(std::move(line));
    }
    studied = &*reading.base;
  } else {
    items.push_back(HeadwordLine(*reading.own));
    for (std::string_view line : reading.own->Lines()) items.emplace_back(line);
    studied = &*reading.own;
  }
  // For example, base "rise" with codes "pd" adds "rise 的过去式和过去分词".
  if (reading.base && !reading.codes.empty()) {
    items.push_back(std::string(reading.base->headword) + " 的" + FormNames(reading.codes));
  }
  if (std::string study = StudyLine(*studied); !study.empty()) items.push_back(study);
  return items;
}

std::string_view FormPartOfSpeech(std::string_view codes, bool verbLikely) {
  // With codes "3s", verb and plural are both true, so the result is "v" only when verbLikely and
  // "n." otherwise. The codes r and t count only when neither of those applies.
  const bool verb = codes.find_first_of("pdi3") != std::string_view::npos;
  const bool plural = codes.find('s') != std::string_view::npos;
  if (verb && (!plural || verbLikely)) return "v";
  if (plural) return "n.";
  if (codes.find_first_of("rt") != std::string_view::npos) return "a";
  return std::string_view();
}

std::vector<std::string_view> LinesOfKindFirst(const Entry& entry, std::string_view kind) {
  std::vector<std::string_view> lines = entry.Lines();
  if (kind.empty()) return lines;
  // stable_partition keeps the dictionary's order within each group.
  std::stable_partition(lines.begin(), lines.end(), [kind](std::string_view line) {
    const std::string_view lineKind = PartOfSpeechClass(ParseSenseLine(line).label);
    return lineKind == kind || (kind == "a" && lineKind == "adv.");
  });
  return lines;
}

std::string FormNames(std::string_view codes) {
  static constexpr std::pair<char, std::string_view> kNames[] = {
      {'p', "过去式"}, {'d', "过去分词"}, {'i', "现在分词"}, {'3', "第三人称单数"},
      {'s', "复数"},   {'r', "比较级"},   {'t', "最高级"}};
  std::string names;
  // Names follow the table's order, so "dp" gives the same text as "pd".
  for (const auto& [code, name] : kNames) {
    if (codes.find(code) == std::string_view::npos) continue;
    if (!names.empty()) names += "和";
    names += name;
  }
  return names;
}

std::string StudyLine(const Entry& entry) {
  static constexpr std::pair<std::string_view, std::string_view> kExams[] = {
      {"zk", "中考"}, {"gk", "高考"},    {"cet4", "四级"},  {"cet6", "六级"},
      {"ky", "考研"}, {"toefl", "托福"}, {"ielts", "雅思"}, {"gre", "GRE"}};
  std::string line;
  // At most five stars; a collins value of zero or below gives none.
  for (int i = 0; i < entry.collins && i < 5; ++i) line += "★";
  const auto add = [&line](std::string_view part) {
    if (!line.empty()) line += ' ';
    line += part;
  };
  if (entry.oxford) add("牛津3000");
  for (const auto& [tag, name] : kExams) {
    if (HasTag(entry.tags, tag)) add(name);
  }
  return line;
}

bool IsCommonWord(const Entry& entry) {
  return HasTag(entry.tags, "zk") || HasTag(entry.tags, "gk") ||
         (entry.bnc > 0 && entry.bnc <= kCommonRank) || (entry.frq > 0 && entry.frq <= kCommonRank);
}

}  // namespace quillorn::service

#include "service/annotation.h"

#include <algorithm>
#include <optional>

#include "service/sense_line.h"
#include "service/word_answer.h"

namespace quillorn::service {
namespace {

// The most words a phrase looked up inside a sentence may have.
constexpr std::size_t kLongestPhrase = 4;
// Senses in brackets after a word, and on its own line for each part of speech.
constexpr std::size_t kSensesInText = 2;
constexpr std::size_t kSensesOnLine = 3;

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

bool HasDigit(std::string_view word) {
  return std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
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

bool IsOneOf(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Titles before a name: the capitalised word after one is a name, kept as it is.
bool IsTitle(std::string_view lower) {
  return IsOneOf(lower, {"mr", "mrs", "ms", "dr", "prof", "sir", "madam"});
}

bool IsPronoun(std::string_view lower) {
  return IsOneOf(lower, {"i",         "you",     "he",        "she",        "it",       "we",
                         "they",      "who",     "that",      "this",       "these",    "those",
                         "one",       "someone", "everyone",  "anyone",     "nobody",   "somebody",
                         "everybody", "anybody", "something", "everything", "anything", "nothing"});
}

// Words a phrase of the dictionary may not start with inside a sentence: "the rest of" and
// "for the rest" say nothing "rest" does not.
bool IsFunctionWord(std::string_view lower) {
  return IsPronoun(lower) ||
         IsOneOf(
             lower,
             {"the",  "a",     "an",    "of",  "to",   "in",    "on",    "at",     "for", "from",
              "by",   "with",  "about", "as",  "into", "over",  "and",   "or",     "but", "if",
              "than", "is",    "are",   "was", "were", "be",    "been",  "am",     "do",  "does",
              "did",  "have",  "has",   "had", "will", "would", "shall", "should", "can", "could",
              "may",  "might", "must",  "not", "no",   "my",    "your",  "his",    "her", "its",
              "our",  "their", "me",    "him", "us",   "them",  "so",    "very"});
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() > suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A contraction of a pronoun or auxiliary ("can't", "they're", "I'll"), which has no gloss to
// give.
bool IsContraction(std::string_view lower) {
  for (std::string_view ending : {"n't", "'re", "'ve", "'ll", "'d", "'m"}) {
    if (EndsWith(lower, ending)) return true;
  }
  return false;
}

bool HasVerbCode(std::string_view codes) {
  return codes.find_first_of("pdi3") != std::string_view::npos;
}

// How one word or phrase of the text is read: the entry whose senses it takes, and the line.
struct Choice {
  std::optional<Entry> entry;
  std::string line;
};

Choice Choose(const Dictionary& dictionary, std::string_view word, bool afterNoun) {
  const WordReading reading = ReadWord(dictionary, word);
  Choice choice;
  if (!reading.Known()) return choice;
  const bool useBase = reading.base && (!reading.own || reading.OwnIsMinor() ||
                                        (afterNoun && HasVerbCode(reading.codes)));
  const Entry& entry = useBase ? *reading.base : *reading.own;
  if (entry.lines.empty()) return choice;
  choice.entry = entry;
  choice.line =
      useBase && !reading.codes.empty()
          ? std::string(LinesOfKindFirst(entry, FormPartOfSpeech(reading.codes, afterNoun)).front())
          : std::string(entry.Lines().front());
  return choice;
}

// True when `word` (as typed) is a common word, or a form of one.
bool IsCommonToken(const Dictionary& dictionary, std::string_view word) {
  const WordReading reading = ReadWord(dictionary, word);
  if (reading.own && !reading.OwnIsMinor() && IsCommonWord(*reading.own)) return true;
  return reading.base && IsCommonWord(*reading.base);
}

// True when some line of `entry` is of general use, not only of a field ("[法] 由...执行" of
// "discharged by" is a law term, no phrase to read a sentence by).
bool HasGeneralLine(const Entry& entry) {
  for (std::string_view line : entry.Lines()) {
    if (!IsFieldLabel(ParseSenseLine(line).label)) return true;
  }
  return false;
}

// The dictionary phrase of two to four words starting at `at` (the longest), through the base
// of its first word too ("took off" is "take off"); `end` is set to where it ends. A phrase of
// common words only ("go to school", "central bank") is left to its words, and so is one found
// through a base that is a function word or ends with one ("was discharged from hospital" is no
// "be discharged from hospital", "discharged from" no "discharge from").
Choice ChoosePhrase(const Dictionary& dictionary, std::string_view source, std::size_t at,
                    std::size_t wordEnd, std::size_t& end) {
  Choice choice;
  const std::string first = LookupKey(source.substr(at, wordEnd - at));
  std::vector<std::size_t> phraseEnds;
  for (std::size_t e = wordEnd; phraseEnds.size() < kLongestPhrase - 1;) {
    if (e + 1 >= source.size() || source[e] != ' ' || !IsWordChar(source[e + 1])) break;
    e = WordEnd(source, e + 1);
    phraseEnds.push_back(e);
  }
  if (phraseEnds.empty()) return choice;
  std::vector<std::string> firstWords = {first};
  if (!IsFunctionWord(first)) {
    for (const FormOf& form : dictionary.FormsOf(first)) firstWords.emplace_back(form.base);
  }
  bool common = IsCommonToken(dictionary, first);
  std::vector<bool> commonTo;  // whether all words up to each phrase end are common
  for (std::size_t w = wordEnd + 1, p = 0; p < phraseEnds.size(); w = phraseEnds[p++] + 1) {
    common = common && IsCommonToken(dictionary, source.substr(w, phraseEnds[p] - w));
    commonTo.push_back(common);
  }
  for (std::size_t p = phraseEnds.size(); p-- > 0;) {
    if (commonTo[p]) continue;
    const std::size_t lastWord = source.rfind(' ', phraseEnds[p] - 1) + 1;
    const bool endsWithFunctionWord =
        IsFunctionWord(LookupKey(source.substr(lastWord, phraseEnds[p] - lastWord)));
    const std::string rest = LookupKey(source.substr(wordEnd, phraseEnds[p] - wordEnd));
    for (std::size_t f = 0; f < firstWords.size() && (f == 0 || !endsWithFunctionWord); ++f) {
      std::optional<Entry> entry = dictionary.Find(firstWords[f] + " " + rest);
      if (entry && !entry->lines.empty() && HasGeneralLine(*entry)) {
        choice.line = std::string(entry->Lines().front());
        choice.entry = std::move(entry);
        end = phraseEnds[p];
        return choice;
      }
    }
  }
  return choice;
}

// "discharge /dɪsˈtʃɑːdʒ/ vt. 卸下, 放出, 解雇; n. 卸货, 流出": the chosen line, then the first
// line of another part of speech.
std::string WordLine(const Entry& entry, const std::string& chosen) {
  std::string text(entry.headword);
  if (!entry.phonetic.empty()) text += " /" + std::string(entry.phonetic) + "/";
  const SenseLine first = ParseSenseLine(chosen);
  text += ' ';
  text += first.Text(kSensesOnLine);
  if (first.label.empty()) return text;
  const std::string_view kind = PartOfSpeechClass(first.label);
  for (std::string_view line : entry.Lines()) {
    const SenseLine other = ParseSenseLine(line);
    if (other.label.empty() || IsFieldLabel(other.label) ||
        PartOfSpeechClass(other.label) == kind) {
      continue;
    }
    text += "; " + other.Text(kSensesOnLine);
    break;
  }
  return text;
}

}  // namespace

std::vector<std::string> SentenceItems(const Dictionary& dictionary, std::string_view text) {
  std::string annotated;
  std::vector<std::string> wordLines;
  std::vector<std::string> explained;  // keys of the entries with a line
  bool anyKnown = false;
  bool afterNoun = false;   // the word just before is a noun or pronoun
  bool afterTitle = false;  // the word just before is a title ("Mr. Smith")
  std::size_t i = 0;
  while (i < text.size()) {
    if (!IsWordChar(text[i])) {
      if (text[i] != ' ') afterNoun = false;
      if (text[i] != ' ' && text[i] != '.') afterTitle = false;
      annotated += text[i++];
      continue;
    }
    const std::size_t wordEnd = WordEnd(text, i);
    const std::string_view word = text.substr(i, wordEnd - i);
    const std::string lower = LookupKey(word);
    const bool name = afterTitle && IsUpper(word[0]);
    afterTitle = IsTitle(lower);
    std::size_t end = wordEnd;
    Choice choice;
    if (!name && !HasDigit(word) && !IsContraction(lower)) {
      choice = ChoosePhrase(dictionary, text, i, wordEnd, end);
      // A possessive is its noun ("the government's", "it's" as "it is" too).
      const std::string_view noun = EndsWith(lower, "'s") ? word.substr(0, word.size() - 2) : word;
      if (!choice.entry) choice = Choose(dictionary, noun, afterNoun);
    }
    annotated += text.substr(i, end - i);
    if (choice.entry) {
      anyKnown = true;
      const Entry& entry = *choice.entry;
      const SenseLine line = ParseSenseLine(choice.line);
      if (!IsCommonWord(entry) && !line.senses.empty()) {
        SenseLine shown{std::string_view(), line.senses};
        annotated += "(" + shown.Text(kSensesInText) + ")";
        if (std::find(explained.begin(), explained.end(), entry.key) == explained.end()) {
          explained.emplace_back(entry.key);
          wordLines.push_back(WordLine(entry, choice.line));
        }
      }
      afterNoun = IsPronoun(lower) || PartOfSpeechClass(line.label) == "n.";
    } else {
      afterNoun = name || IsPronoun(lower);
    }
    i = end;
  }
  if (!anyKnown) return {};
  std::vector<std::string> items = {annotated};
  items.insert(items.end(), wordLines.begin(), wordLines.end());
  return items;
}

}  // namespace quillorn::service

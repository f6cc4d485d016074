/*
 * Guesses candidate base words for an English word by spelling rules alone. BaseForms lowercases
 * the word and stops at a fixed list of words that only look inflected. Otherwise it adds an
 * irregular-table match, then stems made by stripping regular endings, then the American spelling
 * of each candidate gathered so far. Candidates are deduplicated, and ReadWord tries them in order
 * against the dictionary.
 */
#include "service/word_forms.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "service/dictionary.h"

namespace quillorn::service {
namespace {

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool IsVowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

// Words that only look inflected: they are their own base ("news" is not a form of "new").
bool IsOwnBase(std::string_view word) {
  // Checked before any stripping, so "thing" does not yield "th" and "the".
  static const std::unordered_set<std::string_view> words = {
      "news",       "goods",     "clothes", "means",    "species",     "series",      "physics",
      "always",     "morning",   "evening", "during",   "nothing",     "something",   "anything",
      "everything", "thing",     "king",    "ring",     "spring",      "string",      "building",
      "meeting",    "feeling",   "ceiling", "wedding",  "interesting", "bed",         "red",
      "need",       "speed",     "seed",    "feed",     "hundred",     "later",       "this",
      "his",        "its",       "perhaps", "politics", "economics",   "mathematics", "glasses",
      "sometimes",  "afternoon", "corner",  "number",   "water",       "paper",       "after",
      "never",      "ever",      "over",    "under",    "winter",      "summer",      "mother",
      "father",     "brother",   "sister",  "daughter", "computer",    "dinner",      "letter",
      "weather",    "together",  "river",   "flower",   "finger",      "answer",      "center",
      "offer",      "order",     "matter",  "member",   "power",       "sugar"};
  return words.count(word) != 0;
}

// The American spelling of a British one, "" when there is none to give:
//   AmericanSpelling("colour") == "color", AmericanSpelling("favourite") == "favorite",
//   AmericanSpelling("licence") == "license",
//   AmericanSpelling("centre") == "center", AmericanSpelling("realise") == "realize",
//   AmericanSpelling("analyse") == "analyze", AmericanSpelling("catalogue") == "catalog"
std::string AmericanSpelling(const std::string& word) {
  // Each rule has a minimum length, so short words such as "hour" or "tree" are left alone.
  const std::size_t n = word.size();
  const auto replaced = [&](std::size_t cut, std::string_view with) {
    return word.substr(0, n - cut) + std::string(with);
  };
  // The first matching rule wins; "favourite" does not end in "our", so it reaches the next rule.
  if (n > 4 && EndsWith(word, "our")) return replaced(3, "or");
  if (n > 7 && EndsWith(word, "ourite")) return replaced(6, "orite");  // favourite
  // Only the final "ce" is replaced: "licence" becomes "license".
  if (n > 5 && (EndsWith(word, "cence") || EndsWith(word, "fence"))) return replaced(2, "se");
  if (n > 4 && (EndsWith(word, "tre") || EndsWith(word, "bre"))) return replaced(2, "er");
  if (n > 5 && EndsWith(word, "ise")) return replaced(2, "ze");
  if (n > 5 && EndsWith(word, "yse")) return replaced(2, "ze");
  // The final "ue" is dropped: "catalogue" (9 letters) becomes "catalog".
  if (n > 6 && EndsWith(word, "ogue")) return replaced(2, "");
  return "";
}

// Keys and values are string literals, so the views stay valid for the whole run.
const std::unordered_map<std::string_view, std::string_view>& IrregularForms() {
  static const std::unordered_map<std::string_view, std::string_view> forms = {
      {"am", "be"},          {"is", "be"},         {"are", "be"},
      {"was", "be"},         {"were", "be"},       {"been", "be"},
      {"has", "have"},       {"had", "have"},      {"did", "do"},
      {"does", "do"},        {"done", "do"},       {"went", "go"},
      {"gone", "go"},        {"goes", "go"},       {"saw", "see"},
      {"seen", "see"},       {"ate", "eat"},       {"eaten", "eat"},
      {"ran", "run"},        {"came", "come"},     {"took", "take"},
      {"taken", "take"},     {"gave", "give"},     {"given", "give"},
      {"made", "make"},      {"said", "say"},      {"got", "get"},
      {"knew", "know"},      {"known", "know"},    {"thought", "think"},
      {"told", "tell"},      {"found", "find"},    {"left", "leave"},
      {"felt", "feel"},      {"brought", "bring"}, {"bought", "buy"},
      {"wrote", "write"},    {"written", "write"}, {"spoke", "speak"},
      {"spoken", "speak"},   {"read", "read"},     {"sat", "sit"},
      {"stood", "stand"},    {"began", "begin"},   {"begun", "begin"},
      {"drank", "drink"},    {"drove", "drive"},   {"flew", "fly"},
      {"slept", "sleep"},    {"taught", "teach"},  {"caught", "catch"},
      {"met", "meet"},       {"paid", "pay"},      {"sold", "sell"},
      {"sent", "send"},      {"built", "build"},   {"lost", "lose"},
      {"heard", "hear"},     {"kept", "keep"},     {"won", "win"},
      {"children", "child"}, {"men", "man"},       {"women", "woman"},
      {"people", "person"},  {"feet", "foot"},     {"teeth", "tooth"},
      {"mice", "mouse"},     {"better", "good"},   {"best", "good"},
      {"worse", "bad"},      {"worst", "bad"},     {"fell", "fall"},
      {"grew", "grow"},      {"held", "hold"},     {"led", "lead"},
      {"swam", "swim"},      {"sang", "sing"},     {"wore", "wear"},
      {"chose", "choose"},   {"forgot", "forget"}, {"understood", "understand"}};
  return forms;
}

}  // namespace

std::vector<std::string> BaseForms(std::string_view word) {
  const std::string w = LowerAscii(word);
  std::vector<std::string> forms = {w};
  if (IsOwnBase(w)) return forms;
  auto add = [&forms](std::string form) {
    // A stem reached by two rules is kept once. Forms shorter than two letters are skipped, which
    // also drops the "" that AmericanSpelling returns.
    if (form.size() >= 2 && std::find(forms.begin(), forms.end(), form) == forms.end()) {
      forms.push_back(std::move(form));
    }
  };
  if (auto it = IrregularForms().find(w); it != IrregularForms().end())
    add(std::string(it->second));
  const std::size_t n = w.size();
  auto stem = [&w, n](std::size_t cut) { return w.substr(0, n - cut); };
  // Several rules can fire on one word: "studies" adds "study" here, then "studi" by the "es" rule
  // and "studie" by the "s" rule.
  if (EndsWith(w, "ies") && n > 4) add(stem(3) + "y");
  if (EndsWith(w, "es") && n > 3) add(stem(2));
  // The "ss" guard keeps "glass" from giving "glas".
  if (EndsWith(w, "s") && !EndsWith(w, "ss") && n > 3) add(stem(1));
  if (EndsWith(w, "ied") && n > 4) add(stem(3) + "y");
  if (EndsWith(w, "ier") && n > 4) add(stem(3) + "y");   // happier
  if (EndsWith(w, "iest") && n > 5) add(stem(4) + "y");  // happiest
  // Each ending adds up to three guesses: the stem with a doubled final consonant undone, the bare
  // stem, and the stem plus e. So "running" gives "run", "runn" and "runne", and "hoped" gives
  // "hop" and "hope".
  for (std::string_view suffix : {"ed", "ing", "er", "est"}) {
    // The length test leaves a stem of at least two letters.
    if (!EndsWith(w, suffix) || n < suffix.size() + 2) continue;
    const std::string base = stem(suffix.size());
    const std::size_t b = base.size();
    if (b >= 2 && base[b - 1] == base[b - 2] && !IsVowel(base[b - 1])) add(base.substr(0, b - 1));
    add(base);
    add(base + "e");
  }
  if (EndsWith(w, "ly") && n > 4) add(stem(2));
  // The dictionary spells the American way; British spellings are looked up that way too.
  for (std::size_t i = 0, found = forms.size(); i < found; ++i) add(AmericanSpelling(forms[i]));
  return forms;
}

}  // namespace quillorn::service

#include "service/dictionary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <utility>

namespace quillorn::service {
namespace {

constexpr std::string_view kHeader = "quillorn-dictionary 1";

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// `s` without its parenthesised parts (nested ones too) and with single spaces.
std::string WithoutParentheses(std::string_view s) {
  std::string out;
  int depth = 0;
  for (const char c : s) {
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else if (depth == 0) {
      if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool IsCrossReference(std::string_view sense) {
  for (std::string_view p :
       {"variant of", "old variant", "surname ", "see ", "used in ", "abbr. ",
        "cl:", "also written", "erhua variant", "japanese variant", "taiwan pr.", "(old)"}) {
    if (StartsWith(sense, p)) return true;
  }
  return false;
}

std::size_t WordCount(std::string_view s) {
  std::size_t n = s.empty() ? 0 : 1;
  for (const char c : s) n += c == ' ';
  return n;
}

bool IsPlainKey(std::string_view s) {
  for (const char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || c == ' ' || c == '-' || c == '\'' || c == '.';
    if (!ok) return false;
  }
  return !s.empty();
}

bool IsProperNoun(const CedictEntry& entry) {
  return !entry.pinyin.empty() && entry.pinyin[0] >= 'A' && entry.pinyin[0] <= 'Z';
}

// True when every character of `s` is a CJK ideograph (3-byte UTF-8 in U+3400..U+9FFF).
bool IsAllIdeographs(std::string_view s) {
  if (s.empty()) return false;
  while (!s.empty()) {
    const unsigned char c = static_cast<unsigned char>(s[0]);
    if (c < 0xE3 || c > 0xE9 || s.size() < 3) return false;
    s.remove_prefix(3);
  }
  return true;
}

// True for a meaning marked as belonging to older, literary, regional or slang use:
//   IsDatedMeaning("(archaic) many") == true, IsDatedMeaning("book") == false
bool IsDatedMeaning(std::string_view meaning) {
  for (std::string_view p : {"(archaic", "(literary", "(old", "(classical", "(dialect", "(slang",
                             "(Internet slang", "(Tw)", "(Cantonese", "(obsolete"}) {
    if (StartsWith(meaning, p)) return true;
  }
  return false;
}

// A short gloss for one entry: its first meaning that is no cross-reference, first sense.
std::string EntryGloss(const CedictEntry& entry) {
  for (const std::string& meaning : entry.meanings) {
    std::string sense = WithoutParentheses(meaning.substr(0, meaning.find(';')));
    sense = std::string(Trim(sense));
    if (sense.empty() || IsCrossReference(LowerAscii(sense))) continue;
    if (StartsWith(sense, "to ") && sense.size() > 3) sense.erase(0, 3);  // "to love" -> "love"
    return sense;
  }
  return "";
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool IsVowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

// Keys whose usual equivalents the counts would not put first, with those equivalents in order.
const std::vector<std::pair<std::string_view, std::vector<std::string_view>>>&
PreferredEquivalents() {
  static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> table = {
      {"morning", {"早上", "上午", "早晨"}},
      {"evening", {"晚上", "傍晚"}},
      {"every", {"每", "每个"}},
      {"thank you", {"谢谢"}},
      {"thanks", {"谢谢", "感谢"}},
      {"glasses", {"眼镜"}},
      {"take", {"拿", "取", "带"}},
      {"see", {"看", "看见", "见"}},
      {"look", {"看"}},
      {"hello", {"你好"}},
      {"goodbye", {"再见"}},
      {"yes", {"是", "对"}},
      {"no", {"不", "没有"}},
      {"please", {"请"}},
      {"sorry", {"对不起", "抱歉"}},
      {"today", {"今天"}},
      {"tomorrow", {"明天"}},
      {"yesterday", {"昨天"}},
      {"night", {"夜", "晚上"}},
      {"price", {"价格"}},
      {"week", {"星期", "周"}},
      {"of course", {"当然"}},
      {"copy", {"复制", "拷贝", "副本"}},
      {"give", {"给", "交给", "送"}},
      {"other", {"其他", "别的", "另"}},
      {"first", {"第一", "首先", "最初"}},
      {"able", {"能", "能够"}},
      {"same", {"相同", "一样", "同"}},
      {"next", {"下一个", "下", "其次"}},
      {"leave", {"离开", "留下", "留"}},
      {"little", {"小", "少", "一点"}},
      {"point", {"点", "要点", "分"}},
      {"life", {"生活", "生命"}},
      {"own", {"自己的", "拥有"}},
      {"favorite", {"最喜欢", "喜爱"}},
      {"agree", {"同意"}},
  };
  return table;
}

// Words that only look inflected: they are their own base ("news" is not a form of "new").
bool IsOwnBase(std::string_view word) {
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
  const std::size_t n = word.size();
  const auto replaced = [&](std::size_t cut, std::string_view with) {
    return word.substr(0, n - cut) + std::string(with);
  };
  if (n > 4 && EndsWith(word, "our")) return replaced(3, "or");
  if (n > 7 && EndsWith(word, "ourite")) return replaced(6, "orite");  // favourite
  if (n > 5 && (EndsWith(word, "cence") || EndsWith(word, "fence"))) return replaced(2, "se");
  if (n > 4 && (EndsWith(word, "tre") || EndsWith(word, "bre"))) return replaced(2, "er");
  if (n > 5 && EndsWith(word, "ise")) return replaced(2, "ze");
  if (n > 5 && EndsWith(word, "yse")) return replaced(2, "ze");
  if (n > 6 && EndsWith(word, "ogue")) return replaced(2, "");
  return "";
}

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

// The whole file at `path` in `out`, read at once when its size is known.
bool ReadWholeFile(const std::string& path, std::string& out) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  const std::size_t size =
      fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  // One byte more than the file, so the read that finds its end needs no larger buffer.
  out.resize(size + 1);
  std::size_t used = 0;
  bool ok = true;
  while (true) {
    if (used == out.size()) out.resize(out.size() * 2);
    const ssize_t got = read(fd, out.data() + used, out.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    used += static_cast<std::size_t>(got);
  }
  close(fd);
  out.resize(used);
  return ok;
}

// The line of `text` from `at` to its end (without the line break).
std::string_view LineAt(std::string_view text, std::uint32_t at) {
  const std::string_view rest = text.substr(at);
  return rest.substr(0, rest.find('\n'));
}

// The key field starting at `at`: an index line's second field, which a tab always ends.
std::string_view KeyAt(std::string_view text, std::uint32_t at) {
  return text.substr(at, text.find('\t', at) - at);
}

void SortByKey(std::string_view text, std::vector<std::uint32_t>& offsets) {
  // Stable, so that lines of one key stay in file order.
  std::stable_sort(offsets.begin(), offsets.end(), [text](std::uint32_t a, std::uint32_t b) {
    return KeyAt(text, a) < KeyAt(text, b);
  });
}

// Of sorted `offsets`, only the last of each run of one key.
void KeepLastOfEachKey(std::string_view text, std::vector<std::uint32_t>& offsets) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    if (i + 1 < offsets.size() && KeyAt(text, offsets[i]) == KeyAt(text, offsets[i + 1])) {
      continue;
    }
    offsets[kept++] = offsets[i];
  }
  offsets.resize(kept);
}

std::size_t DistinctKeyCount(std::string_view text, const std::vector<std::uint32_t>& offsets) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    count += i == 0 || KeyAt(text, offsets[i - 1]) != KeyAt(text, offsets[i]);
  }
  return count;
}

// The offsets, of sorted `offsets`, whose key is `key`.
std::pair<std::vector<std::uint32_t>::const_iterator, std::vector<std::uint32_t>::const_iterator>
KeyRange(std::string_view text, const std::vector<std::uint32_t>& offsets, std::string_view key) {
  const auto first = std::lower_bound(
      offsets.begin(), offsets.end(), key,
      [text](std::uint32_t at, std::string_view k) { return KeyAt(text, at) < k; });
  auto last = first;
  while (last != offsets.end() && KeyAt(text, *last) == key) ++last;
  return {first, last};
}

std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (; !text.empty(); text.remove_prefix(Utf8Length(text))) ++count;
  return count;
}

}  // namespace

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::size_t Utf8Length(std::string_view text) {
  if (text.empty()) return 0;
  const unsigned char c = static_cast<unsigned char>(text[0]);
  std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return std::min(n, text.size());
}

std::vector<std::string> MeaningKeys(std::string_view meaning) {
  std::vector<std::string> keys;
  std::string_view rest = meaning;
  while (true) {
    const std::size_t semi = rest.find(';');
    std::string sense = LowerAscii(Trim(WithoutParentheses(rest.substr(0, semi))));
    if (!sense.empty() && !IsCrossReference(sense)) {
      for (std::string_view p : {"to ", "a ", "an ", "the "}) {
        if (StartsWith(sense, p) && sense.size() > p.size()) {
          sense.erase(0, p.size());
          break;
        }
      }
      while (!sense.empty() && (sense.back() == '.' || sense.back() == ' ')) sense.pop_back();
      if (IsPlainKey(sense) && WordCount(sense) <= 4 &&
          std::find(keys.begin(), keys.end(), sense) == keys.end()) {
        keys.push_back(sense);
      }
    }
    if (semi == std::string_view::npos) break;
    rest = rest.substr(semi + 1);
  }
  return keys;
}

std::string BuildIndexText(const std::vector<CedictEntry>& entries,
                           const std::unordered_map<std::string, long long>& counts) {
  // key -> (Chinese word -> best score)
  std::unordered_map<std::string, std::unordered_map<std::string, double>> scores;
  std::unordered_map<std::string, std::pair<int, std::string>> glosses;  // word -> (rank, gloss)
  for (const CedictEntry& entry : entries) {
    if (!IsAllIdeographs(entry.simplified)) continue;
    const bool proper = IsProperNoun(entry);
    const std::string gloss = EntryGloss(entry);
    if (!gloss.empty()) {
      // A common word's gloss before a proper noun's; otherwise the first entry's.
      const int rank = proper ? 1 : 0;
      for (const std::string* word : {&entry.simplified, &entry.traditional}) {
        auto it = glosses.find(*word);
        if (it == glosses.end() || rank < it->second.first) glosses[*word] = {rank, gloss};
      }
    }
    if (proper) continue;
    const auto count = counts.find(entry.simplified);
    const double frequency = std::log1p(count == counts.end() ? 0.0 : double(count->second));
    // A reading whose first meaning is archaic or literary is rarely the one a word's count
    // comes from ("那" nuo2, "beautiful", against na4 "that").
    const double readingPenalty =
        !entry.meanings.empty() && IsDatedMeaning(entry.meanings.front()) ? 4.0 : 0.0;
    for (std::size_t m = 0; m < entry.meanings.size(); ++m) {
      const std::vector<std::string> keys = MeaningKeys(entry.meanings[m]);
      const double meaningPenalty = IsDatedMeaning(entry.meanings[m]) ? 4.0 : 0.0;
      for (std::size_t k = 0; k < keys.size(); ++k) {
        // An earlier meaning, and an earlier sense within it, is a closer equivalent.
        const double score =
            frequency - 1.5 * double(m) - 0.5 * double(k) - readingPenalty - meaningPenalty;
        double& best = scores[keys[k]].try_emplace(entry.simplified, -1e9).first->second;
        best = std::max(best, score);
      }
    }
  }

  // Where counts mislead (a character counted for all its readings and uses, "朝" for
  // "morning"), the usual equivalents go first.
  for (const auto& [key, preferred] : PreferredEquivalents()) {
    auto& words = scores[std::string(key)];
    double top = 0;
    for (const auto& [word, score] : words) top = std::max(top, score);
    for (std::size_t i = 0; i < preferred.size(); ++i) {
      words[std::string(preferred[i])] = top + 1.0 + double(preferred.size() - i);
    }
  }

  std::vector<std::string> keys;
  keys.reserve(scores.size());
  for (const auto& [key, words] : scores) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  std::string out(kHeader);
  out += '\n';
  for (const std::string& key : keys) {
    std::vector<std::pair<double, std::string>> ranked;
    for (const auto& [word, score] : scores[key]) ranked.emplace_back(-score, word);
    std::sort(ranked.begin(), ranked.end());
    out += "E\t";
    out += key;
    for (std::size_t i = 0; i < ranked.size() && i < kMaxEquivalents; ++i) {
      out += '\t';
      out += ranked[i].second;
      out += ' ';
      out += std::to_string(std::lround(-ranked[i].first * 10));
    }
    out += '\n';
  }
  std::vector<std::string> words;
  for (const auto& [word, gloss] : glosses) words.push_back(word);
  std::sort(words.begin(), words.end());
  for (const std::string& word : words) {
    out += "C\t" + word + '\t' + glosses[word].second + '\n';
  }
  return out;
}

std::vector<std::string> BaseForms(std::string_view word) {
  const std::string w = LowerAscii(word);
  std::vector<std::string> forms = {w};
  if (IsOwnBase(w)) return forms;
  auto add = [&forms](std::string form) {
    if (form.size() >= 2 && std::find(forms.begin(), forms.end(), form) == forms.end()) {
      forms.push_back(std::move(form));
    }
  };
  if (auto it = IrregularForms().find(w); it != IrregularForms().end())
    add(std::string(it->second));
  const std::size_t n = w.size();
  auto stem = [&w, n](std::size_t cut) { return w.substr(0, n - cut); };
  if (EndsWith(w, "ies") && n > 4) add(stem(3) + "y");
  if (EndsWith(w, "es") && n > 3) add(stem(2));
  if (EndsWith(w, "s") && !EndsWith(w, "ss") && n > 3) add(stem(1));
  if (EndsWith(w, "ied") && n > 4) add(stem(3) + "y");
  if (EndsWith(w, "ier") && n > 4) add(stem(3) + "y");   // happier
  if (EndsWith(w, "iest") && n > 5) add(stem(4) + "y");  // happiest
  for (std::string_view suffix : {"ed", "ing", "er", "est"}) {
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

bool Dictionary::Load(std::string_view indexText, std::string& error) {
  text_.assign(indexText);
  return Index(error);
}

bool Dictionary::LoadFile(const std::string& path, std::string& error) {
  if (!ReadWholeFile(path, text_)) {
    *this = Dictionary();
    error = "cannot open " + path;
    return false;
  }
  return Index(error);
}

bool Dictionary::Index(std::string& error) {
  english_.clear();
  chinese_.clear();
  englishKeyCount_ = 0;
  longestWord_ = 1;
  const std::string_view text = text_;
  const std::size_t firstEnd = text.find('\n');
  if (text.substr(0, firstEnd) != kHeader) {
    text_.clear();
    error = "not a dictionary index";
    return false;
  }
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    text_.clear();
    error = "dictionary index too large";
    return false;
  }
  // Keys strictly increasing so far; otherwise (out of order, or repeated) the offsets are
  // put in order afterwards.
  bool englishInOrder = true;
  bool chineseInOrder = true;
  std::string_view lastEnglish, lastChinese;
  std::size_t at = firstEnd == std::string_view::npos ? text.size() : firstEnd + 1;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    // "E<TAB>key<TAB>..." or "C<TAB>word<TAB>...": other lines, and lines of fewer than three
    // fields, are left out.
    const std::size_t keyEnd = line.find('\t', 2);
    if (line.size() >= 2 && line[1] == '\t' && keyEnd != std::string_view::npos) {
      const std::string_view key = line.substr(2, keyEnd - 2);
      const auto offset = static_cast<std::uint32_t>(at + 2);
      if (line[0] == 'E') {
        englishInOrder = englishInOrder && (english_.empty() || lastEnglish < key);
        lastEnglish = key;
        english_.push_back(offset);
      } else if (line[0] == 'C') {
        chineseInOrder = chineseInOrder && (chinese_.empty() || lastChinese < key);
        lastChinese = key;
        chinese_.push_back(offset);
        longestWord_ = std::max(longestWord_, CharacterCount(key));
      }
    }
    at = end + 1;
  }
  if (!englishInOrder) SortByKey(text, english_);
  if (!chineseInOrder) {
    SortByKey(text, chinese_);
    KeepLastOfEachKey(text, chinese_);
  }
  englishKeyCount_ = englishInOrder ? english_.size() : DistinctKeyCount(text, english_);
  english_.shrink_to_fit();
  chinese_.shrink_to_fit();
  return true;
}

std::vector<std::string> Dictionary::Equivalents(std::string_view english) const {
  const std::string key = LowerAscii(Trim(english));
  if (key.find(' ') != std::string::npos) return ExactEquivalents(key);
  // The word's own equivalents and those of the words it may be a form of, ranked together;
  // a base word's a little lower, since the form may not be one of it ("saw" is 看 and 锯,
  // "running" is 跑 before 营运, "houses" is 房子 and 民居).
  std::vector<ScoredEquivalent> merged;
  const std::vector<std::string> forms = BaseForms(key);
  for (std::size_t f = 0; f < forms.size(); ++f) {
    for (ScoredEquivalent& candidate : ScoredEquivalents(forms[f])) {
      if (f > 0) candidate.score -= kBaseFormPenalty;
      auto same = std::find_if(merged.begin(), merged.end(),
                               [&](const ScoredEquivalent& m) { return m.word == candidate.word; });
      if (same == merged.end()) {
        merged.push_back(std::move(candidate));
      } else {
        same->score = std::max(same->score, candidate.score);
      }
    }
  }
  std::stable_sort(
      merged.begin(), merged.end(),
      [](const ScoredEquivalent& a, const ScoredEquivalent& b) { return a.score > b.score; });
  std::vector<std::string> equivalents;
  for (std::size_t i = 0; i < merged.size() && i < kMaxEquivalents; ++i) {
    equivalents.push_back(std::move(merged[i].word));
  }
  return equivalents;
}

std::vector<std::string> Dictionary::ExactEquivalents(std::string_view key) const {
  std::vector<std::string> equivalents;
  for (ScoredEquivalent& scored : ScoredEquivalents(key)) {
    equivalents.push_back(std::move(scored.word));
  }
  return equivalents;
}

std::vector<Dictionary::ScoredEquivalent> Dictionary::ScoredEquivalents(
    std::string_view key) const {
  const std::string_view text = text_;
  std::vector<ScoredEquivalent> equivalents;
  const auto [first, last] = KeyRange(text, english_, key);
  for (auto it = first; it != last; ++it) {
    // The fields after the key, up to the end of the line: "word score" (tenths), or a word
    // alone, which ranks below the one before it.
    std::string_view rest = LineAt(text, *it);
    rest.remove_prefix(key.size() + 1);
    while (true) {
      const std::size_t tab = rest.find('\t');
      const std::string_view field = rest.substr(0, tab);
      const std::size_t space = field.find(' ');
      int tenths = 0;
      const bool scored =
          space != std::string_view::npos &&
          std::from_chars(field.data() + space + 1, field.data() + field.size(), tenths).ec ==
              std::errc();
      const double score = scored                ? tenths / 10.0
                           : equivalents.empty() ? 0.0
                                                 : equivalents.back().score - 0.1;
      equivalents.push_back({std::string(field.substr(0, space)), score});
      if (tab == std::string_view::npos) break;
      rest.remove_prefix(tab + 1);
    }
  }
  return equivalents;
}

std::string Dictionary::Gloss(std::string_view chinese) const {
  const std::string_view text = text_;
  const auto [first, last] = KeyRange(text, chinese_, chinese);
  if (first == last) return std::string();
  std::string_view rest = LineAt(text, *first);
  rest.remove_prefix(chinese.size() + 1);
  return std::string(rest.substr(0, rest.find('\t')));
}

std::vector<std::string> Dictionary::Segment(std::string_view chinese) const {
  const std::string_view text = text_;
  std::vector<std::string> words;
  std::vector<std::size_t> ends;
  while (!chinese.empty()) {
    // The byte lengths of the first 1 .. longestWord_ characters.
    ends.clear();
    std::size_t at = 0;
    while (at < chinese.size() && ends.size() < longestWord_) {
      at += Utf8Length(chinese.substr(at));
      ends.push_back(at);
    }
    std::size_t take = ends.front();
    for (std::size_t i = ends.size(); i-- > 1;) {
      const auto [first, last] = KeyRange(text, chinese_, chinese.substr(0, ends[i]));
      if (first != last) {
        take = ends[i];
        break;
      }
    }
    words.emplace_back(chinese.substr(0, take));
    chinese.remove_prefix(take);
  }
  return words;
}

}  // namespace quillorn::service

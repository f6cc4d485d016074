// One word's entry as the dictionary service answers it, read back from the lines shown for its
// reply: the headword and its phonetic (line 1, "rose /rəʊz/"), the sense lines by part of
// speech ("n. 玫瑰, 蔷薇"), the line naming the base of an inflected form ("rise 的过去式") and
// whatever else follows (the stars and exam lists). Texts are UTF-8.
//
// Example:
//   ParseWordEntry({"rose /rəʊz/", "n. 玫瑰, 蔷薇", "vt. 使成玫瑰色", "rise 的过去式", "★ 中考"})
//   ==
//     {.headword = "rose", .phonetic = "rəʊz",
//      .senses = {{"n.", {"玫瑰", "蔷薇"}}, {"vt.", {"使成玫瑰色"}}},
//      .inflection = "rise 的过去式", .otherLines = {"★ 中考"}}
//   ParseWordEntry({"U.S.", "美国"}).senses == {{"", {"美国"}}}
//   LookupWord(u"“Went,”") == u"Went";  LookupWord(u"...") == u"";  LookupWord(u"猫") == u""
#ifndef QUILLORN_TRANSLATE_WORD_ENTRY_H_
#define QUILLORN_TRANSLATE_WORD_ENTRY_H_

#include <string>
#include <string_view>
#include <vector>

namespace quillorn {

// The senses of one part of speech ("n.", "vt.", a field such as "[医]", or "" for none), in
// the order the service gave them.
struct SenseGroup {
  std::string partOfSpeech = {};
  std::vector<std::string> senses = {};

  // "n. 玫瑰, 蔷薇" (the senses alone when there is no part of speech).
  std::string Text() const;
  bool operator==(const SenseGroup&) const = default;
};

struct WordEntry {
  std::string headword = {};
  std::string phonetic = {};  // without its slashes; "" when the service has none
  // One group per part of speech, in the order of their first lines; lines of a part of speech
  // that comes again ("businesses": its base's nouns, then its own) join its group.
  std::vector<SenseGroup> senses = {};
  std::string inflection = {};  // "go 的过去式", or ""
  std::vector<std::string> otherLines = {};

  // True when the service knew nothing of the word (an empty reply).
  bool Empty() const { return headword.empty(); }
  bool operator==(const WordEntry&) const = default;
};

// The entry in `lines`, the lines shown for the service's reply to one word (blank lines
// ignored). No lines: an empty entry.
WordEntry ParseWordEntry(const std::vector<std::string>& lines);
WordEntry ParseWordEntry(const std::vector<std::u16string>& lines);

// True for a line naming the base of an inflected form: "go 的过去式", "leave 的过去式和过去分词"
// (the space before 的 may be missing in the dictionary's own lines).
bool IsInflectionLine(std::string_view line);

// The word to look up for a selected stretch of English text: without the punctuation and
// spaces around it; "" unless it is one English word (Latin letters and digits, with
// apostrophes, hyphens and dots inside) of at most 64 characters.
std::u16string LookupWord(std::u16string_view selected);

}  // namespace quillorn

#endif  // QUILLORN_TRANSLATE_WORD_ENTRY_H_

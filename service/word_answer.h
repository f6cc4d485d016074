// What the reply says of one English word or dictionary phrase, and how a word is read: as an
// entry of its own, or as an inflected form of another word.
#ifndef QUILLORN_SERVICE_WORD_ANSWER_H_
#define QUILLORN_SERVICE_WORD_ANSWER_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/dictionary.h"

namespace quillorn::service {

// A word as the dictionary knows it. `own` is its own entry; `base` the entry of the word it is
// a form of, with `codes` naming the forms ("pd"; empty when the base was only guessed from the
// spelling, BaseForms).
struct WordReading {
  std::optional<Entry> own;
  std::optional<Entry> base;
  std::string codes;

  // True when the word's own entry says little of its own and its base's senses are the ones to
  // show: a form with no senses left, or with neither Collins stars nor the Oxford 3000 flag
  // ("businesses", "discharged"; not "rose", "saw", "left").
  bool OwnIsMinor() const;
  bool Known() const { return own.has_value() || base.has_value(); }
};

// The dictionary's key for a word or phrase as typed: lower case, trimmed, single spaces, a
// typographic apostrophe as ASCII.  LookupKey("  Take   Off ") == "take off"
std::string LookupKey(std::string_view text);

WordReading ReadWord(const Dictionary& dictionary, std::string_view word);

// The reply's items for a word or a dictionary phrase, empty when it is unknown:
//   rose /rəʊz/                        the headword and its phonetic (the headword alone when
//                                      no phonetic is known)
//   n. 玫瑰, 蔷薇, 玫瑰色                 one line per part of speech, at most kMaxSenseLines, in
//   a. 玫瑰色的, 玫瑰花的                 the dictionary's order; for a minor form its base's
//                                      lines, then its own senses the base lacks
//                                      (those of the form's part of speech first)
//   rise 的过去式                        for an inflected form, its base and form
//   ★ 中考 高考 四级 六级 考研            Collins stars, 牛津3000, exam lists (when any)
std::vector<std::string> WordItems(const Dictionary& dictionary, std::string_view word);

// The part of speech (as PartOfSpeechClass names it) of a form named by `codes`: "v" for p d i
// 3, "n." for s, "a" for r t; a form that may be a verb or a plural ("3s") is a verb only when
// `verbLikely`. "" for no codes.
std::string_view FormPartOfSpeech(std::string_view codes, bool verbLikely);

// The lines of `entry` with those of the part of speech `kind` first (an adjective's "a" takes
// adverbs too), otherwise in order.
std::vector<std::string_view> LinesOfKindFirst(const Entry& entry, std::string_view kind);

// The forms `codes` names, in Chinese: FormNames("pd") == "过去式和过去分词".
std::string FormNames(std::string_view codes);

// "★★★★★ 牛津3000 中考 高考 四级": what tells how common and how useful a word is; "" when
// nothing does.
std::string StudyLine(const Entry& entry);

// True for a word every student knows: on the 中考 or 高考 list, or among the 3,000 most
// frequent words by either frequency rank.
bool IsCommonWord(const Entry& entry);

}  // namespace quillorn::service

#endif  // QUILLORN_SERVICE_WORD_ANSWER_H_

// An English sentence or paragraph with its harder words annotated in place, for a reader who
// knows the common words: no line of it pretends to be a translation.
#ifndef QUILLORN_SERVICE_ANNOTATION_H_
#define QUILLORN_SERVICE_ANNOTATION_H_

#include <string>
#include <string_view>
#include <vector>

#include "service/dictionary.h"

namespace quillorn::service {

// The items for `text`, empty when none of its words is in the dictionary:
// 1. the text as it is, each harder word (or dictionary phrase) followed by its first two
//    Chinese senses in brackets:
//      "The patient was discharged(卸下, 放出) from hospital yesterday."
//    A word is harder when it is on neither the 中考 nor the 高考 list and outside the 3,000 most
//    frequent words (IsCommonWord). An inflected form is judged and glossed as its base, with
//    the part of speech its form names ("discharged": the verb); a word that is also a form of
//    another ("rose", "saw", "left") is read as that other word's verb when it follows a noun
//    or pronoun ("prices rose", "I saw"), and as itself otherwise ("a saw").
// 2. one line per annotated word, in text order, each once: its base's headword and phonetic
//    and its two most common parts of speech, three senses each:
//      "discharge /dɪsˈtʃɑːdʒ/ vt. 卸下, 放出, 解雇; n. 卸货, 流出"
// Words with digits, a capitalised word after a title ("Mr. Love") and contractions ("can't")
// are not looked up, a possessive is looked up as its noun; words keep their inner dots,
// apostrophes and hyphens ("U.S.", "3.5", "don't", "well-known").
std::vector<std::string> SentenceItems(const Dictionary& dictionary, std::string_view text);

}  // namespace quillorn::service

#endif  // QUILLORN_SERVICE_ANNOTATION_H_

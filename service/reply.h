// What the dictionary service answers: the three fields the program reads (items, sentence,
// copy; see translate/translation.h for their marker pairs) worked out from the source text,
// and the reply text that carries them.
#ifndef QUILLORN_SERVICE_REPLY_H_
#define QUILLORN_SERVICE_REPLY_H_

#include <string>
#include <string_view>
#include <vector>

#include "service/dictionary.h"

namespace quillorn::service {

// The fields of one answer, UTF-8.
struct Answer {
  std::vector<std::string> items;
  std::string sentence;
  std::string copy;
};

// `text` (UTF-8) as it stands inside a marker pair, so that the program's UnescapeText gives
// it back: characters outside ASCII as backslash-u escapes (surrogate pairs beyond U+FFFF),
// '"' and '/' behind a backslash, '<' as \u003c (so no closing marker can appear), the
// apostrophe as \u0027, '%' and
// '\' as %25 and %5C (the program's second pass decodes percent escapes), CR, LF and tab as
// \r, \n, \t, other control characters as \u00XX; zero characters and bad UTF-8 bytes are
// dropped.
//   EscapeReplyText("书") == "\\u4e66"; EscapeReplyText("a/\"b\"") == "a\\/\\\"b\\\""
//   EscapeReplyText("50%") == "50%25"; EscapeReplyText("C:\\x") == "C:%5Cx"
std::string EscapeReplyText(std::string_view text);

// The reply text for an answer: a JSON object whose "html" holds the items and the sentence
// and whose "retcopy" holds the copy field:
//   {"html":"<div class=\"dict\"><span class=\"dd\">\u4e66<\/span></div>
//    <div class=\"translate_result\"><\/div>","retcopy":"","type":"auto"}   (one line)
std::string ReplyText(const Answer& answer);

// True when `text` holds a CJK ideograph (U+3400..U+9FFF, U+F900..U+FAFF).
bool HasChinese(std::string_view text);

// The answer for a source text:
// - Chinese: the copy field holds the English glosses of its words (longest dictionary match),
//   separated by spaces; characters in no word stay as they are.
// - An English word or phrase the dictionary knows (as an entry, or as an inflected form of
//   one): its entry as items (WordItems).
// - Other English with words the dictionary knows: the text annotated, and a line for each
//   annotated word, as items (SentenceItems); the sentence and copy fields stay empty, since
//   nothing in the reply is a translation.
// - Anything else: nothing.
Answer AnswerFor(const Dictionary& dictionary, std::string_view source);

// ReplyText(AnswerFor(...)) for the form fields of a request.
std::string ReplyFor(const Dictionary& dictionary, std::string_view source);

}  // namespace quillorn::service

#endif  // QUILLORN_SERVICE_REPLY_H_

// Guessing the base of an English word the dictionary has neither as an entry nor as a known
// inflected form: regular endings, a few irregular forms, and British spellings.
#ifndef QUILLORN_SERVICE_WORD_FORMS_H_
#define QUILLORN_SERVICE_WORD_FORMS_H_

#include <string>
#include <string_view>
#include <vector>

namespace quillorn::service {

// Forms an English word may be an inflection of, the word itself first, then the American
// spelling of a British one:
//   BaseForms("books") == {"books", "book"}; BaseForms("went") == {"went", "go"}
//   BaseForms("running") holds "run"; BaseForms("studied") holds "study"
//   BaseForms("colours") holds "colour" and "color"
std::vector<std::string> BaseForms(std::string_view word);

}  // namespace quillorn::service

#endif  // QUILLORN_SERVICE_WORD_FORMS_H_

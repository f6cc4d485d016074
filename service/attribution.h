// What the licences of the dictionary's data ask to be shown wherever the program tells about
// itself (its About box, the service's --about).
#ifndef QUILLORN_SERVICE_ATTRIBUTION_H_
#define QUILLORN_SERVICE_ATTRIBUTION_H_

#include <string_view>

namespace quillorn::service {

// Being inline constexpr, this one object serves every file that includes the header, with no
// definition needed elsewhere; the view points at a string literal, which lasts for the whole
// program, so callers may keep it. The text names each data source and its licence, and says that
// the index is an adaptation under the same ShareAlike licence, so any change to the sources
// should be reflected here.
inline constexpr std::string_view kDictionaryAttribution =
    "The English-Chinese dictionary is built from ECDICT (https://github.com/skywind3000/ECDICT, "
    "MIT License). Its Chinese-English glosses come from CC-CEDICT (https://cc-cedict.org/, "
    "MDBG), licensed under the Creative Commons Attribution-ShareAlike 4.0 International License "
    "(https://creativecommons.org/licenses/by-sa/4.0/); the index is an adaptation of CC-CEDICT "
    "under the same licence. Chinese text is cut into words by the word counts of jieba "
    "(https://github.com/fxsjy/jieba, MIT License). The order of a word's parts of speech comes "
    "from the sense counts of "
    "WordNet (https://wordnet.princeton.edu/): WordNet 3.0 Copyright 2006 by Princeton "
    "University. All rights reserved. THIS SOFTWARE AND DATABASE IS PROVIDED \"AS IS\" AND "
    "PRINCETON UNIVERSITY MAKES NO REPRESENTATIONS OR WARRANTIES, EXPRESS OR IMPLIED. BY WAY OF "
    "EXAMPLE, BUT NOT LIMITATION, PRINCETON UNIVERSITY MAKES NO REPRESENTATIONS OR WARRANTIES OF "
    "MERCHANTABILITY OR FITNESS FOR ANY PARTICULAR PURPOSE OR THAT THE USE OF THE LICENSED "
    "SOFTWARE, DATABASE OR DOCUMENTATION WILL NOT INFRINGE ANY THIRD PARTY PATENTS, COPYRIGHTS, "
    "TRADEMARKS OR OTHER RIGHTS.";

}  // namespace quillorn::service

#endif  // QUILLORN_SERVICE_ATTRIBUTION_H_

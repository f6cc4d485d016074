// The phonetic transcriptions of the English dictionary in today's IPA. Many of its entries use
// an older notation (the one of Daniel Jones' pronouncing dictionary, long taught in Chinese
// schools) and look-alike letters from other alphabets: Cyrillic "ә" for the schwa, "є" and
// Greek "ε" for the open e, an acute accent or apostrophe for the stress mark, a colon for the
// length mark.
#ifndef QUILLORN_SERVICE_PHONETIC_H_
#define QUILLORN_SERVICE_PHONETIC_H_

#include <string>
#include <string_view>

namespace quillorn::service {

// `phonetic` (UTF-8) in the IPA of today's British dictionaries:
// - look-alike letters and marks become the IPA ones: ә → ə, є ε ɛ → e, ɵ → ə, ˊ and ' → ˈ,
//   a comma or dot before a syllable → ˌ, : → ː, ^ (a stand-in for g) → g; slashes, and spaces
//   at the ends, are dropped;
// - a transcription in the older notation (it has none of ɪ ʊ ː) has its vowels renamed too:
//   i and u not before ː → ɪ and ʊ (so ai ei ɔi au əu iə uə become aɪ eɪ ɔɪ aʊ əʊ ɪə ʊə),
//   ou → əʊ, əː → ɜː, ɒː → ɔː, and ɔ not before ː or ɪ → ɒ.
// A transcription already in today's notation keeps its letters.
//   NormalisePhonetic("rәuz") == "rəʊz"
//   NormalisePhonetic("dis'tʃɑ:dʒ") == "dɪsˈtʃɑːdʒ"
//   NormalisePhonetic("'bɪznəsɪz") == "ˈbɪznəsɪz"
std::string NormalisePhonetic(std::string_view phonetic);

}  // namespace quillorn::service

#endif  // QUILLORN_SERVICE_PHONETIC_H_

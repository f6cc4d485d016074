#include "service/phonetic.h"

#include <algorithm>
#include <vector>

#include "service/utf8.h"

namespace quillorn::service {
namespace {

constexpr char32_t kSchwa = U'ə';
constexpr char32_t kStress = U'ˈ';
constexpr char32_t kSecondaryStress = U'ˌ';
constexpr char32_t kLong = U'ː';

// The IPA letter or mark a look-alike stands for; the character itself when it is none.
char32_t IpaOf(char32_t c) {
  switch (c) {
    case U'ә':  // Cyrillic schwa
    case U'ɵ':
      return kSchwa;
    case U'є':  // Ukrainian ie
    case U'ε':  // Greek epsilon
    case U'ɛ':
      return U'e';
    case U'ˊ':
    case U'´':
    case U'\'':
      return kStress;
    case U':':
      return kLong;
    case U'^':
      return U'g';
    case U'\u00A0':
      return U' ';
    default:
      return c;
  }
}

bool IsStress(char32_t c) { return c == kStress || c == kSecondaryStress; }

// True for a letter that may start a syllable (not a mark, a space or punctuation).
bool IsSyllableStart(char32_t c) {
  return !IsStress(c) && c != kLong && c != U' ' && c != U'.' && c != U',' && c != U';' &&
         c != U'-' && c != U'(' && c != U')';
}

std::vector<char32_t> Decoded(std::string_view text) {
  std::vector<char32_t> out;
  while (!text.empty()) {
    const auto [c, length] = DecodeUtf8(text);
    text.remove_prefix(length);
    if (c != kBadUtf8) out.push_back(c);
  }
  return out;
}

// The older notation's vowels renamed (see NormalisePhonetic), in place.
void RenameOldVowels(std::vector<char32_t>& s) {
  std::vector<char32_t> out;
  out.reserve(s.size() + 4);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char32_t c = s[i];
    const char32_t next = i + 1 < s.size() ? s[i + 1] : U'\0';
    if (c == U'o' && next == U'u') {
      out.insert(out.end(), {kSchwa, U'ʊ'});
      ++i;
    } else if (c == kSchwa && next == kLong) {
      out.push_back(U'ɜ');
    } else if (c == U'ɒ' && next == kLong) {
      out.push_back(U'ɔ');
    } else if (c == U'ɔ' && next != kLong && next != U'i') {
      out.push_back(U'ɒ');
    } else if (c == U'i' && next != kLong) {
      out.push_back(U'ɪ');
    } else if (c == U'u' && next != kLong) {
      out.push_back(U'ʊ');
    } else {
      out.push_back(c);
    }
  }
  s = std::move(out);
}

}  // namespace

std::string NormalisePhonetic(std::string_view phonetic) {
  std::vector<char32_t> s = Decoded(phonetic);
  // Slashes are the reply's to add.
  s.erase(std::remove(s.begin(), s.end(), U'/'), s.end());
  const bool modern = std::any_of(s.begin(), s.end(),
                                  [](char32_t c) { return c == U'ɪ' || c == U'ʊ' || c == kLong; });
  std::vector<char32_t> mapped;
  mapped.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char32_t next = i + 1 < s.size() ? IpaOf(s[i + 1]) : U' ';
    // A dot before a syllable marks its stress too ("ә.bri:vi'eiʃәn"); other dots stay.
    if (s[i] == U'.') {
      mapped.push_back(IsSyllableStart(next) ? kSecondaryStress : U'.');
      continue;
    }
    if (s[i] != U',') {
      mapped.push_back(IpaOf(s[i]));
      continue;
    }
    // A comma before a syllable marks its stress; before a stress mark, a space or a hyphen it
    // parts two transcriptions ("'riәlaiz,'ri:-").
    if (IsStress(next) || next == U' ' || next == U'-' || next == U';') {
      mapped.push_back(U',');
      if (next != U' ') mapped.push_back(U' ');
    } else {
      mapped.push_back(kSecondaryStress);
    }
  }
  if (!modern) RenameOldVowels(mapped);
  std::string out;
  for (const char32_t c : mapped) AppendUtf8(c, out);
  const std::size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return out.substr(first, out.find_last_not_of(' ') + 1 - first);
}

}  // namespace quillorn::service

#include "app/spoken_text.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <memory>

#include "text/codepage.h"

namespace quillorn {
namespace {

bool IsMark(UChar32 cp) {
  const auto type = static_cast<UCharCategory>(u_charType(cp));
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

bool IsLatinLetter(UChar32 cp) {
  UErrorCode status = U_ZERO_ERROR;
  return u_isalpha(cp) && uscript_getScript(cp, &status) == USCRIPT_LATIN && U_SUCCESS(status);
}

bool IsAsciiLetters(const icu::UnicodeString& text) {
  if (text.isEmpty()) return false;
  for (int32_t k = 0; k < text.length(); ++k) {
    const char16_t c = text[k];
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) return false;
  }
  return true;
}

// The ASCII letters nearest to the Latin letter `cp`, or "" when there are none. Transliterators
// are not to be shared between threads, so each thread makes its own once.
std::string NearestAscii(UChar32 cp) {
  thread_local const std::unique_ptr<icu::Transliterator> latinAscii = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> made(
        icu::Transliterator::createInstance("Latin-ASCII", UTRANS_FORWARD, status));
    return U_SUCCESS(status) ? std::move(made) : nullptr;
  }();
  icu::UnicodeString letters(cp);
  if (latinAscii) latinAscii->transliterate(letters);
  if (!IsAsciiLetters(letters)) {
    // Letters Latin-ASCII leaves alone may still stand for a plain letter ("ª", "ⁿ").
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* decompose = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status)) return {};
    const icu::UnicodeString parts = decompose->normalize(icu::UnicodeString(cp), status);
    if (U_FAILURE(status) || parts.isEmpty()) return {};
    letters = parts.tempSubString(0, 1);
    if (!IsAsciiLetters(letters)) return {};
  }
  std::string ascii;
  letters.toUTF8String(ascii);
  return ascii;
}

}  // namespace

SpokenText::SpokenText(std::u16string_view boxText, int boxOffset)
    : boxLength_(static_cast<int>(boxText.size())), boxOffset_(boxOffset) {
  voiceText_.reserve(boxText.size());
  // One box character at a time, so that each voice unit knows the box character it comes from.
  for (std::size_t i = 0; i < boxText.size();) {
    UChar32 cp;
    std::size_t next = i;
    U16_NEXT(boxText.data(), next, boxText.size(), cp);  // a lone surrogate stands for itself
    const BoxSpan box{boxOffset + static_cast<int>(i), static_cast<int>(next - i)};
    Text voice;
    if (cp == 0) {
      voice = " ";  // a text ends at a zero byte
    } else if (cp < 0x80) {
      voice.push_back(static_cast<char>(cp));
    } else {
      voice = Utf16ToGbk(boxText.substr(i, next - i));
      // Characters code page 936 lacks come out as "?"; the ones it leaves out, as nothing.
      if (voice == "?") {
        if (IsMark(cp)) {
          voice.clear();
          // The mark belongs to the character before it (and so do the invisible ones between).
          if (voiceLength_ > 0) {
            Run& last = runs_.back();
            const int begin = BoxOf(voiceLength_ - 1).position;
            const int length = box.position + box.length - begin;
            if (last.length > 0 || last.voice == voiceLength_ - 1) {
              last.length = length;  // every unit of the run comes from that character
            } else {
              runs_.push_back({voiceLength_ - 1, begin, length});  // the last unit leaves the run
            }
          }
        } else if (const std::string ascii = IsLatinLetter(cp) ? NearestAscii(cp) : "";
                   !ascii.empty()) {
          voice = ascii;
        } else {
          voice = " ";
        }
      }
    }
    voiceText_ += voice;
    Append(voice.empty() ? 0 : static_cast<int>(GbkToUtf16(voice).size()), box);
    i = next;
  }
  runs_.shrink_to_fit();
}

void SpokenText::Append(int units, BoxSpan box) {
  if (units <= 0) return;
  if (units == 1 && box.length == 1) {
    // One unit for one: it goes on the run before when that one is such a run and reaches it.
    if (runs_.empty() || runs_.back().length != 0 ||
        runs_.back().box + (voiceLength_ - runs_.back().voice) != box.position) {
      runs_.push_back({voiceLength_, box.position, 0});
    }
  } else {
    runs_.push_back({voiceLength_, box.position, box.length});
  }
  voiceLength_ += units;
}

BoxSpan SpokenText::BoxOf(int unit) const {
  const auto after = std::upper_bound(runs_.begin(), runs_.end(), unit,
                                      [](int voice, const Run& run) { return voice < run.voice; });
  const Run& run = *(after - 1);
  if (run.length == 0) return {run.box + (unit - run.voice), 1};
  return {run.box, run.length};
}

BoxSpan SpokenText::ToBox(BoxSpan voice) const {
  const int count = voiceLength_;
  const int from = std::clamp(voice.position, 0, count);
  const int to = static_cast<int>(std::clamp<long long>(
      static_cast<long long>(voice.position) + std::max(voice.length, 0), from, count));
  if (from == to) {
    return {from < count ? BoxOf(from).position : boxOffset_ + boxLength_, 0};
  }
  const BoxSpan first = BoxOf(from);
  const BoxSpan last = BoxOf(to - 1);
  return {first.position, last.position + last.length - first.position};
}

}  // namespace quillorn

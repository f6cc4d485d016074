#include "app/spoken_text.h"

#include <algorithm>

#include "text/codepage.h"

namespace quillorn {

SpokenText::SpokenText(std::u16string_view boxText) {
  voiceText_.reserve(boxText.size());
  boxStart_.reserve(boxText.size() + 1);
  // One character at a time: each becomes one character of code page 936 (or "?"), which reads
  // back as one or more UTF-16 units of the voice's text.
  for (std::size_t i = 0; i < boxText.size();) {
    std::size_t width = 1;
    const char16_t c = boxText[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < boxText.size() && boxText[i + 1] >= 0xDC00 &&
        boxText[i + 1] <= 0xDFFF) {
      width = 2;
    }
    std::size_t units = 1;
    if (c < 0x80) {
      voiceText_.push_back(static_cast<char>(c));
    } else {
      const Text converted = Utf16ToGbk(boxText.substr(i, width));
      voiceText_ += converted;
      units = std::max<std::size_t>(1, GbkToUtf16(converted).size());
    }
    for (std::size_t k = 0; k < units; ++k) boxStart_.push_back(static_cast<int>(i));
    i += width;
  }
  boxStart_.push_back(static_cast<int>(boxText.size()));
}

BoxSpan SpokenText::ToBox(BoxSpan voice) const {
  const int last = static_cast<int>(boxStart_.size()) - 1;
  const int from = std::clamp(voice.position, 0, last);
  const int to = std::clamp(voice.position + std::max(voice.length, 0), from, last);
  return {boxStart_[static_cast<std::size_t>(from)],
          boxStart_[static_cast<std::size_t>(to)] - boxStart_[static_cast<std::size_t>(from)]};
}

}  // namespace quillorn

// The text of an edit box as the voice is given it, and the way back from the voice's positions
// to the box's.
//
// The box holds UTF-16; the voice takes program text (code page 936) and reports UTF-16 offsets
// of that text read back. A character code page 936 cannot hold (an emoji, many accented
// letters) becomes one "?" on the way, while the box counts it as one or two units, so the
// positions drift apart after it unless they are mapped. Line breaks are one position in both.
//
// Example:
//   SpokenText spoken(u"\U0001F600 caf\u00E9 \u0151 dog");
//   spoken.VoiceText() == "? caf\xA8\xA6 ? dog"   (GBK bytes; U+0151 has no GBK form)
//   spoken.ToBox({9, 3}) == {10, 3}             ("dog": the emoji is two units in the box)
#ifndef QUILLORN_APP_SPOKEN_TEXT_H_
#define QUILLORN_APP_SPOKEN_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace quillorn {

struct BoxSpan {
  int position = 0;
  int length = 0;
  bool operator==(const BoxSpan&) const = default;
};

class SpokenText {
 public:
  SpokenText() : boxStart_{0} {}
  explicit SpokenText(std::u16string_view boxText);

  // What the voice is given.
  const Text& VoiceText() const { return voiceText_; }
  // Length of the box's text, in its own units.
  int BoxLength() const { return boxStart_.empty() ? 0 : boxStart_.back(); }
  // The box span of the voice's span (UTF-16 offsets of the voice's text), clamped to the text.
  BoxSpan ToBox(BoxSpan voice) const;

 private:
  Text voiceText_;
  // For each UTF-16 unit of the voice's text, where its character begins in the box; one more
  // entry for the end.
  std::vector<int> boxStart_;
};

}  // namespace quillorn

#endif  // QUILLORN_APP_SPOKEN_TEXT_H_

// The text of an edit box as the voice is given it, and the way back from the voice's positions
// to the box's.
//
// The box holds UTF-16; the voice takes program text (code page 936) and reports UTF-16 offsets
// of that text read back. Each box character becomes voice text of its own:
//  - a character code page 936 holds stays as it is (é, ü, Chinese; a line break is one
//    position in both);
//  - a Latin letter it lacks becomes its nearest ASCII letters (ICU's Latin-ASCII, else the
//    base letter): "ï" is "i", "ß" is "ss", so that the word is spoken and found whole;
//  - a combining mark it lacks is left out, and the box span of the character before it grows
//    to cover it;
//  - an invisible formatting character (U+200B, U+FEFF, U+00AD, U+FE0F) is left out, as code
//    page 936 leaves it out;
//  - anything else it lacks (an emoji, a symbol, another script) becomes a blank, which is not
//    read aloud as "question mark" and keeps the words on either side apart.
// The positions of the two texts therefore differ, and ToBox maps them back.
//
// Example:
//   SpokenText spoken(u"\U0001F600 na\u00EFve stra\u00DFe caf\u00E9 e\u0301 dog");
//   spoken.VoiceText() == "  naive strasse caf\xA8\xA6 e dog"   (GBK bytes)
//   spoken.ToBox({2, 5}) == {3, 5}     ("naïve": the emoji is two units in the box)
//   spoken.ToBox({12, 1}) == {13, 1}   (one "s" of "ss" is the whole "ß")
//   spoken.ToBox({21, 1}) == {21, 2}   ("e" with its accent)
//   spoken.ToBox({23, 3}) == {24, 3}   ("dog")
//   SpokenText(u"a dog", 10).ToBox({2, 3}) == {12, 3}   (a part of the box, from position 10)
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
  SpokenText() = default;
  // `boxOffset`: where `boxText` starts in the box, when it is a part of the box's text; the
  // box spans ToBox gives count from the box's start.
  explicit SpokenText(std::u16string_view boxText, int boxOffset = 0);

  // What the voice is given.
  const Text& VoiceText() const { return voiceText_; }
  // Length of the box's text (the part given), in its own units.
  int BoxLength() const { return boxLength_; }
  int BoxOffset() const { return boxOffset_; }
  // The box span of the voice's span (UTF-16 offsets of the voice's text), clamped to the text:
  // whole box characters, from the first one the span touches to the last.
  BoxSpan ToBox(BoxSpan voice) const;

 private:
  // From voice unit `voice` on, up to the next run: with `length` 0, each voice unit is the
  // one box unit of its own from `box` on (plain text, the most of it); otherwise every voice
  // unit of the run comes from the box span {box, length} ("ss" of "ß", a blank for an emoji).
  struct Run {
    int voice = 0;
    int box = 0;
    int length = 0;
  };

  // Adds `units` voice units that come from the box span `box`.
  void Append(int units, BoxSpan box);
  // The box span of the character the voice unit `unit` (less than voiceLength_) comes from,
  // with any combining marks after it.
  BoxSpan BoxOf(int unit) const;

  Text voiceText_;
  int boxLength_ = 0;
  int boxOffset_ = 0;
  int voiceLength_ = 0;    // UTF-16 units of the voice's text
  std::vector<Run> runs_;  // in order of `voice`: a few for plain text, not one per unit
};

}  // namespace quillorn

#endif  // QUILLORN_APP_SPOKEN_TEXT_H_

// Where the voice chosen in an earlier run stands in today's voice list.
//
// set.ini keeps the chosen voice's list position and, since Flite's voices joined the list
// right after the English espeak-ng voices, the voice's description as well. A file written
// before keeps only the position, counted in the list as it was then, without the voices that
// joined later: that position is mapped past them, so the user keeps the voice they chose.
// Works on UTF-8 descriptions.
//
// Example:
//   const std::vector<std::string> list = {"English (Great Britain)",
//                                           "English (US, slt) \u2014 Flite", "German"};
//   StoredVoicePosition(1, "", list) == 2          (an older file: "German" was second)
//   StoredVoicePosition(1, "English (US, slt) \u2014 Flite", list) == 1
//   StoredVoicePosition(0, "Klingon", list) == 0   (a voice since removed: the position)
//   StoredVoicePosition(9999, "", list) == 9999    (outside the list either way)
#ifndef QUILLORN_APP_VOICE_CHOICE_H_
#define QUILLORN_APP_VOICE_CHOICE_H_

#include <string>
#include <string_view>
#include <vector>

namespace quillorn {

// Whether the voice of this description joined the list after positions alone were stored.
bool JoinedTheVoiceListLater(std::string_view description);

// The list position of the stored choice: the voice of `storedDescription` when the list has
// it; for a file without a description, the position counted without the voices that joined
// later (one outside that list stays outside today's); else `storedPosition` as it stands.
int StoredVoicePosition(int storedPosition, std::string_view storedDescription,
                        const std::vector<std::string>& descriptions);

}  // namespace quillorn

#endif  // QUILLORN_APP_VOICE_CHOICE_H_

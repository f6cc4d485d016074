#include "app/voice_choice.h"

#include <algorithm>

namespace quillorn {

bool JoinedTheVoiceListLater(std::string_view description) {
  return description.ends_with(" \u2014 Flite");
}

int StoredVoicePosition(int storedPosition, std::string_view storedDescription,
                        const std::vector<std::string>& descriptions) {
  if (!storedDescription.empty()) {
    const auto found = std::find(descriptions.begin(), descriptions.end(), storedDescription);
    return found != descriptions.end() ? static_cast<int>(found - descriptions.begin())
                                       : storedPosition;
  }
  if (storedPosition < 0) return storedPosition;
  int counted = 0;  // positions of the list as it was
  for (std::size_t i = 0; i < descriptions.size(); ++i) {
    if (JoinedTheVoiceListLater(descriptions[i])) continue;
    if (counted++ == storedPosition) return static_cast<int>(i);
  }
  // Outside the list as it was: outside today's list too, not on a voice that joined since.
  const int today = static_cast<int>(descriptions.size());
  return storedPosition >= today ? storedPosition : storedPosition + (today - counted);
}

}  // namespace quillorn

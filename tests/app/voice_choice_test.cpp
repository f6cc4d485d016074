#include "app/voice_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillorn {
namespace {

TEST(VoiceChoiceTest, StoredChoiceFindsItsVoiceInTodaysList) {
  const std::vector<std::string> list = {
      "English (Great Britain)",   "English (America)", "English (US, slt) — Flite",
      "English (US, rms) — Flite", "Afrikaans",         "German"};
  const struct {
    int position;
    std::string name;
    int expected;
  } cases[] = {
      // Files without a name count in the list before Flite joined it.
      {0, "", 0},
      {1, "", 1},
      {2, "", 4},  // Afrikaans
      {3, "", 5},  // German
      {4, "", 6},  // outside the old list: outside today's, not on a voice that joined since
      {9999, "", 9999},
      {-1, "", -1},
      // A name decides wherever the voice now stands.
      {0, "German", 5},
      {9, "English (US, rms) — Flite", 3},
      // A voice since removed: the position as it stands.
      {1, "Klingon", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + " " + c.name);
    EXPECT_EQ(StoredVoicePosition(c.position, c.name, list), c.expected);
  }
  EXPECT_TRUE(JoinedTheVoiceListLater("English (US, kal) — Flite"));
  EXPECT_FALSE(JoinedTheVoiceListLater("Flite"));
}

}  // namespace
}  // namespace quillorn

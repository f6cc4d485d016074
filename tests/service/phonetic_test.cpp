#include "service/phonetic.h"

#include <gtest/gtest.h>

namespace quillorn::service {
namespace {

TEST(PhoneticTest, WritesTodaysIpa) {
  struct Case {
    const char* source;
    const char* ipa;
  };
  const Case cases[] = {
      // The older notation, with look-alike letters: every vowel renamed.
      {"rәuz", "rəʊz"},                      // rose: Cyrillic schwa, əu
      {"dis'tʃɑ:dʒ", "dɪsˈtʃɑːdʒ"},          // discharge: i, stress, length
      {"lait", "laɪt"},                      // light: ai
      {"'biznis", "ˈbɪznɪs"},                // business
      {"sɒ:", "sɔː"},                        // saw
      {",serәn'dipiti", "ˌserənˈdɪpɪtɪ"},    // serendipity: secondary stress
      {"buk", "bʊk"},                        // book: u
      {"ju:'naitid", "juːˈnaɪtɪd"},          // united: u and i before the length mark stay
      {"gou", "gəʊ"},                        // go: ou
      {"wә:", "wɜː"},                        // were: ə: is ɜː
      {"'hɒspitәl", "ˈhɒspɪtəl"},            // hospital
      {"brɔ:dklɔθ", "brɔːdklɒθ"},            // broadcloth: short ɔ is ɒ, long stays
      {"bɔi", "bɔɪ"},                        // boy: ɔi
      {"ei", "eɪ"},                          // a: ei
      {"'kʌlә", "ˈkʌlə"},                    // colour
      {"'dєәriәn", "ˈdeərɪən"},              // є, εə, iə
      {"hεә", "heə"},                        // Greek epsilon
      {"ә.bri:vi'eiʃәn", "əˌbriːvɪˈeɪʃən"},  // a dot before a syllable: stress too
      {"'ɔ:lbɔ:^", "ˈɔːlbɔːg"},              // ^ stands for g
      {"θæŋk ju:", "θæŋk juː"},              // a phrase
      {"æˊbaʊt", "æˈbaʊt"},                  // acute accent as stress, already modern
      // Two transcriptions: the comma between them stays a comma.
      {"'riәlaiz,'ri:-", "ˈrɪəlaɪz, ˈriː-"},
      // Already today's notation: only marks and look-alikes change.
      {"'bɪznəsɪz", "ˈbɪznəsɪz"},
      {"hʊd", "hʊd"},
      {"fri:'sɪs", "friːˈsɪs"},
      {"ˈiːzi", "ˈiːzi"},
      {"ˈkeɪtɵrəz", "ˈkeɪtərəz"},
      // Without ɪ, ʊ or ː, the older notation is assumed.
      {"ˈhæpi", "ˈhæpɪ"},
      // Slashes and spaces around are the reply's business.
      {" /'klæsis/ ", "ˈklæsɪs"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(NormalisePhonetic(c.source), c.ipa);
  }
}

}  // namespace
}  // namespace quillorn::service

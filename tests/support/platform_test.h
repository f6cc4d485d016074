// Runs a test suite against each speech platform: espeak-ng (with Flite beside it, as the
// program runs), Flite alone, and the fake.
#ifndef QUILLORN_TESTS_SUPPORT_PLATFORM_TEST_H_
#define QUILLORN_TESTS_SUPPORT_PLATFORM_TEST_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "speech/platform/espeak_platform.h"
#include "speech/platform/fake_platform.h"
#include "speech/platform/flite_engine.h"
#include "speech/platform/speech_platform.h"

namespace quillorn::testing {

// Each test's parameter picks the speech platform it runs against; the fixture owns the platform
// it installs.
class PlatformTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // For "espeak" neither branch runs, so the platform already in place stays and nothing is
    // restored afterwards.
    if (GetParam() == "fake") {
      fake_ = std::make_unique<FakeSpeechPlatform>();
      previous_ = SetSpeechPlatform(fake_.get());
    } else if (GetParam() == "flite") {
      // An EspeakPlatform whose engine factory hands out the FliteEngine singleton, cast to its
      // SynthesisEngine base.
      flite_ = std::make_unique<EspeakPlatform>(
          [] { return static_cast<SynthesisEngine*>(FliteEngine::Instance()); });
      previous_ = SetSpeechPlatform(flite_.get());
    }
  }
  void TearDown() override {
    // Puts back whatever SetSpeechPlatform returned in SetUp, before the owned platform is
    // destroyed with the fixture.
    if (fake_ || flite_) SetSpeechPlatform(previous_);
  }
  bool IsFake() const { return fake_ != nullptr; }
  bool IsFlite() const { return flite_ != nullptr; }

  std::unique_ptr<FakeSpeechPlatform> fake_;
  std::unique_ptr<EspeakPlatform> flite_;
  SpeechPlatform* previous_ = nullptr;
};

// Names each instance after its parameter, for example Platforms/Suite.Test/flite.
inline std::string PlatformName(const ::testing::TestParamInfo<std::string>& info) {
  return info.param;
}

}  // namespace quillorn::testing

#define QUILLORN_ON_EVERY_PLATFORM(suite)                                                  \
  INSTANTIATE_TEST_SUITE_P(Platforms, suite, ::testing::Values("espeak", "flite", "fake"), \
                           ::quillorn::testing::PlatformName)

#endif  // QUILLORN_TESTS_SUPPORT_PLATFORM_TEST_H_

#include "speech/platform/half_band_upsampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace quillorn {
namespace {

std::vector<std::int16_t> Upsample(const std::vector<std::int16_t>& input) {
  HalfBandUpsampler up;
  std::vector<std::int16_t> out;
  up.Process(input, out);
  up.Flush(out);
  return out;
}

std::vector<std::int16_t> Tone(double hertz, double amplitude, std::size_t count) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<std::int16_t>(
        std::lround(amplitude * std::sin(2 * M_PI * hertz * static_cast<double>(i) / 22050)));
  }
  return samples;
}

// The level, in dB, of `hertz` in 65,536 samples at 44,100 Hz from `at`, under a Hann window.
double Level(const std::vector<std::int16_t>& samples, std::size_t at, double hertz) {
  constexpr std::size_t kCount = 65536;
  std::complex<double> sum = 0;
  for (std::size_t i = 0; i < kCount; ++i) {
    const double window = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / kCount);
    sum += window * samples[at + i] *
           std::polar(1.0, -2 * M_PI * hertz * static_cast<double>(i) / 44100);
  }
  return 20 * std::log10(std::abs(sum));
}

TEST(HalfBandUpsamplerTest, TonesKeepTheirLevelAndTheirImagesStayFarBelow) {
  const struct {
    double hertz;
    double imageBelow;  // dB under the tone, at least, of its image at 22,050 Hz - hertz
  } cases[] = {{100, 75}, {1000, 75}, {3000, 75}, {5000, 75}, {8000, 75}, {9000, 40}};
  // A tone at a tenth of full scale, 100 Hz, gives the level every tone should keep.
  const double reference = Level(Upsample(Tone(100, 10000, 40000)), 4000, 100);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hertz);
    const std::vector<std::int16_t> out = Upsample(Tone(c.hertz, 10000, 40000));
    ASSERT_EQ(out.size(), 80000u);
    const double level = Level(out, 4000, c.hertz);
    EXPECT_NEAR(level, reference, 0.1);
    EXPECT_LE(Level(out, 4000, 22050 - c.hertz), level - c.imageBelow);
  }
}

TEST(HalfBandUpsamplerTest, EveryOtherSampleIsTheInputAndHowItIsSplitDoesNotMatter) {
  std::mt19937 random(18);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  // Full-scale noise (which clips), then a loud tone broken by silences.
  std::vector<std::int16_t> input = Tone(440, 30000, 50000);
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (i < 20000) input[i] = static_cast<std::int16_t>(sample(random));
    if (i % 7000 < 3000) input[i] = 0;
  }
  const std::vector<std::int16_t> whole = Upsample(input);
  ASSERT_EQ(whole.size(), 2 * input.size());
  for (std::size_t m = 0; m < input.size(); ++m) ASSERT_EQ(whole[2 * m], input[m]) << m;

  // Pieces of every kind of size: empty, one sample, less than the filter, around its blocks.
  const std::size_t sizes[] = {0, 1, 3, 7, 15, 16, 17, 4095, 4096, 4097, 9, 20000, 11};
  HalfBandUpsampler up;
  std::vector<std::int16_t> pieces;
  std::size_t at = 0;
  for (std::size_t i = 0; at < input.size(); ++i) {
    const std::size_t size = std::min(sizes[i % std::size(sizes)], input.size() - at);
    up.Process(std::span(input).subspan(at, size), pieces);
    at += size;
  }
  up.Flush(pieces);
  EXPECT_EQ(pieces, whole);

  // After Flush, the next signal starts from silence again.
  up.Process(input, pieces);
  up.Flush(pieces);
  EXPECT_EQ(std::vector<std::int16_t>(pieces.begin() + std::ssize(whole), pieces.end()), whole);
}

TEST(HalfBandUpsamplerTest, OvershootIsClippedNeverWrapped) {
  // A full-scale square wave: the filter overshoots at every edge.
  std::vector<std::int16_t> input(4000);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = (i / 20) % 2 == 0 ? 32767 : -32768;
  const std::vector<std::int16_t> out = Upsample(input);
  for (std::size_t m = 0; m + 1 < input.size(); ++m) {
    // Between two samples of the same sign the output keeps that sign.
    if (input[m] == input[m + 1]) {
      ASSERT_EQ(out[2 * m + 1] > 0, input[m] > 0) << m;
    }
  }
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
  EXPECT_EQ(*std::min_element(out.begin(), out.end()), -32768);
}

TEST(HalfBandUpsamplerTest, NothingInNothingOut) {
  HalfBandUpsampler up;
  std::vector<std::int16_t> out;
  up.Process({}, out);
  up.Flush(out);
  EXPECT_TRUE(out.empty());
  // The header's example.
  up.Process(std::vector<std::int16_t>(30, 1000), out);
  EXPECT_EQ(out.size(), 40u);
  EXPECT_EQ(out[0], 1000);
  up.Flush(out);
  EXPECT_EQ(out.size(), 60u);
  EXPECT_EQ(out[58], 1000);
}

}  // namespace
}  // namespace quillorn

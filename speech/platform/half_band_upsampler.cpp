#include "speech/platform/half_band_upsampler.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quillorn {
namespace {

// The filter's taps for the samples 0.5, 1.5, ... 9.5 input samples away from the one
// interpolated: sin(pi t) / (pi t) under a Kaiser window (beta 7) reaching to 10, scaled so that
// both sides together sum to 1 (a steady signal keeps its level). Written out, not computed, so
// that every build rounds them alike.
constexpr float kTaps[HalfBandUpsampler::kHalfTaps] = {
    6.315543833e-01f,  -1.972377412e-01f, 1.036899315e-01f,  -6.044550386e-02f, 3.549583244e-02f,
    -2.006360155e-02f, 1.053948148e-02f,  -4.936278856e-03f, 1.920685393e-03f,  -5.171886032e-04f};

constexpr std::size_t kHistory = HalfBandUpsampler::kHalfTaps - 1;
constexpr std::size_t kLookahead = HalfBandUpsampler::kHalfTaps;
// Input taken per round, so that the window stays small and in cache.
constexpr std::size_t kBlock = 4096;

static_assert(std::endian::native == std::endian::little, "output pairs are stored as 32 bits");

// Rounds to the nearest integer, halves to even, for |v| < 2^22: adding 1.5 * 2^23 leaves no
// bits below the units.
constexpr float kRoundingShift = 12582912.0f;

// The interpolated sample at x + 0.5, clipped to 16 bits and rounded.
std::int16_t Between(const float* x) {
  float sum = 0.0f;
  for (int k = 0; k < HalfBandUpsampler::kHalfTaps; ++k) sum += kTaps[k] * (x[-k] + x[1 + k]);
  sum = sum < -32768.0f ? -32768.0f : sum;
  sum = sum > 32767.0f ? 32767.0f : sum;
  return static_cast<std::int16_t>((sum + kRoundingShift) - kRoundingShift);
}

// Vectors of `kLanes` floats and integers.
template <std::size_t kLanes>
struct Lanes;
template <>
struct Lanes<4> {
  using Floats = float __attribute__((vector_size(16)));
  using Integers = std::int32_t __attribute__((vector_size(16)));
  using Words = std::uint32_t __attribute__((vector_size(16)));
};
template <>
struct Lanes<8> {
  using Floats = float __attribute__((vector_size(32)));
  using Integers = std::int32_t __attribute__((vector_size(32)));
  using Words = std::uint32_t __attribute__((vector_size(32)));
};

// The output pairs of `count` input samples, `kLanes` at a time in vectors; the rest one by one.
// Every lane sums its taps in the order Between does, so that all outputs round alike whichever
// way they were made. Several vectors at a time: their sums do not wait on each other.
template <std::size_t kLanes>
[[gnu::always_inline]] inline std::size_t EmitVectors(const float* x, std::size_t count,
                                                      std::int16_t* to) {
  using Floats = typename Lanes<kLanes>::Floats;
  using Integers = typename Lanes<kLanes>::Integers;
  using Words = typename Lanes<kLanes>::Words;
  constexpr std::size_t kVectors = 4;
  std::size_t m = 0;
  for (; m + kVectors * kLanes <= count; m += kVectors * kLanes) {
    Floats sums[kVectors] = {};
#pragma GCC unroll 10
    for (int k = 0; k < HalfBandUpsampler::kHalfTaps; ++k) {
#pragma GCC unroll 4
      for (std::size_t v = 0; v < kVectors; ++v) {
        Floats before, after;
        std::memcpy(&before, x + m + v * kLanes - k, sizeof before);
        std::memcpy(&after, x + m + v * kLanes + 1 + k, sizeof after);
        sums[v] += kTaps[k] * (before + after);
      }
    }
#pragma GCC unroll 4
    for (std::size_t v = 0; v < kVectors; ++v) {
      const std::size_t at = m + v * kLanes;
      Floats sum = sums[v];
      const Floats low = Floats{} - 32768.0f, high = Floats{} + 32767.0f;
      sum = sum < low ? low : sum;
      sum = sum > high ? high : sum;
      sum = (sum + kRoundingShift) - kRoundingShift;
      // Each input sample (a whole number as a float) and the one after it as one 32-bit word,
      // the input's in the low half.
      Floats input;
      std::memcpy(&input, x + at, sizeof input);
      const Words pairs =
          (reinterpret_cast<Words>(__builtin_convertvector(input, Integers)) & 0xFFFFu) |
          (reinterpret_cast<Words>(__builtin_convertvector(sum, Integers)) << 16);
      std::memcpy(to + 2 * at, &pairs, sizeof pairs);
    }
  }
  return m;
}

// Eight lanes where the processor has AVX2; four (SSE2, which every x86-64 has) elsewhere.
#if defined(__x86_64__)
[[gnu::target("avx2")]] std::size_t EmitWide(const float* x, std::size_t count, std::int16_t* to) {
  return EmitVectors<8>(x, count, to);
}
#endif

std::size_t EmitNarrow(const float* x, std::size_t count, std::int16_t* to) {
  return EmitVectors<4>(x, count, to);
}

std::size_t EmitAsVectors(const float* x, std::size_t count, std::int16_t* to) {
#if defined(__x86_64__)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide) return EmitWide(x, count, to);
#endif
  return EmitNarrow(x, count, to);
}

}  // namespace

HalfBandUpsampler::HalfBandUpsampler() : window_(kHistory, 0.0f) {}

void HalfBandUpsampler::Process(std::span<const std::int16_t> input,
                                std::vector<std::int16_t>& out) {
  while (!input.empty()) {
    const std::size_t now = std::min(input.size(), kBlock);
    const std::size_t at = window_.size();
    window_.resize(at + now);
    std::copy_n(input.data(), now, window_.data() + at);
    input = input.subspan(now);
    if (window_.size() > kHistory + kLookahead) {
      Emit(window_.size() - kHistory - kLookahead, out);
    }
  }
}

void HalfBandUpsampler::Flush(std::vector<std::int16_t>& out) {
  const std::size_t held = window_.size() - kHistory;
  window_.resize(window_.size() + kLookahead, 0.0f);
  Emit(held, out);
  window_.assign(kHistory, 0.0f);
}

void HalfBandUpsampler::Emit(std::size_t count, std::vector<std::int16_t>& out) {
  const std::size_t first = out.size();
  out.resize(first + 2 * count);
  std::int16_t* to = out.data() + first;
  const float* x = window_.data() + kHistory;
  for (std::size_t m = EmitAsVectors(x, count, to); m < count; ++m) {
    to[2 * m] = static_cast<std::int16_t>(x[m]);
    to[2 * m + 1] = Between(x + m);
  }
  // What stays: the history of the next sample and the samples not yet emitted.
  window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(count));
}

}  // namespace quillorn

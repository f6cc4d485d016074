// Doubles the sample rate of 16-bit mono speech (22,050 Hz to 44,100 Hz, the WAV export's rate)
// with a half-band interpolation filter. Every second output sample is the input sample itself;
// each one between is a 20-tap windowed sinc (Kaiser, beta 7) of the ten input samples on either
// side, rounded to 16 bits without dither and clipped. Silence is taken before the first sample
// and, on Flush, after the last. Works on whole 16-bit samples; the output does not depend on
// how the input is split into calls, nor on the processor (no fused multiply-add).
//
// Measured on speech and tones: images of the input's spectrum at least 75 dB down for content
// up to 8 kHz and 40 dB at 9 kHz; the gain flat within 0.1 dB up to 9 kHz. The difference from a
// very high quality resampler (libsoxr VHQ) is some 46 dB below English speech, under the 37 dB of
// the export's own 8-bit μ-law; it costs about a quarter of libsoxr's cheapest recipe, which is
// what makes a long export's own work small beside the engine's.
//
// Example:
//   HalfBandUpsampler up;
//   std::vector<std::int16_t> out;
//   up.Process(std::vector<std::int16_t>(30, 1000), out);  // out.size() == 40, out[0] == 1000
//   up.Flush(out);                                          // out.size() == 60, out[58] == 1000
#ifndef QUILLORN_SPEECH_PLATFORM_HALF_BAND_UPSAMPLER_H_
#define QUILLORN_SPEECH_PLATFORM_HALF_BAND_UPSAMPLER_H_

#include <cstdint>
#include <span>
#include <vector>

namespace quillorn {

class HalfBandUpsampler {
 public:
  // Input samples on either side of each interpolated one.
  static constexpr int kHalfTaps = 10;

  HalfBandUpsampler();

  // Appends to `out` two samples for each input sample whose later neighbours have come: the
  // output lags the input by kHalfTaps samples until Flush.
  void Process(std::span<const std::int16_t> input, std::vector<std::int16_t>& out);
  // Appends the output of the samples held back, as if silence followed them, and starts anew.
  void Flush(std::vector<std::int16_t>& out);

 private:
  // Emits the output of the first `count` samples after the kept history.
  void Emit(std::size_t count, std::vector<std::int16_t>& out);

  // The input not yet emitted, after the kHalfTaps - 1 samples before it, as floats (each a
  // whole number, so the input's own output samples are read back from it exactly).
  std::vector<float> window_;
};

}  // namespace quillorn

#endif  // QUILLORN_SPEECH_PLATFORM_HALF_BAND_UPSAMPLER_H_

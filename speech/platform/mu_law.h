// CCITT G.711 μ-law bytes of 16-bit samples, exactly as libsndfile encodes them (the magnitude
// divided by 4, truncated, then the 14-bit G.711 segments), through one table of all 65,536
// sample values, so that an export's audio is encoded in a single pass without libsndfile's
// per-call conversion buffers.
#ifndef QUILLORN_SPEECH_PLATFORM_MU_LAW_H_
#define QUILLORN_SPEECH_PLATFORM_MU_LAW_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace quillorn {

// The μ-law byte of one sample.
//
// Example:
//   MuLawByte(0)      -> 0xFF
//   MuLawByte(-1)     -> 0x7F
//   MuLawByte(32767)  -> 0x80
//   MuLawByte(-32768) -> 0x00
std::uint8_t MuLawByte(std::int16_t sample);

// Encodes mono `samples` into `out`, each byte repeated `channels` times (1 or 2), as the frames
// of a file with that many channels; `out` holds samples.size() * channels bytes.
//
// Example:
//   EncodeMuLaw({{0, 32767}}, 2, out) -> out == {0xFF, 0xFF, 0x80, 0x80}
void EncodeMuLaw(std::span<const std::int16_t> samples, int channels, std::uint8_t* out);

}  // namespace quillorn

#endif  // QUILLORN_SPEECH_PLATFORM_MU_LAW_H_

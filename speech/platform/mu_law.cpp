#include "speech/platform/mu_law.h"

#include <array>
#include <bit>
#include <cstring>

namespace quillorn {

namespace {

// The G.711 byte of a 14-bit magnitude (0 to 8192) of a non-negative sample; a negative
// sample's byte is this with its top bit cleared.
std::uint8_t MuLawOfMagnitude(int magnitude) {
  constexpr int kClip = 8159;
  constexpr int kBias = 33;
  const int biased = (magnitude > kClip ? kClip : magnitude) + kBias;
  // The segment: how many times the biased value doubles past 0x3F (0 to 7).
  const int segment = std::bit_width(static_cast<unsigned>(biased >> 6));
  if (segment > 7) return 0x80;  // the loudest code
  const int code = (segment << 4) | ((biased >> (segment + 1)) & 0xF);
  return static_cast<std::uint8_t>(code ^ 0xFF);
}

struct Tables {
  // Indexed by the sample + 32768.
  std::array<std::uint8_t, 65536> mono;
  // Both bytes of a stereo frame in one 16-bit store.
  std::array<std::uint16_t, 65536> stereo;
};

const Tables& MuLawTables() {
  static const Tables tables = [] {
    Tables t{};
    for (int sample = -32768; sample <= 32767; ++sample) {
      const std::uint8_t byte =
          sample >= 0 ? MuLawOfMagnitude(sample / 4) : MuLawOfMagnitude(-sample / 4) & 0x7F;
      const auto index = static_cast<std::size_t>(sample + 32768);
      t.mono[index] = byte;
      t.stereo[index] = static_cast<std::uint16_t>(byte | (byte << 8));
    }
    return t;
  }();
  return tables;
}

}  // namespace

std::uint8_t MuLawByte(std::int16_t sample) {
  return MuLawTables().mono[static_cast<std::size_t>(sample + 32768)];
}

void EncodeMuLaw(std::span<const std::int16_t> samples, int channels, std::uint8_t* out) {
  const Tables& tables = MuLawTables();
  if (channels == 2) {
    for (const std::int16_t sample : samples) {
      const std::uint16_t pair = tables.stereo[static_cast<std::size_t>(sample + 32768)];
      // Both bytes are the same, so the machine's byte order does not matter.
      std::memcpy(out, &pair, 2);
      out += 2;
    }
    return;
  }
  for (const std::int16_t sample : samples) {
    *out++ = tables.mono[static_cast<std::size_t>(sample + 32768)];
  }
}

}  // namespace quillorn

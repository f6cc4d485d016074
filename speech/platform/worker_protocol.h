// What an export and its speech workers say to each other (requests over a socket, replies over a
// pipe): one request per piece of text, one reply per request, in the order the requests came. Both
// ends run this build of the program on this machine, so numbers go in the machine's own byte
// order; sizes are checked all the same, so that a damaged stream ends the conversation instead of
// allocating without bound.
//
// A frame is a header (a tag, "QSWQ" for a request or "QSWR" for a reply, and the byte count of
// what follows) and its body:
//   request: id, words per minute, amplitude, end pause (0/1), the voice identifier, the UTF-8
//            text (each string as its byte count and bytes);
//   reply:   id, ok (0/1), the failure text, the events (kind, text position, length, sample
//            each), the samples (16-bit, mono, at the engine's rate).
#ifndef QUILLORN_SPEECH_PLATFORM_WORKER_PROTOCOL_H_
#define QUILLORN_SPEECH_PLATFORM_WORKER_PROTOCOL_H_

#include <cstdint>
#include <string>

#include "speech/platform/synthesis_engine.h"

namespace quillorn {

struct PieceRequest {
  std::uint32_t id = 0;
  SynthesisSettings settings;
  bool endPause = false;
  std::string utf8;
};

struct PieceReply {
  std::uint32_t id = 0;
  SynthesisResult result;
};

// The longest text and the most samples a frame may carry (a piece is at most a few hundred
// characters and some seconds of speech; these leave room for far more).
inline constexpr std::size_t kMaxPieceTextBytes = 1 << 20;
inline constexpr std::size_t kMaxPieceSamples = 1 << 26;

// Each writes or reads one whole frame on a blocking descriptor, going on after interruptions; a
// frame is written with one call where the descriptor takes it all, so its reader wakes once.
// False when the descriptor fails or ends (reading: `ended` is then set, when given), or what
// is read is no such frame.
bool WritePieceRequest(int descriptor, const PieceRequest& request);
bool ReadPieceRequest(int descriptor, PieceRequest& request, bool* ended = nullptr);
bool WritePieceReply(int descriptor, const PieceReply& reply);
bool ReadPieceReply(int descriptor, PieceReply& reply, bool* ended = nullptr);

}  // namespace quillorn

#endif  // QUILLORN_SPEECH_PLATFORM_WORKER_PROTOCOL_H_

#include "speech/platform/worker_protocol.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace quillorn {
namespace {

constexpr std::uint32_t kRequestTag = 0x51575351;  // "QSWQ" read as little-endian bytes
constexpr std::uint32_t kReplyTag = 0x52575351;    // "QSWR"

struct FrameHeader {
  std::uint32_t tag = 0;
  std::uint32_t tailBytes = 0;  // of `bytes`, those at the end that are samples
  std::uint64_t bytes = 0;
};

// Writes the parts in order with as few calls as the descriptor takes: a frame goes out in one,
// so that its reader wakes once for it, not once for each part.
bool WriteAll(int descriptor, std::span<iovec> parts) {
  while (!parts.empty()) {
    msghdr message{};
    message.msg_iov = parts.data();
    message.msg_iovlen = parts.size();
    // On a socket without SIGPIPE: a reader that has gone is a failed write, not a signal.
    ssize_t written = ::sendmsg(descriptor, &message, MSG_NOSIGNAL);
    if (written < 0 && errno == ENOTSOCK) {
      written = ::writev(descriptor, parts.data(), static_cast<int>(parts.size()));
    }
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    // Past what was written: whole parts, then into the one it stopped in.
    auto done = static_cast<std::size_t>(written);
    while (!parts.empty() && done >= parts.front().iov_len) {
      done -= parts.front().iov_len;
      parts = parts.subspan(1);
    }
    if (!parts.empty()) {
      parts.front().iov_base = static_cast<char*>(parts.front().iov_base) + done;
      parts.front().iov_len -= done;
    }
  }
  return true;
}

// Reads `size` bytes; `ended`, when given, is set when the descriptor ends or fails on the way
// (a worker that dies with requests unread resets its socket rather than closing it).
bool ReadAll(int descriptor, void* data, std::size_t size, bool* ended = nullptr) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::read(descriptor, at, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (ended != nullptr) *ended = true;
      return false;
    }
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// A frame's body, gathered into one buffer.
class BodyWriter {
 public:
  template <typename T>
  void Put(const T& value) {
    const auto* bytes = reinterpret_cast<const char*>(&value);
    body_.insert(body_.end(), bytes, bytes + sizeof(T));
  }
  void PutText(std::string_view text) {
    Put(static_cast<std::uint64_t>(text.size()));
    body_.insert(body_.end(), text.begin(), text.end());
  }
  // Sends the header, the body and then `tail` (bytes that belong at the body's end, written
  // from where they are).
  bool Send(int descriptor, std::uint32_t tag, const void* tail = nullptr,
            std::size_t tailSize = 0) const {
    FrameHeader header;
    header.tag = tag;
    header.tailBytes = static_cast<std::uint32_t>(tailSize);
    header.bytes = body_.size() + tailSize;
    iovec parts[] = {{&header, sizeof header},
                     {const_cast<char*>(body_.data()), body_.size()},
                     {const_cast<void*>(tail), tailSize}};
    return WriteAll(descriptor, std::span(parts, tailSize == 0 ? 2 : 3));
  }

 private:
  std::vector<char> body_;
};

// Reads the values of a frame's body in order; any read past its end fails, and so does all
// that follows.
class BodyReader {
 public:
  explicit BodyReader(std::vector<char> body) : body_(std::move(body)) {}
  template <typename T>
  bool Get(T& value) {
    if (!Has(sizeof(T))) return false;
    std::memcpy(&value, body_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return true;
  }
  bool GetText(std::string& text, std::size_t limit) {
    std::uint64_t size = 0;
    if (!Get(size) || size > limit || !Has(size)) return Fail();
    text.assign(body_.data() + at_, static_cast<std::size_t>(size));
    at_ += static_cast<std::size_t>(size);
    return true;
  }
  bool AtEnd() const { return ok_ && at_ == body_.size(); }

 private:
  bool Has(std::uint64_t size) {
    if (!ok_ || size > body_.size() - at_) return Fail();
    return true;
  }
  bool Fail() {
    ok_ = false;
    return false;
  }
  std::vector<char> body_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// Reads a frame with `tag` and a body of at most `limit` bytes: what precedes its tail into
// `body`, and the tail, when `tail` is given, into it (else no tail is allowed).
bool ReadFrame(int descriptor, std::uint32_t tag, std::uint64_t limit, std::vector<char>& body,
               bool* ended, std::vector<std::int16_t>* tail = nullptr) {
  FrameHeader header;
  if (!ReadAll(descriptor, &header, sizeof header, ended)) return false;
  if (header.tag != tag || header.bytes > limit || header.tailBytes > header.bytes ||
      header.tailBytes % sizeof(std::int16_t) != 0 || (tail == nullptr && header.tailBytes != 0)) {
    return false;
  }
  body.resize(static_cast<std::size_t>(header.bytes - header.tailBytes));
  if (!ReadAll(descriptor, body.data(), body.size(), ended)) return false;
  if (tail == nullptr) return true;
  // Read straight into their place: a piece's samples are most of what comes.
  tail->resize(header.tailBytes / sizeof(std::int16_t));
  return ReadAll(descriptor, tail->data(), header.tailBytes, ended);
}

constexpr std::uint64_t kMaxRequestBytes = kMaxPieceTextBytes + 4096;
constexpr std::uint64_t kMaxReplyBytes =
    kMaxPieceSamples * sizeof(std::int16_t) + (std::uint64_t{1} << 24);

}  // namespace

bool WritePieceRequest(int descriptor, const PieceRequest& request) {
  BodyWriter body;
  body.Put(request.id);
  body.Put(static_cast<std::int32_t>(request.settings.wordsPerMinute));
  body.Put(static_cast<std::int32_t>(request.settings.amplitude));
  body.Put(static_cast<std::uint8_t>(request.endPause ? 1 : 0));
  body.PutText(request.settings.voiceIdentifier);
  body.PutText(request.utf8);
  return body.Send(descriptor, kRequestTag);
}

bool ReadPieceRequest(int descriptor, PieceRequest& request, bool* ended) {
  std::vector<char> bytes;
  if (!ReadFrame(descriptor, kRequestTag, kMaxRequestBytes, bytes, ended)) return false;
  BodyReader body(std::move(bytes));
  std::int32_t wordsPerMinute = 0, amplitude = 0;
  std::uint8_t endPause = 0;
  if (!body.Get(request.id) || !body.Get(wordsPerMinute) || !body.Get(amplitude) ||
      !body.Get(endPause) || !body.GetText(request.settings.voiceIdentifier, 4096) ||
      !body.GetText(request.utf8, kMaxPieceTextBytes) || !body.AtEnd() || endPause > 1) {
    return false;
  }
  request.settings.wordsPerMinute = wordsPerMinute;
  request.settings.amplitude = amplitude;
  request.endPause = endPause == 1;
  return true;
}

bool WritePieceReply(int descriptor, const PieceReply& reply) {
  BodyWriter body;
  body.Put(reply.id);
  body.Put(static_cast<std::uint8_t>(reply.result.ok ? 1 : 0));
  body.PutText(reply.result.failure);
  body.Put(static_cast<std::uint64_t>(reply.result.events.size()));
  for (const EngineEvent& event : reply.result.events) {
    body.Put(static_cast<std::int32_t>(event.kind));
    body.Put(static_cast<std::int32_t>(event.textPosition));
    body.Put(static_cast<std::int32_t>(event.length));
    body.Put(static_cast<std::int64_t>(event.sample));
  }
  body.Put(static_cast<std::uint64_t>(reply.result.samples.size()));
  return body.Send(descriptor, kReplyTag, reply.result.samples.data(),
                   reply.result.samples.size() * sizeof(std::int16_t));
}

bool ReadPieceReply(int descriptor, PieceReply& reply, bool* ended) {
  std::vector<char> bytes;
  SynthesisResult& result = reply.result;
  if (!ReadFrame(descriptor, kReplyTag, kMaxReplyBytes, bytes, ended, &result.samples)) {
    return false;
  }
  BodyReader body(std::move(bytes));
  std::uint8_t ok = 0;
  std::uint64_t eventCount = 0, sampleCount = 0;
  if (!body.Get(reply.id) || !body.Get(ok) || ok > 1 || !body.GetText(result.failure, 4096) ||
      !body.Get(eventCount) || eventCount > kMaxPieceSamples) {
    return false;
  }
  result.ok = ok == 1;
  result.events.clear();
  for (std::uint64_t i = 0; i < eventCount; ++i) {
    std::int32_t kind = 0, position = 0, length = 0;
    std::int64_t sample = 0;
    if (!body.Get(kind) || !body.Get(position) || !body.Get(length) || !body.Get(sample) ||
        kind < EngineEvent::kWord || kind > EngineEvent::kEnd) {
      return false;
    }
    result.events.push_back({static_cast<EngineEvent::Kind>(kind), position, length, sample});
  }
  return body.Get(sampleCount) && sampleCount == result.samples.size() && body.AtEnd();
}

}  // namespace quillorn

// The dictionary service's answer for any request body: the form field q is read as the server
// reads it and answered from the index made at build time. The reply must be one line of
// printable ASCII in the reply's fixed frame, hold one item span per item of the answer, and
// be what ReplyText makes of AnswerFor (so nothing depends on more than the source).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "service/dictionary.h"
#include "service/form_field.h"
#include "service/reply.h"

namespace {

const quillorn::service::Dictionary& RealDictionary() {
  static const quillorn::service::Dictionary* dictionary = [] {
    auto* loaded = new quillorn::service::Dictionary;
    std::string error;
    if (!loaded->LoadFile(QUILLORN_DICTIONARY_INDEX, error)) std::abort();
    return loaded;
  }();
  return *dictionary;
}

std::size_t Count(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  std::string source;
  if (!quillorn::service::FormField(body, "q", source)) source = std::string(body);

  const quillorn::service::Dictionary& dictionary = RealDictionary();
  const std::string reply = quillorn::service::ReplyFor(dictionary, source);
  for (const char c : reply) {
    if (c < 0x20 || c > 0x7E) std::abort();
  }
  const std::string_view text(reply);
  if (text.substr(0, 9) != "{\"html\":\"" || !text.ends_with("\",\"type\":\"auto\"}")) {
    std::abort();
  }
  const quillorn::service::Answer answer = quillorn::service::AnswerFor(dictionary, source);
  if (Count(text, "<span class=\\\"dd\\\">") != answer.items.size()) std::abort();
  if (quillorn::service::ReplyText(answer) != reply) std::abort();
  return 0;
}

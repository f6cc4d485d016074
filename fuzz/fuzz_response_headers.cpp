// A response's header block splits into lines that hold no CR LF and no zero byte, and that
// joined by CR LF give the block back without its zero bytes (and without a last CR LF).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "translate/web_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view block(reinterpret_cast<const char*>(data), size);
  const std::vector<quillorn::Text> lines = quillorn::ResponseHeaderLines(block);
  std::string joined;
  for (const quillorn::Text& line : lines) {
    if (line.find("\r\n") != std::string::npos || line.find('\0') != std::string::npos) {
      std::abort();
    }
    joined.append(line).append("\r\n");
    // The name and value of every line, as the web request reads them.
    const quillorn::Text name = quillorn::HeaderName(line);
    const quillorn::Text value = quillorn::HeaderValue(line);
    if (name.size() + value.size() > line.size()) std::abort();
  }
  std::string expected(block);
  std::erase(expected, '\0');
  if (!expected.ends_with("\r\n") && !joined.empty()) joined.resize(joined.size() - 2);
  if (joined != expected) std::abort();
  return 0;
}

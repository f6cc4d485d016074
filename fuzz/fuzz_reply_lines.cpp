// The lines shown for any reply: the code page 936 lines and the UTF-16 lines of the window come
// from the same fields, so they are as many and agree wherever code page 936 holds the text.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "text/codepage.h"
#include "translate/translation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string box = provider.ConsumeRandomLengthString(64);
  const std::string reply = provider.ConsumeRemainingBytesAsString();
  quillorn::TextList items = {"stale"};
  const std::vector<quillorn::Text> lines = quillorn::TranslationLines(box, reply, items);
  quillorn::TextList itemsUtf16 = {"stale"};
  const std::vector<std::u16string> wide = quillorn::TranslationLinesUtf16(box, reply, itemsUtf16);
  if (lines.size() != wide.size() || items != itemsUtf16 || lines.empty()) std::abort();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (quillorn::Utf16ToGbk(wide[i]) != lines[i]) std::abort();
  }
  return 0;
}

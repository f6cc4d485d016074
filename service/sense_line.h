// One line of an entry's Chinese senses, as the dictionary groups them: a label (a part of
// speech such as "n." or "vt.", a field such as "[医]" or "[网络]", or none) and the senses.
//   ParseSenseLine("vt. 卸下, 放出；解雇") == {"vt.", {"卸下", "放出", "解雇"}}
//   ParseSenseLine("[网络] 玫瑰; 蔷薇") == {"[网络]", {"玫瑰", "蔷薇"}}
//   ParseSenseLine("拿掉, 取消") == {"", {"拿掉", "取消"}}
#ifndef QUILLORN_SERVICE_SENSE_LINE_H_
#define QUILLORN_SERVICE_SENSE_LINE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillorn::service {

struct SenseLine {
  std::string_view label;
  std::vector<std::string_view> senses;

  // "n. 玫瑰, 蔷薇": the label and at most `limit` senses, ", " between them.
  std::string Text(std::size_t limit = static_cast<std::size_t>(-1)) const;
};

// Senses are parted at commas and semicolons, ASCII or full-width, outside brackets, and
// trimmed; empty ones are left out.
SenseLine ParseSenseLine(std::string_view line);

// What kind of word a part-of-speech label names, so that "vt." and "vi." count as one part of
// speech: "v" for v. vt. vi. aux., "a" for a. adj. s., the label itself otherwise.
std::string_view PartOfSpeechClass(std::string_view label);

// True for a label naming a field of knowledge or a source ("[医]", "[网络]").
bool IsFieldLabel(std::string_view label);

}  // namespace quillorn::service

#endif  // QUILLORN_SERVICE_SENSE_LINE_H_

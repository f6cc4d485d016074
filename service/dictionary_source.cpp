#include "service/dictionary_source.h"

#include <charconv>
#include <cstdint>

namespace quillorn::service {
namespace {

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A reader of the JSON subset all.js uses: strings, numbers, arrays, objects, literals.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  std::size_t Position() const { return pos_; }
  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' ||
                                   text_[pos_] == '\r' || text_[pos_] == '\t')) {
      ++pos_;
    }
  }
  bool Take(char c) {
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool Peek(char c) {
    SkipSpace();
    return pos_ < text_.size() && text_[pos_] == c;
  }

  bool ReadHex4(std::uint32_t& value) {
    if (pos_ + 4 > text_.size()) return false;
    value = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text_[pos_++];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  bool ReadString(std::string& out) {
    out.clear();
    if (!Take('"')) return false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return false;
      const char e = text_[pos_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          std::uint32_t unit = 0;
          if (!ReadHex4(unit)) return false;
          char32_t c32 = unit;
          if (unit >= 0xD800 && unit < 0xDC00 && pos_ + 6 <= text_.size() && text_[pos_] == '\\' &&
              text_[pos_ + 1] == 'u') {
            pos_ += 2;
            std::uint32_t low = 0;
            if (!ReadHex4(low)) return false;
            c32 = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(c32, out);
          break;
        }
        default:
          out += e;
          break;  // '"', '\\', '/'
      }
    }
    return false;
  }

  // Skips any one value.
  bool SkipValue() {
    SkipSpace();
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_];
    if (c == '"') {
      std::string ignored;
      return ReadString(ignored);
    }
    if (c == '[' || c == '{') {
      const char close = c == '[' ? ']' : '}';
      ++pos_;
      if (Take(close)) return true;
      do {
        if (c == '{') {
          std::string key;
          if (!ReadString(key) || !Take(':')) return false;
        }
        if (!SkipValue()) return false;
      } while (Take(','));
      return Take(close);
    }
    while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != ']' && text_[pos_] != '}') {
      ++pos_;
    }
    return true;
  }

  // A string, or an array of strings.
  bool ReadStrings(std::vector<std::string>& out) {
    out.clear();
    if (Peek('"')) {
      out.emplace_back();
      return ReadString(out.back());
    }
    if (!Take('[')) return false;
    if (Take(']')) return true;
    do {
      out.emplace_back();
      if (!ReadString(out.back())) return false;
    } while (Take(','));
    return Take(']');
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool ReadEntry(JsonReader& reader, CedictEntry& entry) {
  if (!reader.Take('[')) return false;
  if (!reader.ReadString(entry.traditional) || !reader.Take(',')) return false;
  if (!reader.ReadString(entry.simplified) || !reader.Take(',')) return false;
  if (!reader.ReadString(entry.pinyin) || !reader.Take(',')) return false;
  if (!reader.ReadStrings(entry.meanings)) return false;
  while (reader.Take(',')) {
    if (!reader.SkipValue()) return false;
  }
  return reader.Take(']');
}

}  // namespace

bool ParseCedictAll(std::string_view text, std::vector<CedictEntry>& entries, std::string& error) {
  entries.clear();
  const std::size_t start = text.find('{');
  if (start == std::string_view::npos) {
    error = "no JSON object";
    return false;
  }
  JsonReader reader(text.substr(start));
  reader.Take('{');
  bool sawAll = false;
  if (!reader.Peek('}')) {
    do {
      std::string key;
      if (!reader.ReadString(key) || !reader.Take(':')) {
        error = "bad key at " + std::to_string(start + reader.Position());
        return false;
      }
      if (key != "all") {
        if (!reader.SkipValue()) {
          error = "bad value at " + std::to_string(start + reader.Position());
          return false;
        }
        continue;
      }
      sawAll = true;
      if (!reader.Take('[')) {
        error = "\"all\" is not an array";
        return false;
      }
      if (reader.Take(']')) continue;
      do {
        CedictEntry entry;
        if (!ReadEntry(reader, entry)) {
          error = "bad entry at " + std::to_string(start + reader.Position());
          return false;
        }
        entries.push_back(std::move(entry));
      } while (reader.Take(','));
      if (!reader.Take(']')) {
        error = "unterminated \"all\" array";
        return false;
      }
    } while (reader.Take(','));
  }
  if (!sawAll) {
    error = "no \"all\" array";
    return false;
  }
  return true;
}

std::unordered_map<std::string, long long> ParseWordCounts(std::string_view text) {
  std::unordered_map<std::string, long long> counts;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t space = line.find(' ');
    if (space == 0 || space == std::string_view::npos) continue;
    std::string_view rest = line.substr(space + 1);
    long long count = 0;
    const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), count);
    if (ec != std::errc() || ptr == rest.data()) continue;
    counts[std::string(line.substr(0, space))] += count;
  }
  return counts;
}

}  // namespace quillorn::service

#include "service/dictionary.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "service/index_format.h"

namespace quillorn::service {
namespace {

int Number(std::string_view field) {
  int value = 0;
  std::from_chars(field.data(), field.data() + field.size(), value);
  return value;
}

// The first field of a record.
std::string_view KeyOf(std::string_view record) {
  return record.substr(0, record.find(kFieldSeparator));
}

}  // namespace

std::vector<std::string_view> Entry::Lines() const {
  if (lines.empty()) return {};
  return SplitFields(lines, '\n');
}

Dictionary::Dictionary() = default;
Dictionary::~Dictionary() = default;
Dictionary::Dictionary(Dictionary&&) noexcept = default;
Dictionary& Dictionary::operator=(Dictionary&&) noexcept = default;

bool Dictionary::LoadFile(const std::string& path, std::string& error) {
  *this = Dictionary();
  if (!mapped_.Open(path, error)) return false;
  bytes_ = mapped_.Bytes();
  if (!Open(error)) {
    error = path + ": " + error;
    *this = Dictionary();
    return false;
  }
  return true;
}

bool Dictionary::Load(std::string_view index, std::string& error) {
  *this = Dictionary();
  copy_ = std::make_unique<char[]>(index.size());
  std::memcpy(copy_.get(), index.data(), index.size());
  bytes_ = std::string_view(copy_.get(), index.size());
  if (!Open(error)) {
    *this = Dictionary();
    return false;
  }
  return true;
}

bool Dictionary::Open(std::string& error) {
  if (bytes_.size() < kIndexHeaderSize || bytes_.substr(0, kIndexMagic.size()) != kIndexMagic) {
    error = "not a dictionary index of this version";
    return false;
  }
  if (ReadUint32(bytes_, kIndexSizeAt) != bytes_.size()) {
    error = "the dictionary index is cut short or damaged";
    return false;
  }
  for (auto [table, at] : {std::pair{&entries_, kEntryTableAt}, std::pair{&forms_, kFormTableAt},
                           std::pair{&chinese_, kChineseTableAt}}) {
    table->count = ReadUint32(bytes_, at);
    table->slotsAt = ReadUint32(bytes_, at + 4);
    table->samplesAt = ReadUint32(bytes_, at + 8);
    const std::uint32_t sampleCount = (table->count + kSampleEvery - 1) / kSampleEvery;
    if (!Fits(table->slotsAt, table->count) || !Fits(table->samplesAt, sampleCount)) {
      error = "the dictionary index is damaged";
      return false;
    }
  }
  longestWord_ = std::max<std::size_t>(1, ReadUint32(bytes_, kLongestWordAt));
  return true;
}

bool Dictionary::Fits(std::uint32_t at, std::uint32_t count) const {
  return at >= kIndexHeaderSize && at <= bytes_.size() && (bytes_.size() - at) / 4 >= count;
}

std::string_view Dictionary::TextAt(std::uint32_t at) const {
  if (at >= bytes_.size()) return std::string_view();
  const std::string_view rest = bytes_.substr(at);
  const std::size_t end = rest.find('\0');
  return end == std::string_view::npos ? std::string_view() : rest.substr(0, end);
}

std::string_view Dictionary::RecordAt(const Table& table, std::uint32_t slot) const {
  return TextAt(ReadUint32(bytes_, table.slotsAt + std::size_t{4} * slot));
}

std::string_view Dictionary::SampleAt(const Table& table, std::uint32_t sample) const {
  return TextAt(ReadUint32(bytes_, table.samplesAt + std::size_t{4} * sample));
}

std::string_view Dictionary::FindRecord(const Table& table, std::string_view key) const {
  if (table.count == 0) return std::string_view();
  // The last sample not after `key`, then the records from it to the next sample.
  std::uint32_t low = 0;
  std::uint32_t high = (table.count + kSampleEvery - 1) / kSampleEvery;
  while (high - low > 1) {
    const std::uint32_t middle = low + (high - low) / 2;
    if (SampleAt(table, middle) <= key) {
      low = middle;
    } else {
      high = middle;
    }
  }
  std::uint32_t first = low * kSampleEvery;
  std::uint32_t last = std::min(table.count, first + kSampleEvery);
  while (first < last) {
    const std::uint32_t middle = first + (last - first) / 2;
    if (KeyOf(RecordAt(table, middle)) < key) {
      first = middle + 1;
    } else {
      last = middle;
    }
  }
  if (first == table.count) return std::string_view();
  const std::string_view record = RecordAt(table, first);
  return KeyOf(record) == key ? record : std::string_view();
}

std::optional<Entry> Dictionary::Find(std::string_view key) const {
  if (key.empty()) return std::nullopt;
  const std::string_view record = FindRecord(entries_, key);
  if (record.data() == nullptr) return std::nullopt;
  // key, headword, phonetic, collins, oxford, tags, bnc, frq, exchange, lines
  std::string_view fields[10];
  std::string_view rest = record;
  for (std::size_t i = 0; i < 10; ++i) {
    const std::size_t end = i == 9 ? std::string_view::npos : rest.find(kFieldSeparator);
    fields[i] = rest.substr(0, end);
    if (end == std::string_view::npos) {
      if (i != 9) return std::nullopt;  // too few fields: a damaged record
      break;
    }
    rest.remove_prefix(end + 1);
  }
  Entry entry;
  entry.key = fields[0];
  entry.headword = fields[1].empty() ? fields[0] : fields[1];
  entry.phonetic = fields[2];
  entry.collins = Number(fields[3]);
  entry.oxford = fields[4] == "1";
  entry.tags = fields[5];
  entry.bnc = Number(fields[6]);
  entry.frq = Number(fields[7]);
  entry.exchange = fields[8];
  entry.lines = fields[9];
  return entry;
}

std::vector<FormOf> Dictionary::FormsOf(std::string_view form) const {
  std::vector<FormOf> bases;
  if (form.empty()) return bases;
  const std::string_view record = FindRecord(forms_, form);
  if (record.data() == nullptr) return bases;
  const std::vector<std::string_view> fields = SplitFields(record, kFieldSeparator);
  for (std::size_t i = 1; i + 1 < fields.size(); i += 2)
    bases.push_back({fields[i], fields[i + 1]});
  return bases;
}

std::string Dictionary::Gloss(std::string_view chinese) const {
  if (chinese.empty()) return std::string();
  const std::string_view record = FindRecord(chinese_, chinese);
  if (record.data() == nullptr) return std::string();
  return std::string(record.substr(chinese.size() + 1));
}

std::vector<std::string> Dictionary::Segment(std::string_view chinese) const {
  std::vector<std::string> words;
  std::vector<std::size_t> ends;
  while (!chinese.empty()) {
    // The byte lengths of the first 1 .. longestWord_ characters.
    ends.clear();
    std::size_t at = 0;
    while (at < chinese.size() && ends.size() < longestWord_) {
      at += Utf8Length(chinese.substr(at));
      ends.push_back(at);
    }
    std::size_t take = ends.front();
    for (std::size_t i = ends.size(); i-- > 1;) {
      if (FindRecord(chinese_, chinese.substr(0, ends[i])).data() != nullptr) {
        take = ends[i];
        break;
      }
    }
    words.emplace_back(chinese.substr(0, take));
    chinese.remove_prefix(take);
  }
  return words;
}

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::size_t Utf8Length(std::string_view text) {
  if (text.empty()) return 0;
  const unsigned char c = static_cast<unsigned char>(text[0]);
  std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return std::min(n, text.size());
}

std::vector<std::string_view> SplitFields(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t end = text.find(separator);
    fields.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return fields;
}

}  // namespace quillorn::service

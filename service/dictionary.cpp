#include "service/dictionary.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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

// The field `n` of a record (0 is its key); "" past its last.
std::string_view FieldOf(std::string_view record, std::size_t n) {
  for (; n > 0; --n) {
    const std::size_t end = record.find(kFieldSeparator);
    if (end == std::string_view::npos) return std::string_view();
    record.remove_prefix(end + 1);
  }
  return KeyOf(record);
}

// The count of a word of the index that jieba lacks: seldom, but more likely than its
// characters apart when they are seldom too.
constexpr int kUnknownWordCount = 1;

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
  logWordCountTotal_ = std::log(std::max<double>(1, ReadUint32(bytes_, kWordCountTotalAt)));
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

std::uint32_t Dictionary::LowerBound(const Table& table, std::string_view key) const {
  if (table.count == 0) return 0;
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
  return first;
}

std::string_view Dictionary::FindRecord(const Table& table, std::string_view key) const {
  const std::uint32_t slot = LowerBound(table, key);
  if (slot >= table.count) return std::string_view();
  const std::string_view record = RecordAt(table, slot);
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
  return std::string(FieldOf(record, 2));
}

std::vector<std::string> Dictionary::Segment(std::string_view chinese) const {
  // The cut is a path through the words of the index found in the text (and its single
  // characters), each word weighing log(count + 1) - log(total): the most probable path, found
  // from the end. best[i] is the weight of the best cut of the characters from i on, end[i]
  // where its first word ends.
  std::vector<std::size_t> at;  // where each character starts, then the text's end
  for (std::size_t i = 0; i < chinese.size(); i += Utf8Length(chinese.substr(i))) at.push_back(i);
  const std::size_t n = at.size();
  at.push_back(chinese.size());
  const auto weight = [&](int count) { return std::log(count + 1.0) - logWordCountTotal_; };
  std::vector<double> best(n + 1, 0);
  std::vector<std::size_t> end(n + 1, n);
  for (std::size_t i = n; i-- > 0;) {
    best[i] = weight(0) + best[i + 1];
    end[i] = i + 1;
    for (std::size_t j = i + 1; j <= n && j - i <= longestWord_; ++j) {
      const std::string_view word = chinese.substr(at[i], at[j] - at[i]);
      const std::uint32_t slot = LowerBound(chinese_, word);
      if (slot >= chinese_.count) break;
      const std::string_view record = RecordAt(chinese_, slot);
      const std::string_view key = KeyOf(record);
      if (key.substr(0, word.size()) != word) break;  // no longer word starts here
      if (key != word) continue;
      const int count = Number(FieldOf(record, 1));
      const double score = weight(count == 0 ? kUnknownWordCount : count) + best[j];
      if (score >= best[i]) {  // a tie goes to the longer word, as in jieba
        best[i] = score;
        end[i] = j;
      }
    }
  }
  // Words that jieba lacks are too seldom to win against the characters they are made of; as
  // jieba finds its unknown words among the single characters its cut leaves, a run of them
  // is cut again by longest match over such words ("在理": 在 and 理 apart weigh more).
  std::vector<std::string> words;
  std::size_t run = 0;  // the end of the run of single characters from i
  for (std::size_t i = 0; i < n;) {
    if (run <= i) {
      for (run = i; run < n && end[run] == run + 1;) ++run;
    }
    std::size_t take = end[i];
    for (std::size_t j = std::min(run, i + longestWord_); take == i + 1 && j >= i + 2; --j) {
      const std::string_view record = FindRecord(chinese_, chinese.substr(at[i], at[j] - at[i]));
      if (record.data() != nullptr && FieldOf(record, 1).empty()) take = j;
    }
    words.emplace_back(chinese.substr(at[i], at[take] - at[i]));
    i = take;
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

// The layout of the dictionary's index file, shared by its writer (index_builder.cpp) and its
// reader (dictionary.cpp). All numbers are 32-bit little-endian.
//
//   offset 0   the magic text kIndexMagic, padded with zeros to 24 bytes
//          24  the file's size
//          28  the longest Chinese word, in characters
//          32  three tables, each as (count, offset of its slots, offset of its samples):
//              English entries, inflected forms, Chinese words
//          68  the total of the Chinese words' counts (what a word's count is a share of)
//          72  zeros up to kIndexHeaderSize
//   then the samples of the three tables, then their slots, then the records.
// A table's slots are `count` file offsets of its records, in the byte order of the records'
// keys. Its samples are the keys of every kSampleEvery-th record (slots 0, kSampleEvery, ...):
// ceil(count / kSampleEvery) file offsets of zero-ended copies of those keys, which follow
// them. A lookup halves the samples, then the kSampleEvery records after the one it lands on:
// the samples lie together near the start of the file and a run of records is contiguous, so a
// lookup touches few pages of a large file.
// A record is UTF-8 text ending in a zero byte, its fields parted by kFieldSeparator; the first
// field is the key. Fields:
//   English entry  key (lower case), headword ("" when it is the key), phonetic (IPA), Collins
//                  stars, Oxford 3000 ("1" or ""), exam lists, BNC rank, frq rank (numbers ""
//                  for 0), exchange, the sense lines ("\n" between them)
//   form           the form (lower case), then for each word it is a form of: that word's key
//                  and the form codes ("pd"), the most likely word first
//   Chinese word   the word, how often it is used as a word (jieba's count; "" when jieba lacks
//                  it), its English gloss
#ifndef QUILLORN_SERVICE_INDEX_FORMAT_H_
#define QUILLORN_SERVICE_INDEX_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillorn::service {

inline constexpr std::string_view kIndexMagic = "quillorn-dictionary 3\n";
inline constexpr std::size_t kIndexMagicSize = 24;
inline constexpr std::size_t kIndexHeaderSize = 96;
inline constexpr std::size_t kIndexSizeAt = 24;
inline constexpr std::size_t kLongestWordAt = 28;
inline constexpr std::size_t kEntryTableAt = 32;
inline constexpr std::size_t kFormTableAt = 44;
inline constexpr std::size_t kChineseTableAt = 56;
inline constexpr std::size_t kWordCountTotalAt = 68;
inline constexpr std::uint32_t kSampleEvery = 32;
inline constexpr char kFieldSeparator = '\x1f';

inline std::uint32_t ReadUint32(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
  };
  return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

inline void WriteUint32(std::uint32_t value, std::string& out, std::size_t at) {
  for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace quillorn::service

#endif  // QUILLORN_SERVICE_INDEX_FORMAT_H_

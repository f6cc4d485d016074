/*
 * Keeps espeak-ng's voice list in a text file: a header line, the data folder, the stamp, the
 * voice count, then one tab-separated line per voice (name, identifier, language, gender, age).
 * VoiceFolderStamp hashes the version, the folder and every entry under voices/ and lang/.
 * CachedDataFolder reads only the first two lines, so the folder is known before any stamp is
 * made. ReadVoiceCache accepts the file only when its header and stamp match and exactly the
 * counted voices follow. WriteVoiceCache builds the whole text first and replaces the file only
 * after every byte is written.
 */
#include "speech/platform/espeak_voice_cache.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "speech/platform/replacing_file.h"

namespace quillorn {
namespace {

// Version 2 names the data folder the list was made from, so that a later run can check the
// stamp before espeak-ng is loaded.
constexpr const char* kCacheHeader = "quillorn espeak-ng voices 2";

// FNV-1a, 64 bits: stable from build to build, unlike std::hash.
void Mix(std::uint64_t& hash, const std::string& text) {
  for (const unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  hash ^= 0xff;  // ends the text, so "ab"+"c" differs from "a"+"bc"
  hash *= 1099511628211ULL;
}

bool Plain(const std::string& text) { return text.find_first_of("\t\n\r") == std::string::npos; }

}  // namespace

std::string VoiceCachePath() {
  std::filesystem::path folder;
  // Only an absolute path is taken; a relative XDG_CACHE_HOME falls through to HOME, as the XDG
  // base directory rules require.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache == '/') {
    folder = cache;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    folder = std::filesystem::path(home) / ".cache";
  } else {
    return "";
  }
  return (folder / "quillorn" / "espeak-voices").string();
}

std::string VoiceFolderStamp(const std::string& dataFolder, const std::string& version) {
  // The FNV-1a 64-bit offset basis.
  std::uint64_t hash = 14695981039346656037ULL;
  Mix(hash, version);
  Mix(hash, dataFolder);
  for (const char* part : {"voices", "lang"}) {
    // The entries in a fixed order, each with its size and time (stat only, nothing opened).
    std::vector<std::string> entries;
    std::error_code error;
    const std::filesystem::path root = std::filesystem::path(dataFolder) / part;
    // A folder that cannot be opened ends the walk at once and adds an "unreadable" entry instead,
    // so its stamp differs from that of an empty, readable folder.
    for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
      std::error_code statError;
      const auto time = it->last_write_time(statError).time_since_epoch().count();
      // A folder counts as size 0, so only its path and time go into its entry.
      const auto size = it->is_regular_file(statError) ? it->file_size(statError) : 0;
      entries.push_back(it->path().string() + '\t' + std::to_string(size) + '\t' +
                        std::to_string(time));
    }
    if (error) entries.push_back(std::string("unreadable ") + part);
    // Directory order is unspecified, so sorting is what makes the same tree give the same stamp.
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries) Mix(hash, entry);
  }
  char text[17];
  // Sixteen zero-padded digits plus the terminator fill the 17 bytes exactly.
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string CachedDataFolder(const std::string& path) {
  if (path.empty()) return "";
  std::ifstream file(path);
  std::string header, folder;
  if (!std::getline(file, header) || header != kCacheHeader || !std::getline(file, folder)) {
    return "";
  }
  return folder;
}

bool ReadVoiceCache(const std::string& path, const std::string& stamp,
                    std::vector<EngineVoice>& voices) {
  if (path.empty()) return false;
  std::ifstream file(path);
  std::string header, folder, stampLine, countLine;
  if (!std::getline(file, header) || header != kCacheHeader || !std::getline(file, folder) ||
      !std::getline(file, stampLine) || stampLine != stamp || !std::getline(file, countLine)) {
    return false;
  }
  std::size_t count = 0;
  try {
    // A count that is not a number throws here and makes the whole file unusable.
    count = std::stoul(countLine);
  } catch (...) {
    return false;
  }
  std::vector<EngineVoice> read;
  // Reading stops after `count` lines, so anything past them is caught by the check below.
  for (std::string line; read.size() < count && std::getline(file, line);) {
    std::istringstream fields(line);
    EngineVoice voice;
    std::string gender, age;
    if (!std::getline(fields, voice.name, '\t') || !std::getline(fields, voice.identifier, '\t') ||
        !std::getline(fields, voice.language, '\t') || !std::getline(fields, gender, '\t') ||
        !std::getline(fields, age)) {
      return false;
    }
    try {
      voice.gender = std::stoi(gender);
      voice.age = std::stoi(age);
    } catch (...) {
      return false;
    }
    read.push_back(std::move(voice));
  }
  std::string rest;
  // A list cut short, or with more after it, is not the one written.
  if (read.size() != count || count == 0 || std::getline(file, rest)) return false;
  voices = std::move(read);
  return true;
}

bool WriteVoiceCache(const std::string& path, const std::string& stamp,
                     const std::vector<EngineVoice>& voices, const std::string& dataFolder) {
  // A tab or line break in any field would shift the fields when read back, so such a list is not
  // written.
  if (path.empty() || !Plain(dataFolder)) return false;
  std::string text = std::string(kCacheHeader) + '\n' + dataFolder + '\n' + stamp + '\n' +
                     std::to_string(voices.size()) + '\n';
  for (const EngineVoice& voice : voices) {
    if (!Plain(voice.name) || !Plain(voice.identifier) || !Plain(voice.language)) return false;
    text += voice.name + '\t' + voice.identifier + '\t' + voice.language + '\t' +
            std::to_string(voice.gender) + '\t' + std::to_string(voice.age) + '\n';
  }
  std::error_code error;
  // A failure here is not checked; Open then fails and the write returns false.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  ReplacingFile file;
  if (!file.Open(path)) return false;
  // write may take fewer bytes than asked, so the rest is written in further calls.
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t n = ::write(file.Descriptor(), text.data() + written, text.size() - written);
    // On an error or a zero-byte write the new file is dropped and the old one stays in place.
    if (n <= 0) {
      file.Discard();
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return file.Commit();
}

}  // namespace quillorn

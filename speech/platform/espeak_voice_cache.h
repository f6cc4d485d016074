// The list of espeak-ng's installed voices kept between runs. espeak-ng lists its voices by
// opening and reading every voice file (nearly 200), which is most of the engine's start; the
// list is the same until the voice files change, so it is kept in a small file together with a
// stamp of the voice folders (every entry's path, size and modification time, read with stat
// alone) and used while the stamp still matches.
//
// Example:
//   const std::string folder = "/usr/lib/x86_64-linux-gnu/espeak-ng-data";  // espeak_Info's
//   const std::string stamp = VoiceFolderStamp(folder, "1.51");
//   std::vector<EngineVoice> voices;
//   if (!ReadVoiceCache(VoiceCachePath(), stamp, voices)) {
//     voices = ...;                                        // listed by espeak-ng
//     WriteVoiceCache(VoiceCachePath(), stamp, voices, folder);  // false when not kept
//   }
//   CachedDataFolder(VoiceCachePath())  // "/usr/lib/x86_64-linux-gnu/espeak-ng-data"
#ifndef QUILLORN_SPEECH_PLATFORM_ESPEAK_VOICE_CACHE_H_
#define QUILLORN_SPEECH_PLATFORM_ESPEAK_VOICE_CACHE_H_

#include <string>
#include <vector>

#include "speech/platform/espeak_engine.h"

namespace quillorn {

// $XDG_CACHE_HOME/quillorn/espeak-voices (~/.cache when unset); "" when neither is known.
std::string VoiceCachePath();

// A stamp of `dataFolder`'s voices/ and lang/ folders and of `version`: it changes when a voice
// file is added, removed, replaced or edited, or espeak-ng is another version. A 16-digit
// hexadecimal number, e.g. "9f0c3a7e51d2b648".
std::string VoiceFolderStamp(const std::string& dataFolder, const std::string& version);

// The data folder the list at `path` was made from, as written with it; "" when there is no
// such list.
std::string CachedDataFolder(const std::string& path);

// Fills `voices` from the file at `path` when it was written with `stamp`; false (and `voices`
// untouched) when it is missing, unreadable, damaged or of another stamp.
bool ReadVoiceCache(const std::string& path, const std::string& stamp,
                    std::vector<EngineVoice>& voices);

// Keeps `voices` under `stamp` at `path` (its folder made when missing), with the data folder
// they were listed from, replacing the file only once complete. False when it cannot be
// written, or a voice's texts or the folder hold a tab or a line break (such a list is simply
// listed again next time).
bool WriteVoiceCache(const std::string& path, const std::string& stamp,
                     const std::vector<EngineVoice>& voices, const std::string& dataFolder = "");

}  // namespace quillorn

#endif  // QUILLORN_SPEECH_PLATFORM_ESPEAK_VOICE_CACHE_H_

// One translation: the request sent to the translation service for the text of the upper box,
// and the lines shown for its reply in the lower box.
//
// The reply is read only through three marker pairs (bytes as they stand in the reply):
//   items     <span class=\"dd\"> ... <\/span>     every occurrence, one line each
//   sentence  "translate_result\"> ... <\/div>"    first occurrence
//   copy      "retcopy":" ... ","                  first occurrence
// An English source shows its items; without items, the sentence and copy fields. A source
// with a character that takes more bytes in UTF-8 than in code page 936 (Chinese) shows the
// copy field only. Works on code page 936 text; the lines for the window come as UTF-16, so the
// reply's characters that code page 936 lacks (phonetics) are shown too.
//
// Example:
//   TranslationRequestBody("  Hello world ") == "q=Hello%20world&type=auto"
//   TranslationLines("cat", R"(<span class=\"dd\">\u732b<\/span>)", items) == {"猫"} (GBK)
//   TranslationLinesUtf16("rose", R"(<span class=\"dd\">\u0259<\/span>)", items) == {u"ə"}
#ifndef QUILLORN_TRANSLATE_TRANSLATION_H_
#define QUILLORN_TRANSLATE_TRANSLATION_H_

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace quillorn {

inline constexpr std::string_view kItemLeft = "<span class=\\\"dd\\\">";
inline constexpr std::string_view kItemRight = "<\\/span>";
inline constexpr std::string_view kSentenceLeft = "\"translate_result\\\">";
inline constexpr std::string_view kSentenceRight = "<\\/div>\"";
inline constexpr std::string_view kCopyLeft = "\"retcopy\":\"";
inline constexpr std::string_view kCopyRight = "\",\"";

// The box's text without ASCII and ideographic spaces (A1 A1) at its ends; tabs and line
// breaks stay.
Text TranslationSource(std::string_view boxText);

// "http://" + host + "/api.php".
std::string TranslationEndpoint(std::string_view host);

// "q=" + the trimmed source percent-encoded over its UTF-8 bytes + "&type=auto".
Text TranslationRequestBody(std::string_view boxText);

// True when the trimmed source has a character longer in UTF-8 than in code page 936.
bool IsChineseSource(std::string_view boxText);

// The lines shown for `reply` (bytes up to its first zero), each decoded; `items` is refilled
// with the raw items of an English source.
std::vector<Text> TranslationLines(std::string_view boxText, std::string_view reply,
                                   TextList& items);
// The same lines decoded to UTF-16, every character of the reply kept.
std::vector<std::u16string> TranslationLinesUtf16(std::string_view boxText, std::string_view reply,
                                                  TextList& items);

// What a request brought back: the body's bytes, and whether the request itself worked (and
// why not).
struct TranslationReply {
  ByteArray body;
  bool ok = false;
  std::string failure;
};
using PostForm = std::function<TranslationReply(const std::string& url, const Text& body)>;

// The host (and port) of the translation service: $QUILLORN_SERVICE_HOST, else the program's
// own service on this machine, "127.0.0.1:8731".
std::string DefaultServiceHost();

// True when $QUILLORN_SERVICE_HOST names the service; otherwise it is the program's own one.
bool ServiceHostConfigured();

// The translation's POST through the web request with all its defaults; `failure` is code page
// 936 text. Setting `cancel` from another thread ends the request within about a second.
TranslationReply PostTranslationForm(const std::string& url, const Text& body,
                                     const std::atomic<bool>* cancel = nullptr);

// The translations of the program, one at a time: the last reply and its items are shared by
// every translation, so a second one waits until the first has been shown.
class Translations {
 public:
  // Held for the length of one translation, request and display.
  std::mutex& Turn() { return turn_; }

  // Sends the box's text to the service at `host` and keeps the reply, the bytes up to the
  // first zero, as the last reply.
  TranslationReply Request(std::string_view host, std::string_view boxText, const PostForm& post);
  // The lines for the last reply (UTF-16), deciding the path by the box's text now.
  std::vector<std::u16string> Lines(std::string_view boxText);

  const Text& LastReply() const { return lastReply_; }
  const TextList& ReplyItems() const { return replyItems_; }

 private:
  std::mutex turn_;
  Text lastReply_;
  TextList replyItems_;
};

}  // namespace quillorn

#endif  // QUILLORN_TRANSLATE_TRANSLATION_H_

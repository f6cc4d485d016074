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
#include <chrono>
#include <cstddef>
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

// The largest request body the program's own service takes: a longer text is not sent, and a
// service's 413 names this limit.
inline constexpr std::size_t kMaxTranslationBodyBytes = std::size_t{1} << 20;  // 1024 KB
// The longest a whole translation request may take, however slowly its reply trickles in.
inline constexpr std::chrono::milliseconds kDeadline{30000};

// Why a reply with HTTP status `status` (not 200) is no translation, in words for the status
// line after "翻译失败：" (code page 936).
// Example (shown as UTF-8):
//   StatusFailure(413) == "HTTP 413，文本太长（上限 1024 KB），请分段翻译"
//   StatusFailure(404) == "HTTP 404，未找到翻译服务"
//   StatusFailure(500) == "HTTP 500，翻译服务内部出错"
//   StatusFailure(503) == "HTTP 503，翻译服务暂时不可用"
//   StatusFailure(418) == "HTTP 418"
Text StatusFailure(int status);
// The same for a request that ran past its deadline, in whole or tenths of seconds.
//   DeadlineFailure(30000ms) == "超时，30 秒内没有收到完整的回复"
//   DeadlineFailure(1500ms) == "超时，1.5 秒内没有收到完整的回复"
Text DeadlineFailure(std::chrono::milliseconds deadline);

// What a request brought back: the body's bytes, and whether the request itself worked (and
// why not). A reply whose status is not 200 is a failure, and its body is dropped.
struct TranslationReply {
  ByteArray body;
  bool ok = false;
  std::string failure;
  int status = 0;  // the reply's HTTP status, 0 when none arrived
};
using PostForm = std::function<TranslationReply(const std::string& url, const Text& body)>;

// The host (and port) of the translation service: $QUILLORN_SERVICE_HOST, else the program's
// own service on this machine, "127.0.0.1:8731".
std::string DefaultServiceHost();

// True when $QUILLORN_SERVICE_HOST names the service; otherwise it is the program's own one.
bool ServiceHostConfigured();

// The translation's POST through the web request with all its defaults, ended after
// `deadline`; `failure` is code page 936 text. Setting `cancel` from another thread ends the
// request within about a second. A status other than 200 fails with StatusFailure.
TranslationReply PostTranslationForm(const std::string& url, const Text& body,
                                     const std::atomic<bool>* cancel = nullptr,
                                     std::chrono::milliseconds deadline = kDeadline);

// The translations of the program, one at a time: the last reply and its items are shared by
// every translation, so a second one is refused while the first has not been shown.
class Translations {
 public:
  // Claims the next translation for the caller: false while another one is under way (the
  // caller then starts nothing). `End` gives the claim back once the translation is shown.
  // Safe from any thread.
  bool TryBegin();
  void End();
  bool UnderWay() const { return underWay_.load(); }
  // Held for the length of one translation's work, request, display and what follows it, so
  // that a translation claimed just after the last one was shown waits for it to end.
  std::mutex& Turn() { return turn_; }

  // Sends the box's text to the service at `host` and keeps the reply, the bytes up to the
  // first zero, as the last reply.
  TranslationReply Request(std::string_view host, std::string_view boxText, const PostForm& post);
  // The lines for the last reply (UTF-16), deciding the path by the box's text now.
  std::vector<std::u16string> Lines(std::string_view boxText);

  const Text& LastReply() const { return lastReply_; }
  const TextList& ReplyItems() const { return replyItems_; }

 private:
  std::atomic<bool> underWay_{false};
  std::mutex turn_;
  Text lastReply_;
  TextList replyItems_;
};

}  // namespace quillorn

#endif  // QUILLORN_TRANSLATE_TRANSLATION_H_

/*
 * Builds the translation request from the box's text, posts it, turns a failed outcome into code
 * page 936 words, and picks the reply's display lines. Translations ties these together: a caller
 * claims the single slot with TryBegin, Request stores the reply's text in lastReply_, Lines
 * decodes it against the box's text, and End gives the slot back. The request body and the Chinese
 * test both start from the same trimmed source.
 */
#include "translate/translation.h"

#include "text/codepage.h"
#include "text/operations.h"
#include "translate/cookie_text.h"
#include "translate/escape_decoding.h"
#include "translate/marker_extraction.h"
#include "translate/url_encoding.h"
#include "translate/web_request.h"

#include <cstdlib>

namespace quillorn {

Text TranslationSource(std::string_view boxText) { return Trim(boxText); }

std::string TranslationEndpoint(std::string_view host) {
  return "http://" + std::string(host) + "/api.php";
}

Text TranslationRequestBody(std::string_view boxText) {
  return "q=" + UrlEncode(TranslationSource(boxText), true, true) + "&type=auto";
}

bool IsChineseSource(std::string_view boxText) {
  const Text source = TranslationSource(boxText);
  // ASCII bytes stay one byte in UTF-8 while a Chinese character grows: "猫" takes 2 bytes here and
  // 3 in UTF-8, so the sizes differ.
  return source.size() != AnsiToUtf8(source).size();
}

namespace {

// The lines of TranslationLines, each field decoded by `decode`.
template <typename Line>
std::vector<Line> LinesOf(std::string_view boxText, std::string_view reply, TextList& items,
                          Line (*decode)(std::string_view)) {
  reply = reply.substr(0, reply.find('\0'));
  std::vector<Line> lines;
  // On this path `items` is not touched, so ReplyItems can still hold an earlier reply's items.
  if (IsChineseSource(boxText)) {
    lines.push_back(decode(TextBetween(reply, kCopyLeft, kCopyRight)));
    return lines;
  }
  // No item at all falls back to two lines, sentence first, then copy.
  if (AllTextsBetween(reply, kItemLeft, kItemRight, items) > 0) {
    for (const Text& item : items) lines.push_back(decode(item));
    return lines;
  }
  lines.push_back(decode(TextBetween(reply, kSentenceLeft, kSentenceRight)));
  lines.push_back(decode(TextBetween(reply, kCopyLeft, kCopyRight)));
  return lines;
}

}  // namespace

std::vector<Text> TranslationLines(std::string_view boxText, std::string_view reply,
                                   TextList& items) {
  return LinesOf<Text>(boxText, reply, items, UnescapeText);
}

std::vector<std::u16string> TranslationLinesUtf16(std::string_view boxText, std::string_view reply,
                                                  TextList& items) {
  return LinesOf<std::u16string>(boxText, reply, items, UnescapeTextUtf16);
}

bool ServiceHostConfigured() {
  const char* configured = std::getenv("QUILLORN_SERVICE_HOST");
  return configured != nullptr && *configured != '\0';
}

std::string DefaultServiceHost() {
  return ServiceHostConfigured() ? std::getenv("QUILLORN_SERVICE_HOST") : "127.0.0.1:8731";
}

Text StatusFailure(int status) {
  std::string words = "HTTP " + std::to_string(status);
  switch (status) {
    case 404:
      words += "，未找到翻译服务";
      break;
    case 413:
      // 1048576 / 1024 gives the 1024 of "1024 KB".
      words += "，文本太长（上限 " + std::to_string(kMaxTranslationBodyBytes / 1024) +
               " KB），请分段翻译";
      break;
    case 500:
      words += "，翻译服务内部出错";
      break;
    case 503:
      words += "，翻译服务暂时不可用";
      break;
    default:
      break;
  }
  return Utf8ToGbk(words);
}

Text DeadlineFailure(std::chrono::milliseconds deadline) {
  // Rounds up to whole tenths: 1501 ms gives 16 tenths, shown as "1.6"; 30000 ms gives 300, shown
  // as "30" without ".0".
  const long long tenths = (deadline.count() + 99) / 100;
  std::string seconds = std::to_string(tenths / 10);
  if (tenths % 10 != 0) seconds += "." + std::to_string(tenths % 10);
  return Utf8ToGbk("超时，" + seconds + " 秒内没有收到完整的回复");
}

TranslationReply PostTranslationForm(const std::string& url, const Text& body,
                                     const std::atomic<bool>* cancel,
                                     std::chrono::milliseconds deadline) {
  TranslationReply reply;
  Text failure;
  HttpRequest request;
  request.SetCancelFlag(cancel);
  request.SetDeadline(static_cast<int>(deadline.count()));
  WebRequestArgs args;
  args.requestObject = &request;
  args.method = kMethodPost;
  args.postText = body;
  args.failure = &failure;
  reply.body = WebRequest(url, args);
  reply.status = request.Status();
  if (request.FailureKind() == HttpFailure::kDeadline) {
    failure = DeadlineFailure(deadline);
  } else if (failure.empty() && reply.status != 200) {
    // An error page is no answer: nothing of it may be shown as a translation.
    failure = StatusFailure(reply.status);
    reply.body.clear();
  }
  // The status test above runs only when WebRequest reported nothing, so a transport failure keeps
  // its own words whatever status arrived.
  reply.ok = failure.empty();
  reply.failure = failure;
  return reply;
}

bool Translations::TryBegin() {
  bool idle = false;
  // Only the caller that finds false swaps in true; a racing caller sees true, gets false and must
  // start nothing.
  return underWay_.compare_exchange_strong(idle, true);
}

void Translations::End() { underWay_ = false; }

TranslationReply Translations::Request(std::string_view host, std::string_view boxText,
                                       const PostForm& post) {
  TranslationReply reply = post(TranslationEndpoint(host), TranslationRequestBody(boxText));
  // Overwrites the shared reply even after a failure; a non-200 body was cleared, so Lines then
  // finds no markers.
  lastReply_ = TextFromBytes(reply.body);
  return reply;
}

std::vector<std::u16string> Translations::Lines(std::string_view boxText) {
  return TranslationLinesUtf16(boxText, lastReply_, replyItems_);
}

}  // namespace quillorn

// One HTTP client request object over libcurl, for the web request of the translation.
//
// The object is owned by its caller and may serve several requests one after the other: each
// `Open` starts a request afresh, and the connection to a server may be kept from one request to
// the next. One thread at a time may use an object; different objects are independent.
//
// What lives how long:
//   - timeouts, proxy and credentials belong to the object and hold for every later request;
//   - `Open` drops the previous request's headers, options and response: redirects are followed
//     and server certificates are checked again until the options say otherwise.
//
// Every operation that can fail returns false (or an empty value) and keeps the reason, which
// `FailureKind` and `FailureText` give until the next operation that fails or the next `Open`.
// An object that holds no request (one that could not be created, or one moved from) fails
// every operation with `HttpFailure::kNoObject`.
//
// Timeouts (milliseconds, 0 for no limit of our own):
//   - resolve and connect together bound the connection set-up: libcurl's connect time-out is
//     their sum (when either is 0, only libcurl's own limit of 300 s applies);
//   - send and receive are stall limits: the request fails when no byte has moved for that long
//     while the request body is still going out (send) or while the response is awaited or
//     arriving (receive). They are checked about once a second while nothing moves, so a stall
//     ends between the limit and about a second after it. The clock starts once a connection
//     is ready.
//   - defaults until `SetTimeouts` is called: resolve 0, connect 60,000, send and receive 30,000.
// A whole request may take as long as bytes keep moving, unless a deadline is set
// (`SetDeadline`): then it fails with `HttpFailure::kDeadline` once that long has passed since
// `Send`, however slowly or steadily bytes arrive. A response body is never kept beyond
// `kMaxResponseBodyBytes`, nor its header block beyond `kMaxResponseHeaderBytes`: a larger one
// ends the request as a failure.
#ifndef QUILLORN_TRANSLATE_HTTP_REQUEST_H_
#define QUILLORN_TRANSLATE_HTTP_REQUEST_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "text/text.h"

namespace quillorn {

inline constexpr std::size_t kMaxResponseBodyBytes = std::size_t{16} << 20;     // 16 MB
inline constexpr std::size_t kMaxResponseHeaderBytes = std::size_t{256} << 10;  // 256 KB

// Why the last failing operation of a request object failed.
enum class HttpFailure {
  kNone,
  kNoObject,         // the object holds no request
  kNotOpen,          // a request operation before `Open`
  kInvalidArgument,  // a method, URL, header or credential target that cannot be sent
  kResolve,          // the server's or the proxy's name could not be resolved
  kConnect,          // no connection to the server or the proxy
  kTimeout,          // the connection set-up or a stall limit ran out
  kDeadline,         // the whole request took longer than the deadline
  kTooLarge,         // the response body or header block is larger than allowed
  kOther,            // any other transfer failure (TLS, a broken reply, ...)
};

// Where credentials go: to the server (answering its challenge) or to the proxy.
enum class CredentialTarget { kServer = 0, kProxy = 1 };

// Prepares the HTTP client for use on the calling thread. The pair may be called any number of
// times on any thread; the first call sets up libcurl for the whole process (thread-safe), and
// `UninitializeRequestThread` does nothing. Request objects call the first themselves.
void InitializeRequestThread();
void UninitializeRequestThread();

class HttpRequest {
 public:
  HttpRequest();  // holds a request unless libcurl could not make one (see `IsValid`)
  ~HttpRequest();
  HttpRequest(HttpRequest&& other) noexcept;  // `other` holds no request afterwards
  HttpRequest& operator=(HttpRequest&& other) noexcept;
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  bool IsValid() const;

  // The four limits in milliseconds; a negative value fails and changes nothing.
  bool SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs);
  // The longest a whole request may take, from `Send` to the response's last byte, in
  // milliseconds; 0 (the default) for none. Holds for every later request; a negative value
  // fails and changes nothing.
  bool SetDeadline(int deadlineMs);
  // "host:port" of an HTTP proxy for every later request; "" goes direct. Proxy settings of
  // the environment (http_proxy and the like) are never used.
  bool SetProxy(std::string_view server);
  // User name and password for the server or the proxy, offered when it asks for them (basic,
  // digest and the other schemes libcurl knows). An empty user name removes them.
  bool SetCredentials(std::string_view user, std::string_view password, CredentialTarget target);

  // Starts a request: `method` is a token such as "GET" or "POST", `url` an absolute http or
  // https URL. Fails for anything else, and then no request is open.
  bool Open(std::string_view method, std::string_view url);
  // Follow redirects (up to 10, to http and https only); on by default. A POST answered by 301,
  // 302 or 303 goes on as a GET, as browsers do.
  bool SetFollowRedirects(bool follow);
  // Accept any server certificate (unknown authority, wrong name, wrong usage, expired); off by
  // default.
  bool SetIgnoreCertificateErrors(bool ignore);
  // A flag another thread may set to end a request under way: `Send` then fails within about a
  // second. Null: none. The flag must outlive the object's requests.
  void SetCancelFlag(const std::atomic<bool>* cancel);
  // Sends `name: value` with the request, replacing an earlier header of that name (letter
  // case aside). Refused: an empty name, a name with characters other than letters, digits and
  // !#$%&'*+-.^_`|~, and a value holding CR, LF or a zero byte. Apart from Host and the body's
  // Content-Length, only headers set here are sent.
  bool SetRequestHeader(std::string_view name, std::string_view value);

  // Sends the request with `body` and waits for the final response (after any redirects that
  // are followed). True when a response arrived, whatever its status. On failure the status is
  // 0 and the header block and body are empty. A body goes out with any method but HEAD, with
  // its Content-Length; a POST always has one, if only of 0 bytes.
  bool Send(std::span<const std::uint8_t> body = {});
  bool Send(std::string_view body);

  // Of the final response: the status code (0 without one), its header lines without the
  // status line, each ending in CR LF, and its body bytes as they arrived.
  int Status() const;
  const Text& ResponseHeaders() const;
  const ByteArray& ResponseBody() const;

  HttpFailure FailureKind() const;
  // The reason of the last failure in plain English, "" when there is none.
  const Text& FailureText() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quillorn

#endif  // QUILLORN_TRANSLATE_HTTP_REQUEST_H_

/*
 * Carries out HTTP requests through a libcurl that is loaded at run time and whose functions are
 * bound once into a shared table. Every libcurl call in the file goes through that table. An
 * HttpRequest keeps its State behind a pointer: the object-wide settings, the method, URL, options
 * and headers that Open records, and the response and bookkeeping of one transfer. Send hands the
 * State to Perform, which resets that bookkeeping, has Configure set every libcurl option afresh,
 * runs the transfer, and turns libcurl's result and the flags raised by the header, body, progress
 * and connection callbacks into an HttpFailure with a text.
 */
#include "translate/http_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "loader/dynamic_library.h"

namespace quillorn {
namespace {

using Clock = std::chrono::steady_clock;

// Passed to CURLOPT_MAXREDIRS; only counts when redirects are followed.
constexpr long kMaxRedirects = 10;
// Used as libcurl's connect time-out until SetTimeouts replaces it.
constexpr int kDefaultConnectMs = 60000;
constexpr int kDefaultStallMs = 30000;

// libcurl, opened on first use (with GnuTLS and the rest it needs, it is a third of the
// program's libraries, none of which the window needs to open).
struct CurlCalls {
  // Each pointer has the exact type of the libcurl function it stands for, so Bind can only store
  // a function of matching signature.
  decltype(&curl_global_init) globalInit = nullptr;
  decltype(&curl_easy_init) easyInit = nullptr;
  decltype(&curl_easy_cleanup) easyCleanup = nullptr;
  decltype(&curl_easy_reset) easyReset = nullptr;
  decltype(&curl_easy_setopt) easySetopt = nullptr;
  decltype(&curl_easy_perform) easyPerform = nullptr;
  decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
  decltype(&curl_easy_strerror) easyStrerror = nullptr;
  decltype(&curl_slist_append) slistAppend = nullptr;
  decltype(&curl_slist_free_all) slistFreeAll = nullptr;
  decltype(&curl_url) url = nullptr;
  decltype(&curl_url_set) urlSet = nullptr;
  decltype(&curl_url_get) urlGet = nullptr;
  decltype(&curl_url_cleanup) urlCleanup = nullptr;
  decltype(&curl_free) free = nullptr;
  std::string loadFailure;  // empty when every call above was found
};

// The lambda runs once, on first use, as a function-local static, so concurrent first calls still
// bind only once. Every later call returns the same table.
const CurlCalls& Curl() {
  static const CurlCalls calls = [] {
    CurlCalls c;
    DynamicLibrary library("libcurl.so.4");
    library.Bind(c.globalInit, "curl_global_init");
    library.Bind(c.easyInit, "curl_easy_init");
    library.Bind(c.easyCleanup, "curl_easy_cleanup");
    library.Bind(c.easyReset, "curl_easy_reset");
    library.Bind(c.easySetopt, "curl_easy_setopt");
    library.Bind(c.easyPerform, "curl_easy_perform");
    library.Bind(c.easyGetinfo, "curl_easy_getinfo");
    library.Bind(c.easyStrerror, "curl_easy_strerror");
    library.Bind(c.slistAppend, "curl_slist_append");
    library.Bind(c.slistFreeAll, "curl_slist_free_all");
    library.Bind(c.url, "curl_url");
    library.Bind(c.urlSet, "curl_url_set");
    library.Bind(c.urlGet, "curl_url_get");
    library.Bind(c.urlCleanup, "curl_url_cleanup");
    library.Bind(c.free, "curl_free");
    // A failed bind leaves loadFailure non-empty, which is what CurlLoaded tests and what a new
    // request object reports as its failure text.
    if (!library.ok()) c.loadFailure = "libcurl could not be loaded: " + library.error();
    return c;
  }();
  return calls;
}

bool CurlLoaded() { return Curl().loadFailure.empty(); }

// The character set of an HTTP token: ASCII letters, digits and the listed punctuation. Bytes of
// 128 and above are never token characters.
bool IsTokenCharacter(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// An empty text is not a token, so an empty method or header name is refused.
bool IsToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return IsTokenCharacter(static_cast<unsigned char>(c));
  });
}

bool HasLineBreakOrZero(std::string_view text) {
  // The view is built with an explicit length of 3, since a plain literal would end at its zero
  // byte and the search would miss zero bytes.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// ASCII only and independent of the locale, matching how header names compare.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive comparison of header names, for example "content-type" equals "Content-Type".
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

// The scheme of an absolute URL libcurl can parse, in lower case, or "" when it cannot.
std::string SchemeOf(const std::string& url) {
  // Without libcurl there is no parser, so every URL is refused.
  if (!CurlLoaded()) return {};
  CURLU* parsed = Curl().url();
  if (parsed == nullptr) return {};
  std::string scheme;
  char* part = nullptr;
  // With no flags, libcurl accepts only a URL that carries its own scheme. A relative or
  // scheme-less text fails, and the result stays "".
  if (Curl().urlSet(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      Curl().urlGet(parsed, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
    scheme = part;
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), LowerAscii);
  }
  // part is still null when either step failed, and curl_free does nothing with null.
  Curl().free(part);
  Curl().urlCleanup(parsed);
  return scheme;
}

// Gives the accessors something to return by reference when the object was moved from and has no
// State.
const Text& EmptyText() {
  static const Text empty;
  return empty;
}

const ByteArray& EmptyBytes() {
  static const ByteArray empty;
  return empty;
}

}  // namespace

// libcurl's global set-up runs once per process, and only when the library was loaded. There is no
// matching global clean-up.
void InitializeRequestThread() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (CurlLoaded()) Curl().globalInit(CURL_GLOBAL_DEFAULT);
  });
}

void UninitializeRequestThread() {}

// Lives behind a unique_ptr, so its address stays fixed. libcurl's callbacks rely on this, because
// they receive it as their user pointer.
struct HttpRequest::State {
  CURL* curl = nullptr;

  // Settings of the object.
  long connectTimeoutMs = kDefaultConnectMs;
  // A value of 0 here, or in receiveStallMs, turns that stall check off in OnProgress.
  int sendStallMs = kDefaultStallMs;
  int receiveStallMs = kDefaultStallMs;
  // Passed as CURLOPT_TIMEOUT_MS, where 0 means libcurl sets no overall limit.
  long deadlineMs = 0;
  std::string proxy;
  std::string proxyUser, proxyPassword;
  std::string serverUser, serverPassword;

  // The open request.
  bool open = false;
  std::string method;
  std::string url;
  bool followRedirects = true;
  bool ignoreCertificateErrors = false;
  // Not owned. It is kept across Open calls until SetCancelFlag changes it.
  const std::atomic<bool>* cancel = nullptr;
  std::vector<std::pair<std::string, std::string>> headers;

  // The response, and the bookkeeping of one transfer.
  int status = 0;
  Text responseHeaders;
  ByteArray responseBody;
  bool connected = false;
  // Moved forward by every header line, body chunk, change in the progress counters and ready
  // connection. The stall checks measure from it.
  Clock::time_point lastActivity;
  curl_off_t lastUploaded = 0;
  curl_off_t lastDownloaded = 0;
  bool stalled = false;
  // Records which of the two limits fired, so the failure text can name it.
  int stallLimitMs = 0;
  bool bodyTooLarge = false;
  bool headersTooLarge = false;

  HttpFailure failure = HttpFailure::kNone;
  Text failureText;
  // libcurl writes its detailed message here. Perform empties it before each transfer, so an old
  // message is never reported.
  char errorBuffer[CURL_ERROR_SIZE] = {};

  // Returns false so that callers can end with return Fail(...).
  bool Fail(HttpFailure kind, Text text) {
    failure = kind;
    failureText = std::move(text);
    return false;
  }

  void ClearResponse() {
    status = 0;
    responseHeaders.clear();
    responseBody.clear();
  }

  bool Perform(std::string_view body);
  void Configure(curl_slist*& headerList, std::string_view body);

  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static int OnProgress(void* self, curl_off_t downloadTotal, curl_off_t downloaded,
                        curl_off_t uploadTotal, curl_off_t uploaded);
  static int OnConnectionReady(void* self, char*, char*, int, int);
};

// libcurl calls this once for each header line of each response, status line and blank line
// included. Returning anything other than length aborts the transfer.
size_t HttpRequest::State::OnHeader(char* data, size_t size, size_t count, void* self) {
  State& state = *static_cast<State*>(self);
  const size_t length = size * count;
  std::string_view line(data, length);
  state.lastActivity = Clock::now();
  if (line.starts_with("HTTP/")) {
    // A new response begins (after a redirect, an authentication challenge or a 1xx answer):
    // only the last one's headers and body are kept.
    state.responseHeaders.clear();
    state.responseBody.clear();
    return length;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) return length;  // the blank line that ends the block
  // The 2 counts the CR LF appended below. For example, with 262,142 bytes already kept, a 1-byte
  // line would make 262,145, which is more than 262,144, so it is refused.
  if (state.responseHeaders.size() + line.size() + 2 > kMaxResponseHeaderBytes) {
    state.headersTooLarge = true;
    return 0;
  }
  state.responseHeaders.append(line);
  state.responseHeaders.append("\r\n");
  return length;
}

// Returning 0 aborts the transfer. The flag then tells Perform to report kTooLarge rather than a
// generic write error.
size_t HttpRequest::State::OnBody(char* data, size_t size, size_t count, void* self) {
  State& state = *static_cast<State*>(self);
  const size_t length = size * count;
  state.lastActivity = Clock::now();
  // The check happens before appending, so the kept body never exceeds the limit, even when the
  // server announced no size.
  if (state.responseBody.size() + length > kMaxResponseBodyBytes) {
    state.bodyTooLarge = true;
    return 0;
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  state.responseBody.insert(state.responseBody.end(), bytes, bytes + length);
  return length;
}

// Called by libcurl during the transfer. Returning non-zero aborts it. A transfer ended by the
// cancel flag has no flag of its own here, so Perform reports it as kOther with libcurl's text.
int HttpRequest::State::OnProgress(void* self, curl_off_t, curl_off_t downloaded,
                                   curl_off_t uploadTotal, curl_off_t uploaded) {
  State& state = *static_cast<State*>(self);
  if (state.cancel != nullptr && state.cancel->load()) return 1;
  const Clock::time_point now = Clock::now();
  // Counts as activity only when a byte count changes. The periodic calls while nothing moves
  // leave the clock alone.
  if (uploaded != state.lastUploaded || downloaded != state.lastDownloaded) {
    state.lastUploaded = uploaded;
    state.lastDownloaded = downloaded;
    state.lastActivity = now;
  }
  if (!state.connected) return 0;               // the connect time-out watches the set-up
  // For example, a 1,000-byte body with 400 bytes sent uses the send limit. Once all 1,000 bytes
  // are out, or when there is no body (0 < 0 is false), the receive limit applies.
  const bool sending = uploaded < uploadTotal;  // 0 of 0 once a redirect drops the body
  const int limit = sending ? state.sendStallMs : state.receiveStallMs;
  if (limit > 0 && now - state.lastActivity >= std::chrono::milliseconds(limit)) {
    state.stalled = true;
    state.stallLimitMs = limit;
    return 1;
  }
  return 0;
}

// Registered as CURLOPT_PREREQFUNCTION. It marks the connection as ready and restarts the activity
// clock, so the stall limits count from there.
int HttpRequest::State::OnConnectionReady(void* self, char*, char*, int, int) {
  State& state = *static_cast<State*>(self);
  state.connected = true;
  state.lastActivity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

void HttpRequest::State::Configure(curl_slist*& headerList, std::string_view body) {
  // Reset first, because it wipes every option set earlier. A reset handle keeps its live
  // connections and caches, so a server connection can serve several requests.
  Curl().easyReset(curl);
  Curl().easySetopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  // Keeps libcurl from using signals, for example for name-resolution time-outs, which a
  // multi-threaded program cannot allow.
  Curl().easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
  Curl().easySetopt(curl, CURLOPT_URL, url.c_str());
  // Limits both the first request and every redirect to http and https.
  Curl().easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  Curl().easySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // HTTP/1.1 keeps header names as the server spells them; HTTP/2 would lower their case.
  Curl().easySetopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);

  if (method == "HEAD") {
    Curl().easySetopt(curl, CURLOPT_NOBODY, 1L);
  } else if (method == "POST" || !body.empty()) {
    // The explicit size lets a body containing zero bytes go out whole. libcurl reads the caller's
    // bytes during the transfer, and these stay valid while Send runs.
    Curl().easySetopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // An empty view may have a null data pointer, so "" is passed to keep a real body of 0 bytes.
    Curl().easySetopt(curl, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
    // Any other method with a body, such as PUT, keeps the POST body handling and changes only the
    // verb sent.
    if (method != "POST") Curl().easySetopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method != "GET") {
    // A method without a body and other than GET, such as DELETE, is sent as a custom verb.
    Curl().easySetopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  // libcurl adds Accept, Expect and (for a body) Content-Type of its own; "Name:" with nothing
  // after it keeps them out, so only the caller's headers go out.
  const auto has = [this](std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [name](const auto& header) { return SameName(header.first, name); });
  };
  for (const auto& [name, value] : headers) {
    // "Name;" is libcurl's way of sending a header with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    headerList = Curl().slistAppend(headerList, line.c_str());
  }
  for (const char* name : {"Accept", "Expect", "Content-Type"}) {
    // A suppressing "Name:" entry is added only when the caller has not set that header, so a
    // caller's value always wins.
    if (!has(name)) headerList = Curl().slistAppend(headerList, (std::string(name) + ":").c_str());
  }
  // libcurl keeps a pointer to the list, which must stay alive until the transfer ends. Perform
  // frees it after easyPerform.
  Curl().easySetopt(curl, CURLOPT_HTTPHEADER, headerList);

  Curl().easySetopt(curl, CURLOPT_FOLLOWLOCATION, followRedirects ? 1L : 0L);
  Curl().easySetopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Both checks are turned off together. Because the handle was reset above, they are on again
  // whenever this option is false.
  if (ignoreCertificateErrors) {
    Curl().easySetopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    Curl().easySetopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  }

  // A value of 0 leaves libcurl's own connect limit in force.
  Curl().easySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs);
  Curl().easySetopt(curl, CURLOPT_TIMEOUT_MS, deadlineMs);
  Curl().easySetopt(curl, CURLOPT_PROXY, proxy.c_str());  // "" also ignores the environment
  // An empty no-proxy list makes every host use the proxy set above and overrides a no_proxy
  // environment variable.
  Curl().easySetopt(curl, CURLOPT_NOPROXY, "");
  if (!proxyUser.empty()) {
    Curl().easySetopt(curl, CURLOPT_PROXYUSERNAME, proxyUser.c_str());
    Curl().easySetopt(curl, CURLOPT_PROXYPASSWORD, proxyPassword.c_str());
    // Lets libcurl pick whichever scheme the proxy offers, as the server credentials do below.
    Curl().easySetopt(curl, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
  }
  if (!serverUser.empty()) {
    Curl().easySetopt(curl, CURLOPT_USERNAME, serverUser.c_str());
    Curl().easySetopt(curl, CURLOPT_PASSWORD, serverPassword.c_str());
    Curl().easySetopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
  }

  // libcurl refuses a response whose announced size is too large with CURLE_FILESIZE_EXCEEDED.
  // Perform maps that to kTooLarge.
  Curl().easySetopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                    static_cast<curl_off_t>(kMaxResponseBodyBytes));
  // Each callback receives this State as its user pointer.
  Curl().easySetopt(curl, CURLOPT_HEADERFUNCTION, &State::OnHeader);
  Curl().easySetopt(curl, CURLOPT_HEADERDATA, this);
  Curl().easySetopt(curl, CURLOPT_WRITEFUNCTION, &State::OnBody);
  Curl().easySetopt(curl, CURLOPT_WRITEDATA, this);
  // The transfer-info callback is only called while progress reporting is on.
  Curl().easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
  Curl().easySetopt(curl, CURLOPT_XFERINFOFUNCTION, &State::OnProgress);
  Curl().easySetopt(curl, CURLOPT_XFERINFODATA, this);
  Curl().easySetopt(curl, CURLOPT_PREREQFUNCTION, &State::OnConnectionReady);
  Curl().easySetopt(curl, CURLOPT_PREREQDATA, this);
}

bool HttpRequest::State::Perform(std::string_view body) {
  ClearResponse();
  failure = HttpFailure::kNone;
  failureText.clear();
  errorBuffer[0] = '\0';
  connected = false;
  stalled = false;
  bodyTooLarge = false;
  headersTooLarge = false;
  lastUploaded = 0;
  lastDownloaded = 0;
  // Every transfer starts from fresh bookkeeping, so flags from an earlier Send cannot colour this
  // one.
  lastActivity = Clock::now();

  curl_slist* headerList = nullptr;
  Configure(headerList, body);
  // Taken after Configure, so the deadline check below measures the transfer alone.
  const Clock::time_point start = Clock::now();
  const CURLcode code = Curl().easyPerform(curl);
  // The list is detached before it is freed, so the handle never points at freed memory between
  // transfers.
  Curl().easySetopt(curl, CURLOPT_HTTPHEADER, nullptr);
  Curl().slistFreeAll(headerList);

  // An HTTP error status such as 404 still counts as success here; only transport failures go
  // further.
  if (code == CURLE_OK) {
    long responseCode = 0;
    Curl().easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &responseCode);
    status = static_cast<int>(responseCode);
    return true;
  }
  // A failed transfer discards whatever partial response had arrived.
  ClearResponse();
  const Text detail = errorBuffer[0] != '\0' ? Text(errorBuffer) : Text(Curl().easyStrerror(code));
  // The flags are checked before the code, since an abort from a callback shows up only as a write
  // or callback error.
  if (code == CURLE_FILESIZE_EXCEEDED || bodyTooLarge) {
    return Fail(HttpFailure::kTooLarge, "the response body is larger than " +
                                            std::to_string(kMaxResponseBodyBytes >> 20) + " MB");
  }
  if (headersTooLarge) {
    return Fail(HttpFailure::kTooLarge, "the response header block is larger than " +
                                            std::to_string(kMaxResponseHeaderBytes >> 10) + " KB");
  }
  if (stalled) {
    return Fail(HttpFailure::kTimeout, "no data moved for " + std::to_string(stallLimitMs) + " ms");
  }
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      // The connect time-out ends as this too; only the whole deadline takes this long.
      if (deadlineMs > 0 && Clock::now() - start >= std::chrono::milliseconds(deadlineMs)) {
        return Fail(HttpFailure::kDeadline,
                    "no complete response within " + std::to_string(deadlineMs) + " ms");
      }
      return Fail(HttpFailure::kTimeout, detail);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Fail(HttpFailure::kResolve, detail);
    case CURLE_COULDNT_CONNECT:
      return Fail(HttpFailure::kConnect, detail);
    default:
      return Fail(HttpFailure::kOther, detail);
  }
}

HttpRequest::HttpRequest() : state_(std::make_unique<State>()) {
  InitializeRequestThread();
  if (!CurlLoaded()) {
    // The load failure is kept so that FailureText can report it, even though this object is not
    // valid.
    state_->failureText = Curl().loadFailure;
    return;
  }
  // easyInit may return null, and then IsValid stays false.
  state_->curl = Curl().easyInit();
}

HttpRequest::~HttpRequest() {
  if (state_ && state_->curl) Curl().easyCleanup(state_->curl);
}

// The default move leaves other without a State, so its destructor frees no handle.
HttpRequest::HttpRequest(HttpRequest&& other) noexcept = default;

HttpRequest& HttpRequest::operator=(HttpRequest&& other) noexcept {
  if (this != &other) {
    // The handle must be freed here; destroying the old State does not free it.
    if (state_ && state_->curl) Curl().easyCleanup(state_->curl);
    state_ = std::move(other.state_);
  }
  return *this;
}

bool HttpRequest::IsValid() const { return state_ && state_->curl; }

// Every argument is checked before anything is stored, so a refused call changes no setting.
bool HttpRequest::SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) {
  if (!IsValid()) return false;
  if (resolveMs < 0 || connectMs < 0 || sendMs < 0 || receiveMs < 0) {
    return state_->Fail(HttpFailure::kInvalidArgument, "a time-out below 0");
  }
  const bool bothLimited = resolveMs > 0 && connectMs > 0;
  // For example, 5,000 and 10,000 give 15,000, while resolve 0 with connect 60,000 gives 0,
  // leaving libcurl's own limit.
  state_->connectTimeoutMs = bothLimited ? static_cast<long>(resolveMs) + connectMs : 0;
  state_->sendStallMs = sendMs;
  state_->receiveStallMs = receiveMs;
  return true;
}

bool HttpRequest::SetDeadline(int deadlineMs) {
  if (!IsValid()) return false;
  if (deadlineMs < 0) return state_->Fail(HttpFailure::kInvalidArgument, "a deadline below 0");
  state_->deadlineMs = deadlineMs;
  return true;
}

bool HttpRequest::SetProxy(std::string_view server) {
  if (!IsValid()) return false;
  if (HasLineBreakOrZero(server)) {
    return state_->Fail(HttpFailure::kInvalidArgument, "a proxy name with a line break");
  }
  // Only line breaks and zero bytes are refused; libcurl parses the rest when the request is sent.
  state_->proxy = server;
  return true;
}

bool HttpRequest::SetCredentials(std::string_view user, std::string_view password,
                                 CredentialTarget target) {
  if (!IsValid()) return false;
  if (user.find('\0') != std::string_view::npos || password.find('\0') != std::string_view::npos) {
    return state_->Fail(HttpFailure::kInvalidArgument, "credentials with a zero byte");
  }
  if (target == CredentialTarget::kProxy) {
    state_->proxyUser = user;
    // An empty user name also clears the password, so no stale password remains.
    state_->proxyPassword = user.empty() ? std::string_view() : password;
  } else {
    state_->serverUser = user;
    state_->serverPassword = user.empty() ? std::string_view() : password;
  }
  return true;
}

bool HttpRequest::Open(std::string_view method, std::string_view url) {
  if (!IsValid()) return false;
  State& state = *state_;
  // Everything is reset before validating, so a refused Open leaves no request open and the old
  // headers gone.
  state.open = false;
  state.headers.clear();
  state.followRedirects = true;
  state.ignoreCertificateErrors = false;
  state.ClearResponse();
  state.failure = HttpFailure::kNone;
  state.failureText.clear();
  if (!IsToken(method)) {
    return state.Fail(HttpFailure::kInvalidArgument,
                      "\"" + std::string(method) + "\" is not a request method");
  }
  const std::string address(url);
  // Line breaks and zero bytes are refused before libcurl sees the text, and such a URL gets an
  // empty scheme.
  const std::string scheme = HasLineBreakOrZero(url) ? std::string() : SchemeOf(address);
  if (scheme != "http" && scheme != "https") {
    return state.Fail(HttpFailure::kInvalidArgument,
                      "\"" + address + "\" is not an http or https address");
  }
  state.method = method;
  state.url = address;
  state.open = true;
  return true;
}

bool HttpRequest::SetFollowRedirects(bool follow) {
  if (!IsValid()) return false;
  if (!state_->open) return state_->Fail(HttpFailure::kNotOpen, "no request is open");
  state_->followRedirects = follow;
  return true;
}

// Works with or without an open request, and Open does not reset it.
void HttpRequest::SetCancelFlag(const std::atomic<bool>* cancel) {
  if (IsValid()) state_->cancel = cancel;
}

bool HttpRequest::SetIgnoreCertificateErrors(bool ignore) {
  if (!IsValid()) return false;
  if (!state_->open) return state_->Fail(HttpFailure::kNotOpen, "no request is open");
  state_->ignoreCertificateErrors = ignore;
  return true;
}

bool HttpRequest::SetRequestHeader(std::string_view name, std::string_view value) {
  if (!IsValid()) return false;
  State& state = *state_;
  if (!state.open) return state.Fail(HttpFailure::kNotOpen, "no request is open");
  if (!IsToken(name)) {
    return state.Fail(HttpFailure::kInvalidArgument,
                      "\"" + std::string(name) + "\" is not a header name");
  }
  if (HasLineBreakOrZero(value)) {
    return state.Fail(HttpFailure::kInvalidArgument,
                      "the value of header " + std::string(name) + " holds a line break");
  }
  auto& headers = state.headers;
  // Replacing removes the old entry and appends the new one. For example, setting Accept, then X,
  // then accept sends X and then accept.
  std::erase_if(headers, [name](const auto& header) { return SameName(header.first, name); });
  headers.emplace_back(std::string(name), std::string(value));
  return true;
}

bool HttpRequest::Send(std::span<const std::uint8_t> body) {
  // Reads the same bytes as characters; nothing is copied.
  return Send(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

bool HttpRequest::Send(std::string_view body) {
  if (!IsValid()) return false;
  if (!state_->open) {
    state_->ClearResponse();
    return state_->Fail(HttpFailure::kNotOpen, "no request is open");
  }
  // The request stays open after Send, so it can be sent again with the same headers without
  // another Open.
  return state_->Perform(body);
}

// state_ is null only in an object that was moved from.
int HttpRequest::Status() const { return state_ ? state_->status : 0; }

const Text& HttpRequest::ResponseHeaders() const {
  return state_ ? state_->responseHeaders : EmptyText();
}

const ByteArray& HttpRequest::ResponseBody() const {
  return state_ ? state_->responseBody : EmptyBytes();
}

HttpFailure HttpRequest::FailureKind() const {
  if (!IsValid()) return HttpFailure::kNoObject;
  return state_->failure;
}

const Text& HttpRequest::FailureText() const {
  static const Text noObject = "the request object holds no request";
  // An object without a handle reports the library load failure when there was one, and the fixed
  // text otherwise.
  if (!IsValid()) return state_ && !state_->failureText.empty() ? state_->failureText : noObject;
  return state_->failureText;
}

}  // namespace quillorn

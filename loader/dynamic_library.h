// A native library opened on first use instead of at program start, and its functions looked up
// by name: the window's first paint then waits only for the libraries it needs itself.
//
// Example:
//   struct CurlCalls { decltype(&curl_easy_init) easyInit = nullptr; };
//   DynamicLibrary library("libcurl.so.4");
//   CurlCalls calls;
//   library.Bind(calls.easyInit, "curl_easy_init");
//   library.ok()     // true once the library and every bound symbol were found
//   library.error()  // otherwise, e.g. "libcurl.so.4: cannot open shared object file: ..."
#ifndef QUILLORN_LOADER_DYNAMIC_LIBRARY_H_
#define QUILLORN_LOADER_DYNAMIC_LIBRARY_H_

#include <string>

namespace quillorn {

class DynamicLibrary {
 public:
  // Opens `soname` with the dynamic loader (its own dependencies too); a failure is kept in
  // error(). With `global`, its symbols serve libraries opened after it (one that links it).
  explicit DynamicLibrary(const std::string& soname, bool global = false);
  // The library stays loaded for the rest of the process: its functions may be running on
  // other threads until the very end.
  ~DynamicLibrary() = default;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Looks `name` up and stores it in `function`; a missing symbol leaves it null and makes the
  // library not ok. Nothing is looked up once the library failed.
  template <typename Function>
  void Bind(Function*& function, const char* name) {
    function = reinterpret_cast<Function*>(Symbol(name));
  }

  bool ok() const { return error_.empty(); }
  // Why the library or one of its symbols could not be had, naming the library.
  const std::string& error() const { return error_; }

 private:
  void* Symbol(const char* name);

  void* handle_ = nullptr;
  std::string error_;
};

// For tests: the next libraries opened under `soname` are opened under `replacement` instead
// (a name that does not exist shows what happens when the library is missing). Call it before
// the library's first use in the process.
void ReplaceLibraryForTesting(const std::string& soname, const std::string& replacement);

}  // namespace quillorn

#endif  // QUILLORN_LOADER_DYNAMIC_LIBRARY_H_

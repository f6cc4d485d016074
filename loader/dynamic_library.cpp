/*
 * Opens shared libraries through the dynamic loader, under a name a test may have swapped in, and
 * looks symbols up in them, keeping the first failure's message. Swaps live in one process-wide
 * map under a mutex, and each constructor reads that map once, so a swap affects only libraries
 * opened after it.
 */
#include "loader/dynamic_library.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace quillorn {
namespace {

std::mutex replacementsMutex;

std::map<std::string, std::string>& Replacements() {
  static std::map<std::string, std::string> replacements;
  return replacements;
}

std::string NameToOpen(const std::string& soname) {
  std::lock_guard lock(replacementsMutex);
  const auto found = Replacements().find(soname);
  return found != Replacements().end() ? found->second : soname;
}

// dlerror()'s text, or `fallback` when it has none.
std::string LoaderError(const std::string& fallback) {
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : fallback;
}

}  // namespace

DynamicLibrary::DynamicLibrary(const std::string& soname, bool global) {
  const std::string name = NameToOpen(soname);
  handle_ = dlopen(name.c_str(), RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL));
  if (handle_ == nullptr) error_ = LoaderError(name + ": cannot be loaded");
}

void* DynamicLibrary::Symbol(const char* name) {
  if (handle_ == nullptr) return nullptr;
  // Clearing first keeps an older message from being reported for this lookup.
  dlerror();  // clears an earlier error
  void* symbol = dlsym(handle_, name);
  // Only the first failure is kept.
  if (symbol == nullptr && error_.empty()) error_ = LoaderError(std::string(name) + " not found");
  return symbol;
}

void ReplaceLibraryForTesting(const std::string& soname, const std::string& replacement) {
  std::lock_guard lock(replacementsMutex);
  Replacements()[soname] = replacement;
}

}  // namespace quillorn

#include "service/dictionary_source.h"

#include <nlohmann/json.hpp>

#include <cstddef>

namespace quillorn::service {
namespace {

// A JSON string, or an array of strings, as a list; false for anything else.
bool ReadStrings(const nlohmann::json& value, std::vector<std::string>& out) {
  out.clear();
  if (value.is_string()) {
    out.push_back(value.get<std::string>());
    return true;
  }
  if (!value.is_array()) return false;
  for (const nlohmann::json& item : value) {
    if (!item.is_string()) return false;
    out.push_back(item.get<std::string>());
  }
  return true;
}

// [traditional, simplified, pinyin, meanings, ...]; the fields after the meanings are not used.
bool ReadEntry(const nlohmann::json& value, CedictEntry& entry) {
  if (!value.is_array() || value.size() < 4) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if (!value[i].is_string()) return false;
  }
  entry.traditional = value[0].get<std::string>();
  entry.simplified = value[1].get<std::string>();
  entry.pinyin = value[2].get<std::string>();
  return ReadStrings(value[3], entry.meanings);
}

}  // namespace

bool ParseCedictAll(std::string_view text, std::vector<CedictEntry>& entries, std::string& error) {
  entries.clear();
  // The module's text is "export default " and then the object.
  const std::size_t start = text.find('{');
  if (start == std::string_view::npos) {
    error = "no JSON object";
    return false;
  }
  const nlohmann::json object =
      nlohmann::json::parse(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(), nullptr,
                            /*allow_exceptions=*/false);
  if (object.is_discarded() || !object.is_object()) {
    error = "not a JSON object";
    return false;
  }
  const auto all = object.find("all");
  if (all == object.end()) {
    error = "no \"all\" array";
    return false;
  }
  if (!all->is_array()) {
    error = "\"all\" is not an array";
    return false;
  }
  entries.reserve(all->size());
  for (std::size_t i = 0; i < all->size(); ++i) {
    CedictEntry entry;
    if (!ReadEntry((*all)[i], entry)) {
      entries.clear();
      error = "bad entry " + std::to_string(i);
      return false;
    }
    entries.push_back(std::move(entry));
  }
  return true;
}

}  // namespace quillorn::service

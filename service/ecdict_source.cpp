/*
 * Turns ECDICT's CSV text into EcdictRow values with libcsv. csv_parse calls OnField for each
 * field and OnRowEnd at each row's end, both with one Collector. The Collector gathers a row's
 * fields, then checks the first row against kColumns and converts each later row. Rows are kept
 * only once that header matched, and csv_fini finishes a last row that has no line break after it.
 */
#include "service/ecdict_source.h"

#include <csv.h>

#include <charconv>
#include <memory>

namespace quillorn::service {
namespace {

// EndRow reads fields by position (3 translation, 10 exchange), so this order must stay that of
// the file's header.
constexpr std::string_view kColumns[] = {"word",     "phonetic", "definition", "translation", "pos",
                                         "collins",  "oxford",   "tag",        "bnc",         "frq",
                                         "exchange", "detail",   "audio"};
constexpr std::size_t kColumnCount = std::size(kColumns);

// The result of from_chars is not checked, so an empty or non-numeric field gives 0: "" -> 0, "3"
// -> 3, "12x" -> 12.
int Number(std::string_view field) {
  int value = 0;
  std::from_chars(field.data(), field.data() + field.size(), value);
  return value;
}

// Collects libcsv's fields into rows.
struct Collector {
  std::vector<std::string> fields;
  std::vector<EcdictRow>* rows = nullptr;
  bool headerSeen = false;
  bool headerOk = false;

  void EndRow() {
    // The first row is only compared, never stored. Later rows with another number of fields are
    // dropped, and clearing the fields restarts the count for the next row.
    if (!headerSeen) {
      headerSeen = true;
      headerOk = fields.size() == kColumnCount;
      for (std::size_t i = 0; headerOk && i < kColumnCount; ++i) {
        headerOk = fields[i] == kColumns[i];
      }
    } else if (headerOk && fields.size() == kColumnCount) {
      EcdictRow row;
      row.word = std::move(fields[0]);
      row.phonetic = std::move(fields[1]);
      row.translation = std::move(fields[3]);
      row.pos = std::move(fields[4]);
      row.collins = Number(fields[5]);
      row.oxford = Number(fields[6]) != 0;
      row.tag = std::move(fields[7]);
      row.bnc = Number(fields[8]);
      row.frq = Number(fields[9]);
      row.exchange = std::move(fields[10]);
      rows->push_back(std::move(row));
    }
    fields.clear();
  }
};

void OnField(void* data, std::size_t length, void* collector) {
  static_cast<Collector*>(collector)->fields.emplace_back(static_cast<const char*>(data), length);
}

void OnRowEnd(int, void* collector) { static_cast<Collector*>(collector)->EndRow(); }

}  // namespace

bool ParseEcdictCsv(std::string_view text, std::vector<EcdictRow>& rows, std::string& error) {
  rows.clear();
  csv_parser parser;
  if (csv_init(&parser, 0) != 0) {
    error = "cannot start the CSV reader";
    return false;
  }
  // Frees libcsv's buffers on every return; the parser itself lives on the stack.
  const std::unique_ptr<csv_parser, void (*)(csv_parser*)> freed(&parser, csv_free);
  Collector collector;
  collector.rows = &rows;
  // Succeeds only when csv_parse took every byte and csv_fini reported no error.
  const bool parsed =
      csv_parse(&parser, text.data(), text.size(), OnField, OnRowEnd, &collector) == text.size() &&
      csv_fini(&parser, OnField, OnRowEnd, &collector) == 0;
  if (!parsed) {
    error = std::string("CSV: ") + csv_strerror(csv_error(&parser));
  } else if (!collector.headerOk) {
    error = "not ECDICT's CSV (its header line differs)";
  }
  if (!parsed || !collector.headerOk) {
    rows.clear();
    return false;
  }
  return true;
}

}  // namespace quillorn::service

// Time per workbook of the engine, one file at a time from a warm page cache, by format; each
// also with the custom properties and label asked for ("/custom").
//
// Files: TESSARINE_BENCH_SAMPLES names a folder made by `make_corpus.py --samples` (typical
// workbooks of 10-40 KB and ones with megabytes of shared strings); without it the small
// fixtures of tests/data are used (and for the kinds the sample folder lacks). The
// "*_custom_properties" samples (`make_corpus.py --samples DIR --custom`: 8-18 custom properties
// in a typical file of each format) give the cost of asking for custom properties: the row with
// "/custom" against the one without.
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tessarine/workbook.h"

namespace {

struct Sample {
  const char* label;
  const char* sampleName;   // in TESSARINE_BENCH_SAMPLES
  const char* fixtureName;  // fallback under tests/data
};

constexpr Sample kSamples[] = {
    {"xlsx_typical", "typical.xlsx", "ooxml/all_properties.xlsx"},
    {"xls_typical", "typical.xls", "cfb/western_1252.xls"},
    {"xlsb_typical", "typical.xlsb", "ooxml/sheet_kinds.xlsb"},
    {"xlsx_big_shared_strings", "big_strings.xlsx", nullptr},
    {"xls_big_shared_strings", "big_strings.xls", "cfb/shared_strings.xls"},
    {"ods_typical", "typical.ods", "ods/lo_made.ods"},
    {"fods_typical", "typical.fods", "ods/lo_made.fods"},
    {"xml_spreadsheet_typical", "typical.xml", "xmlss/all_properties.xml"},
    {"web_page_typical", "typical.htm", "web/excel_single_sheet.htm"},
    {"xlsx_custom_properties", "custom.xlsx", "custom/custom_types.xlsx"},
    {"xlsb_custom_properties", "custom.xlsb", "custom/custom_types.xlsb"},
    {"xls_custom_properties", "custom.xls", "custom/custom_types.xls"},
    {"ods_custom_properties", "custom.ods", "custom/custom_types.ods"},
    {"fods_custom_properties", "custom.fods", "custom/custom_types.fods"},
    {"xml_spreadsheet_custom_properties", "custom.xml", "custom/custom_types.xml"},
    {"web_page_custom_properties", "custom.htm", "custom/custom_types.htm"},
};

// One file read again and again; `custom`: with its custom properties and label.
void ReadOne(benchmark::State& state, const std::string& path, bool custom) {
  tess::workbook::FileHints hints;
  hints.customProperties = custom;
  const auto read = [&] { return tess::workbook::ReadWorkbookAt(AT_FDCWD, path.c_str(), hints); };
  const auto first = read();
  if (!first.ok()) {
    state.SkipWithError(("cannot read " + path + ": " + first.error).c_str());
    return;
  }
  for (auto _ : state) {
    auto result = read();
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::filesystem::path(path).filename().string() + ", " +
                 std::to_string(std::filesystem::file_size(path) / 1024) + " KiB");
}

}  // namespace

int main(int argc, char** argv) {
  const char* samples = std::getenv("TESSARINE_BENCH_SAMPLES");
  for (const Sample& s : kSamples) {
    std::string path;
    if (samples != nullptr && *samples != '\0') path = std::string(samples) + "/" + s.sampleName;
    // Kinds the sample folder lacks (make_corpus.py writes ZIP and .xls kinds only) use the fixture.
    if ((path.empty() || !std::filesystem::exists(path)) && s.fixtureName != nullptr)
      path = std::string(TESSARINE_TEST_DATA) + "/" + s.fixtureName;
    if (path.empty() || !std::filesystem::exists(path)) continue;
    for (const bool custom : {false, true})
      benchmark::RegisterBenchmark((std::string(s.label) + (custom ? "/custom" : "")).c_str(),
                                   [path, custom](benchmark::State& st) { ReadOne(st, path, custom); })
          ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

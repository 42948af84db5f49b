// Time per workbook of the engine, one file at a time from a warm page cache, by format.
//
// Files: TESSARINE_BENCH_SAMPLES names a folder made by `make_corpus.py --samples` (typical
// workbooks of 10-40 KB and ones with megabytes of shared strings); without it the small
// fixtures of tests/data are used (and for the kinds the sample folder lacks).
#include <benchmark/benchmark.h>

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
};

void ReadOne(benchmark::State& state, const std::string& path) {
  const auto first = tess::workbook::ReadWorkbook(path);
  if (!first.ok()) {
    state.SkipWithError(("cannot read " + path + ": " + first.error).c_str());
    return;
  }
  for (auto _ : state) {
    auto result = tess::workbook::ReadWorkbook(path);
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
    benchmark::RegisterBenchmark(s.label, [path](benchmark::State& st) {
      ReadOne(st, path);
    })->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

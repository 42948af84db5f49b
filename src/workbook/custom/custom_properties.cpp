// Custom properties: the limits and duplicate rule shared by every format, and the sensitivity
// label that office suites write as custom properties.
#include "custom/custom_properties.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "toolkit/text.h"

namespace tess::workbook::detail {

void CutCustomText(std::string& text) {
  if (text.size() <= kMaxCustomLength) return;
  std::size_t cut = kMaxCustomLength;
  // Back to the first byte of a character (continuation bytes are 10xxxxxx).
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
}

std::string CustomCollector::Key(std::string_view name) const {
  std::string key(name);
  if (ignoreCase_)
    for (char& c : key) c = toolkit::AsciiLower(c);
  return key;
}

CustomCollector::CustomCollector(WorkbookInfo& info, bool namesIgnoreCase)
    : info_(info), ignoreCase_(namesIgnoreCase) {
  // Properties already there (a reader that met a second block) count as kept.
  for (const CustomProperty& p : info_.custom) {
    if (hashes_.size() < kScanLimit) hashes_.push_back(Hash(p.name));
    if (info_.custom.size() >= kScanLimit) seen_.insert(Key(p.name));
  }
}

std::uint32_t CustomCollector::Hash(std::string_view name) const {
  // Only a filter before the full comparison: the length and the first and last eight bytes,
  // with bit 5 set where case is ignored (which makes the two cases of a letter one, and
  // leaves equal bytes equal). Names differ mostly at their ends (MSIP_Label_<id>_Name).
  const auto eight = [&](std::size_t at) {
    std::uint64_t v = 0;
    std::memcpy(&v, name.data() + at, std::min<std::size_t>(8, name.size() - at));
    return ignoreCase_ ? v | 0x2020202020202020ull : v;
  };
  const std::uint64_t mixed =
      (eight(0) * 0x9E3779B97F4A7C15ull) ^ (eight(name.size() > 8 ? name.size() - 8 : 0) + name.size());
  return static_cast<std::uint32_t>(mixed ^ (mixed >> 29));
}

void CustomCollector::Add(std::string name, CustomValue value) {
  if (Full()) return;
  CutCustomText(name);
  if (name.empty()) return;
  // Few properties (the usual case) are compared by hash, and in full only where the hashes
  // agree; past that a set of the names keeps many from costing n squared.
  const std::size_t count = info_.custom.size();
  if (count < kScanLimit) {
    const std::uint32_t h = Hash(name);
    for (std::size_t i = 0; i < count; ++i) {
      if (hashes_[i] != h) continue;
      const std::string& other = info_.custom[i].name;
      if (ignoreCase_ ? toolkit::EqualsIgnoreCase(other, name) : other == name) return;
    }
    if (count == 0) {
      hashes_.reserve(16);
      info_.custom.reserve(16);  // most files hold fewer
    }
    hashes_.push_back(h);
    if (count + 1 == kScanLimit)
      for (const CustomProperty& p : info_.custom) seen_.insert(Key(p.name));
  }
  if (count + 1 >= kScanLimit && !seen_.insert(Key(name)).second) return;
  if (auto* text = std::get_if<std::string>(&value)) CutCustomText(*text);
  info_.custom.push_back({std::move(name), std::move(value)});
}

namespace {

constexpr std::string_view kLabelPrefix = "MSIP_Label_";

// "MSIP_Label_<id>_<field>": the id and the field, or false for another name.
bool SplitLabelName(std::string_view name, std::string_view& id, std::string_view& field) {
  if (!toolkit::StartsWithIgnoreCase(name, kLabelPrefix)) return false;
  const std::string_view rest = name.substr(kLabelPrefix.size());
  const std::size_t underscore = rest.rfind('_');
  if (underscore == std::string_view::npos || underscore == 0) return false;
  id = rest.substr(0, underscore);
  field = rest.substr(underscore + 1);
  return true;
}

bool IsTrue(const CustomValue& v) {
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  if (const auto* s = std::get_if<std::string>(&v))
    return toolkit::EqualsIgnoreCase(toolkit::TrimSpace(*s), "true");
  return false;
}

std::string_view TextOf(const CustomValue& v) {
  const auto* s = std::get_if<std::string>(&v);
  return s != nullptr ? std::string_view(*s) : std::string_view();
}

}  // namespace

void LabelFromCustomProperties(WorkbookInfo& info) {
  std::string_view id;
  std::string_view field;
  if (!info.label) {
    for (const CustomProperty& p : info.custom) {
      if (SplitLabelName(p.name, id, field) && toolkit::EqualsIgnoreCase(field, "Enabled") &&
          IsTrue(p.value)) {
        info.label = SensitivityLabel{std::string(id), {}};
        break;
      }
    }
    if (!info.label) return;
  }
  for (const CustomProperty& p : info.custom) {
    if (SplitLabelName(p.name, id, field) && toolkit::EqualsIgnoreCase(id, info.label->id) &&
        toolkit::EqualsIgnoreCase(field, "Name")) {
      info.label->name = std::string(TextOf(p.value));
      return;
    }
  }
}

}  // namespace tess::workbook::detail

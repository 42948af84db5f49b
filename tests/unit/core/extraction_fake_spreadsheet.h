// An in-memory spreadsheet service for the extraction tests: workbooks by path, scripted
// failures, and a log of the operations asked of it.
#pragma once

#include <QMap>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

#include "extraction/spreadsheet.h"
#include "platform/platform.h"

namespace tess::fakes {

struct FakeBook {
  QMap<QString, QVariant> properties;  ///< by source name; a missing name has no value
  int sheets = 1;
  QString openError;  ///< non-empty: Workbooks.Open fails with it
};

/// The state shared by the factory and the instances it makes.
struct FakeSpreadsheet {
  QMap<QString, FakeBook> books;
  QStringList log;  ///< "create", "open <path>", "alerts off", "links off", "count", "close", "quit"
  int liveInstances = 0;
  bool createFails = false;
  bool createReturnsNothing = false;
  std::function<void(const QString&)> onOpen;  ///< runs when a workbook is opened
};

class FakeWorkbook : public SpreadsheetWorkbook {
 public:
  FakeWorkbook(FakeSpreadsheet& s, FakeBook book) : s_(s), book_(std::move(book)) {}
  QVariant builtinDocumentProperty(const QString& name) override {
    auto it = book_.properties.constFind(name);
    if (it == book_.properties.constEnd()) throw Failure(QStringLiteral("Automation error"));
    return *it;
  }
  int worksheetsCount() override {
    s_.log << QStringLiteral("count");
    return book_.sheets;
  }
  void close() override {
    s_.log << QStringLiteral("close");
    closed = true;
  }
  void setCell(int, int, const QVariant&) override {}
  void autoFitColumns() override {}
  bool closed = false;

 private:
  FakeSpreadsheet& s_;
  FakeBook book_;
};

class FakeApplication : public SpreadsheetApplication {
 public:
  explicit FakeApplication(FakeSpreadsheet& s) : s_(s) { ++s_.liveInstances; }
  ~FakeApplication() override { --s_.liveInstances; }
  void workbooksOpen(const QString& path) override {
    s_.log << QStringLiteral("open ") + path;
    if (s_.onOpen) s_.onOpen(path);
    auto it = s_.books.constFind(path);
    if (it == s_.books.constEnd()) throw Failure(path + QStringLiteral(" could not be found"));
    if (!it->openError.isEmpty()) throw Failure(it->openError);
    open_.push_back(std::make_unique<FakeWorkbook>(s_, *it));
  }
  void setDisplayAlerts(bool on) override { s_.log << (on ? "alerts on" : "alerts off"); }
  void setAskToUpdateLinks(bool on) override { s_.log << (on ? "links on" : "links off"); }
  SpreadsheetWorkbook& activeWorkbook() override {
    for (auto it = open_.rbegin(); it != open_.rend(); ++it)
      if (!(*it)->closed) return **it;
    throw Failure(QStringLiteral("Object variable or With block variable not set"));
  }
  void quit() override { s_.log << QStringLiteral("quit"); }
  SpreadsheetWorkbook& workbooksAdd() override { throw Failure(QStringLiteral("not used here")); }
  void setVisible(bool) override {}

 private:
  FakeSpreadsheet& s_;
  std::vector<std::unique_ptr<FakeWorkbook>> open_;
};

class FakeSpreadsheetFactory : public SpreadsheetFactory {
 public:
  explicit FakeSpreadsheetFactory(FakeSpreadsheet& s) : s_(s) {}
  std::unique_ptr<SpreadsheetApplication> create() override {
    s_.log << QStringLiteral("create");
    if (s_.createFails) throw Failure(QStringLiteral("ActiveX component can't create object"));
    if (s_.createReturnsNothing) return nullptr;
    return std::make_unique<FakeApplication>(s_);
  }

 private:
  FakeSpreadsheet& s_;
};

}  // namespace tess::fakes

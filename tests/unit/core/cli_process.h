// tessarine-cli run as a process, as a script runs it, and the readers its outputs are
// checked with (Python's csv and json modules, openpyxl: independent of our own code).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

namespace tess::testing {

struct CliResult {
  int exitCode = -1;
  QByteArray out, err;
  QList<QByteArray> lines() const {
    QList<QByteArray> l = out.split('\n');
    if (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
    return l;
  }
};

/// Runs \p program with \p args, \p input on its standard input, in \p dir.
inline CliResult RunProgram(const QString& program, const QStringList& args, const QByteArray& input = {},
                            const QString& dir = {}) {
  QProcess p;
  if (!dir.isEmpty()) p.setWorkingDirectory(dir);
  p.start(program, args);
  EXPECT_TRUE(p.waitForStarted(10000));
  if (!input.isEmpty()) p.write(input);
  p.closeWriteChannel();
  // A hang (a FIFO opened for reading, say) fails here instead of blocking the suite.
  EXPECT_TRUE(p.waitForFinished(60000)) << "tessarine-cli did not finish";
  if (p.state() != QProcess::NotRunning) {
    p.kill();
    p.waitForFinished();
  }
  CliResult r;
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

/// Runs tessarine-cli with \p args, \p input on its standard input, in \p dir.
inline CliResult RunCli(const QStringList& args, const QByteArray& input = {}, const QString& dir = {}) {
  return RunProgram(QStringLiteral(TESSARINE_CLI), args, input, dir);
}

/// Runs tessarine-cli as a user whom file permissions bind: as root, as nobody (setpriv), so
/// the files and folders it is given must be reachable by everyone.
inline CliResult RunCliUnprivileged(const QStringList& args) {
  if (::geteuid() != 0) return RunCli(args);
  return RunProgram(QStringLiteral("setpriv"),
                    QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", TESSARINE_CLI} + args);
}

/// Debian's Python, which has python3-openpyxl (a python3 earlier on PATH may lack it).
inline const char* kPython = "/usr/bin/python3";

/// What tests/unit/core/cli_readers.py makes of \p file read as \p format ("csv", "csv-bom",
/// "jsonl", "xlsx"), as JSON: an array of rows. Fails the test when the reader fails.
inline QJsonArray ReadBack(const QString& format, const QString& file) {
  QProcess p;
  p.start(QString::fromLatin1(kPython),
          {QStringLiteral(TESSARINE_TEST_SOURCE "/unit/core/cli_readers.py"), format, file});
  EXPECT_TRUE(p.waitForFinished(60000));
  const QByteArray out = p.readAllStandardOutput();
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(out, &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << out.left(400).toStdString();
  return doc.array();
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(bytes);
}

inline QByteArray ReadFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

}  // namespace tess::testing

/*
 * Reads the server strings from environment variables, probes whether file permissions bind this
 * process, and provides the scratch folder and the repeatable byte patterns that the tests use.
 */
#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

namespace quillon::test {

QString postgresConnectionString() {
  return qEnvironmentVariable("QUILLON_TEST_PG");
}

QString mariaDbInitString() {
  return qEnvironmentVariable("QUILLON_TEST_MARIADB");
}

QString sqlServerConnectionString() {
  return qEnvironmentVariable("QUILLON_TEST_MSSQL");
}

bool permissionsBind() {
  // The probe drops write permission from a fresh folder and tries to create a file in it; a
  // successful create means permissions do not bind. A folder that cannot be made or changed also
  // gives false.
  QTemporaryDir probe;
  if (!probe.isValid() || !QFile::setPermissions(probe.path(), QFile::ReadOwner | QFile::ExeOwner))
    return false;
  QFile file(probe.filePath(QStringLiteral("written")));
  const bool written = file.open(QIODevice::WriteOnly);
  file.close();
  // Write permission is restored so that QTemporaryDir can delete the folder when probe goes out
  // of scope.
  QFile::setPermissions(probe.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return !written;
}

ScratchDir::ScratchDir() {
  EXPECT_TRUE(dir_.isValid()) << dir_.errorString().toStdString();
}

QByteArray patterned(qint64 size, quint32 seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  // Through the pointer: QByteArray's operator[] checks for sharing on
  // every byte, which in a debug build costs more than the rest.
  char *out = bytes.data();
  quint32 state = seed;
  for (qint64 i = 0; i < size; ++i) {
    // The unsigned multiply and add wrap modulo 2^32; each byte is the top 8 bits of the new
    // state, so equal size and seed always give equal bytes.
    state = state * 1664525u + 1013904223u;
    out[i] = char(state >> 24);
  }
  return bytes;
}

} // namespace quillon::test

#pragma once

#include <QString>

#include <stdexcept>

namespace quillon::data {

// An error raised by the data layer: its own errors and the drivers' errors,
// the latter carrying the driver's own message.
class DataError : public std::runtime_error {
public:
  enum class Cause {
    Other,
    ConnectionLost,
    Refused, // the engine refused the statement, saying why
  };

  explicit DataError(const QString &message, Cause cause = Cause::Other)
      : std::runtime_error(message.toStdString()), cause_(cause) {}

  QString message() const { return QString::fromStdString(what()); }
  // The connection broke (the server went away or ended it): whatever
  // failed may work again on a new connection.
  bool connectionLost() const { return cause_ == Cause::ConnectionLost; }
  bool refusedByEngine() const { return cause_ == Cause::Refused; }

private:
  Cause cause_;
};

// A value larger than the engine stores; nothing was written.
class ValueTooLarge : public DataError {
public:
  // What sets the limit: the engine itself, a setting of the server, or
  // the column's type; `name` names the setting or the type.
  enum class Source { Engine, ServerSetting, ColumnType };

  ValueTooLarge(qint64 size, qint64 largest, Source source = Source::Engine, QString name = {})
      : DataError(QStringLiteral("The value has %1 bytes; %2 at most %3")
                      .arg(size)
                      .arg(source == Source::ColumnType
                               ? QStringLiteral("a %1 column holds").arg(name)
                           : source == Source::ServerSetting
                               ? QStringLiteral("the server's %1 lets through").arg(name)
                               : QStringLiteral("the database keeps"))
                      .arg(largest)),
        size_(size), largest_(largest), source_(source), name_(std::move(name)) {}
  qint64 size() const { return size_; }
  qint64 largest() const { return largest_; }
  Source source() const { return source_; }
  QString name() const { return name_; }

private:
  qint64 size_;
  qint64 largest_;
  Source source_;
  QString name_;
};

// A value that a text column would not keep whole (PostgreSQL's text
// columns): a zero byte would end it, or a byte is no character of the
// database's encoding. Refused before anything is written.
class TextRefused : public DataError {
public:
  enum class Fault { ZeroByte, InvalidCharacter };

  TextRefused(Fault fault, qint64 offset, const QString &typeName, const QString &encoding)
      : DataError(fault == Fault::ZeroByte
                      ? QStringLiteral("The value has a zero byte at offset %1; a %2 column "
                                       "cannot hold it")
                            .arg(offset)
                            .arg(typeName)
                      : QStringLiteral("The value's byte at offset %1 begins no %2 character; "
                                       "a %3 column holds only such text")
                            .arg(offset)
                            .arg(encoding, typeName)),
        fault_(fault), offset_(offset), typeName_(typeName), encoding_(encoding) {}
  Fault fault() const { return fault_; }
  qint64 offset() const { return offset_; }
  QString typeName() const { return typeName_; }
  QString encoding() const { return encoding_; }

private:
  Fault fault_;
  qint64 offset_;
  QString typeName_;
  QString encoding_;
};

// A row that cannot be written or read as the user chose it. Nothing was
// written. The message names the table and the row's key values.
class RowError : public DataError {
public:
  enum class Kind {
    NotFound,     // deleted, or its key changed, since it was read
    NotUnique,    // what names the row matches several
    Changed,      // another client changed it since it was read
    Refused,      // the server would not change it
    Unidentified, // the table offers nothing that tells its rows apart
  };

  RowError(Kind kind, const QString &message, QString table, QString row)
      : DataError(message), kind_(kind), table_(std::move(table)), row_(std::move(row)) {}
  Kind kind() const { return kind_; }
  QString table() const { return table_; }
  // The row's key values as the message names them ("id=5").
  QString row() const { return row_; }

private:
  Kind kind_;
  QString table_;
  QString row_;
};

// The user stopped a transfer; whatever it was writing is left as it was.
class TransferCancelled : public DataError {
public:
  TransferCancelled() : DataError(QStringLiteral("The transfer was cancelled")) {}
};

} // namespace quillon::data

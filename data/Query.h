#pragma once

#include "data/Connection.h"
#include "data/Field.h"
#include "data/rows/IdentifiedResults.h"
#include "data/rows/RowProtocol.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace quillon::data {

class FileValue;

// Large values up to this size are kept in the row cache; larger ones only
// by their size. Where the row can be found again its values are read from
// it when used.
constexpr qint64 kInlineValueLimit = 1 << 20;
// Once the cache holds this many bytes of large values, further ones are
// read again when needed too, so that a result of many pictures does not
// hold them all.
constexpr qint64 kInlineValueBudget = 16 << 20;

// A query over the connection whose whole result is fetched into a client
// side cache of rows. It has a current row, an edit state and posting: an
// edited row is written back to the row of the base table it came from.
// The layer's own errors read as the query's name, ": " and the message.
class Query : public QObject {
  Q_OBJECT

public:
  enum class State { Inactive, Browse, Edit };

  Query(QString name, Connection &connection, QObject *parent = nullptr);
  ~Query() override;

  QString name() const { return name_; }
  Connection &connection() const { return connection_; }

  // The statement as lines; sent with every line followed by CR LF.
  void setSQL(const QStringList &lines);
  // The statement made anew on the connection's thread at every open, for
  // one that asks the database first (the key of the table it reads); in
  // place of the lines until setSQL gives others.
  using Composer = std::function<QStringList(Driver &driver)>;
  void setComposedSQL(Composer compose);
  // The lines; once a composed statement has run, the ones that ran.
  QStringList sql() const { return sql_; }
  QString commandText() const;

  // Runs the before-open hook, connects when needed, runs the statement,
  // fetches every row, makes the fields, lets the bound controls rebuild,
  // runs the after-open hook and, when there is a row, the after-scroll
  // hook. A failure throws DataError and leaves the query closed; one that
  // lost the connection leaves it closed too, and a rerunnable statement
  // is then run once more on a new connection.
  void open();
  // The same on the connection's thread: the connect, the statement and
  // the fetch run there, the rest follows here once they have, then `done`
  // with the failure, if any (at once when it fails before anything is
  // posted). The before-open hook runs once connected, so that it may ask
  // for the server's dialect. The token, `chain` when given, stops the
  // connect and the fetch.
  using Done = std::function<void(std::exception_ptr failure)>;
  std::shared_ptr<CancelToken> openInBackground(const QString &what, Done done,
                                                std::shared_ptr<CancelToken> chain = nullptr);
  // Whether the statement changes nothing, so that it may run again after
  // the connection was lost under it. Off unless set.
  void setRerunnable(bool rerunnable) { rerunnable_ = rerunnable; }
  // Destroys the fields and the rows; nothing when closed.
  void close();
  bool active() const { return state_ != State::Inactive; }
  State state() const { return state_; }

  int recordCount() const;
  const std::vector<std::unique_ptr<Field>> &fields() const { return fields_; }
  Field *findField(const QString &name) const;
  Field &fieldByName(const QString &name) const;

  // The current row, -1 when the result has none.
  int recNo() const { return current_; }
  bool isEmpty() const { return rows_.empty(); }
  void first() { moveTo(0); }
  void prior() { moveTo(current_ - 1); }
  void next() { moveTo(current_ + 1); }
  void last() { moveTo(int(rows_.size()) - 1); }
  // Moves to a row (clamped to the rows there are); posts a pending edit.
  void moveTo(int row);

  // Suspends the bound controls; the matching resume refreshes them once.
  void disableControls();
  void enableControls();
  bool controlsDisabled() const { return controlsDisabled_ > 0; }

  void edit();
  // Writes the changed fields back; a refused post throws and the row stays
  // in edit state. The hooks see the bytes of values taken from files and
  // the moment before each commit.
  void post(const TransferHooks &hooks = {});
  // The same as work for a job: the write on the connection's thread, then
  // the row here. Nothing may move the query meanwhile.
  SplitWork postWork(const TransferHooks &hooks);
  void cancel();
  // In edit state: posts when a field changed, else leaves edit state.
  void checkBrowseMode();
  bool modified() const { return !pending_.empty(); }

  // A large value's cell in the current row, kept to write a new value into
  // that row later, whatever the result does meanwhile: the row as it was
  // read, so that a write over another client's change is refused.
  struct ValueTarget {
    RowLocation row;
    ColumnRef column;
    QString fieldName;
    int generation = 0;
    int rowIndex = -1;
    int fieldIndex = -1;
  };
  // Throws DataError when the field is no large value or its row cannot be
  // found again.
  ValueTarget targetOf(const Field &field) const;
  // Writes a file into the target's row as a job, checked as a post is;
  // afterwards the target holds the row as written, for the next write, and
  // the result shows the new value when it still holds that row.
  SplitWork storeWork(std::shared_ptr<ValueTarget> target, std::shared_ptr<FileValue> file,
                      const TransferHooks &hooks);

  // A reader over the whole large value of a field in the current row.
  std::unique_ptr<ByteSource> createBlobStream(const Field &field) const;
  // What opens that reader, for a job: where the value is in the database,
  // `open` reads it and must run on the connection's thread.
  struct ValueOpener {
    std::function<std::unique_ptr<ByteSource>()> open;
    bool readsDatabase = false;
  };
  ValueOpener blobOpener(const Field &field) const;

  // A value of any row as the cache holds it (for showing rows).
  const CellValue &cell(int row, int field) const;

  // The command text as it is sent, and how many parameter markers it
  // holds, none of which is ever given a value.
  struct PreparedCommand {
    QString text;
    qsizetype markers = 0;
  };
  // Turns the command text into what is sent (parameter markers).
  std::function<PreparedCommand(const QString &)> prepareCommand;
  std::function<void(Query &)> beforeOpen;
  std::function<void(Query &)> afterOpen;
  std::function<void(Query &)> afterScroll;

signals:
  // Fields, rows or their visibility changed: bound controls rebuild.
  void layoutChanged();
  // The values of one row changed.
  void rowChanged(int row);
  void currentRowChanged(int row);

private:
  friend class Field;

  // A new value in the edit buffer: held in memory or in a file.
  struct Pending {
    CellValue value;
    std::shared_ptr<FileValue> file;
  };
  // What a post writes, and the rows it left.
  struct PostPlan {
    int row = -1;
    int generation = 0;
    // By the index of the table.
    std::vector<std::pair<size_t, RowProtocol::Write>> writes;
    struct Text {
      ColumnRef column;
      std::function<std::unique_ptr<ByteSource>()> open;
    };
    std::vector<Text> texts;
    std::vector<RowLocation> written;
  };
  void finishPost(const PostPlan &plan);
  // The version and locator a write left, into the row's cached values.
  static void takeWrittenIdentity(std::vector<CellValue> &row, const TableIdentity &table,
                                  const RowLocation &written);
  // On the connection's thread: checks the texts, then writes the rows.
  static void writeChecked(Driver &driver, PostPlan &plan);
  void finishStore(ValueTarget &target, const RowLocation &written, const FileValue &file);
  // A result as the connection's thread fetched it.
  struct Fetched {
    QStringList sql; // the statement that ran
    std::vector<ColumnInfo> columns;
    std::vector<bool> sized;
    std::vector<TableIdentity> tables;
    std::vector<std::vector<CellValue>> rows;
    // The columns of each table the engine computes.
    std::map<QString, QStringList> readOnly;
  };
  [[noreturn]] void fail(const QString &message) const;
  // On the connection's thread: runs the lines, or what `compose` makes.
  Fetched fetch(const QStringList &lines, const Composer &compose, const CancelToken *token) const;
  void postFetch(const QString &what, Done done, bool rerun, std::shared_ptr<CancelToken> chain);
  // Here, once the connection's thread has fetched or failed.
  void fetchEnded(std::exception_ptr failure, Fetched fetched, const QString &what, Done done,
                  bool rerun, const std::shared_ptr<CancelToken> &chain);
  // Closes the connection when `error` says it was lost.
  bool closedAsLost(const DataError &error);
  // Takes the fetched result: the fields, the rows, and the hooks of an
  // open.
  void apply(Fetched fetched);
  void requireActive() const;
  void requireEditable(const Field &field) const;
  void makeFields();
  const TableIdentity *tableOf(const Field &field) const;
  // Where the row of the result is in `table`, as it was read.
  RowLocation locate(const TableIdentity &table, int row) const;
  const CellValue &currentValue(const Field &field) const;
  const Pending *pendingFor(const Field &field) const;
  void setPending(const Field &field, Pending value);
  void notifyLayout();
  void notifyRow(int row);
  void clear();

  QString name_;
  Connection &connection_;
  QStringList sql_;
  Composer composer_;
  State state_ = State::Inactive;
  std::vector<std::unique_ptr<Field>> fields_;
  // The result's columns, hidden ones (locators, versions) after the
  // statement's own; the column of each field; whether a column's large
  // values may be held by their size only.
  std::vector<ColumnInfo> columns_;
  std::vector<int> columnOfField_;
  std::vector<bool> sized_;
  // The values of each row by column.
  std::vector<std::vector<CellValue>> rows_;
  std::vector<TableIdentity> tables_;
  int current_ = -1;
  std::map<int, Pending> pending_;
  int controlsDisabled_ = 0;
  bool layoutOutdated_ = false;
  bool rerunnable_ = false;
  // Counts the results taken, so that work begun on one leaves the next
  // alone.
  int generation_ = 0;
  std::shared_ptr<CancelToken> job_; // the fetch running in the background
};

} // namespace quillon::data

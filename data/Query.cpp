/*
 * Query runs a statement through its Connection, keeps the whole result in memory as rows of
 * CellValues, and shows the usable columns as Field objects. open and openInBackground fetch on
 * the connection, retry once on a lost connection when allowed, and then apply replaces all state.
 * clear increments generation_, so work that finishes after a close or reopen can tell that its
 * row is gone. Edits wait per field index in pending_ until post. post builds a PostPlan of
 * per-table row writes plus text checks, runs it as split work, and finishPost merges the written
 * identity and values back into the current row. Large values may be deferred at fetch and read
 * again from their row through blobOpener.
 */
#include "data/Query.h"

#include "data/DataError.h"
#include "data/FileValue.h"
#include "data/TextCheck.h"
#include "data/TextHead.h"
#include "data/rows/RowProtocol.h"

#include <limits>

namespace quillon::data {

namespace {

// Returned by reference when there is no current row or an index is out of range. As a
// namespace-level constant it outlives every such reference.
const CellValue kNull;

// Field lookup and name uniqueness ignore case, so "Name" and "NAME" collide.
bool sameName(const QString &a, const QString &b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Unique field names: an unnamed column is COLUMN1, COLUMN2, ...; a repeated
// name gets _1, _2, ... with the lowest number still free.
QString uniqueFieldName(const QString &name, const QStringList &taken) {
  // For example, with ID and ID_1 already taken, the name "id" is taken, "id_1" is taken too (case
  // ignored), and "id_2" is returned. A real column named COLUMN1 that follows an unnamed first
  // column becomes COLUMN1_1.
  const auto isTaken = [&](const QString &candidate) {
    return std::any_of(taken.begin(), taken.end(),
                       [&](const QString &t) { return sameName(t, candidate); });
  };
  if (name.isEmpty()) {
    for (int n = 1;; ++n)
      if (const QString candidate = QStringLiteral("COLUMN%1").arg(n); !isTaken(candidate))
        return candidate;
  }
  if (!isTaken(name))
    return name;
  for (int n = 1;; ++n)
    if (const QString candidate = QStringLiteral("%1_%2").arg(name).arg(n); !isTaken(candidate))
      return candidate;
}

// The statement's text as it is sent: every line followed by CR LF.
QString commandOf(const QStringList &lines) {
  // The last line gets CR LF as well, so ["SELECT *", "FROM t"] gives "SELECT *\r\nFROM t\r\n". An
  // empty list gives an empty text.
  QString text;
  for (const QString &line : lines)
    text += line + QLatin1String("\r\n");
  return text;
}

// The beginning of a text file as a result reads it with the text's size:
// no more than its first characters can take. Empty when the file cannot
// be read: the value is written already, only its beginning goes unshown.
QByteArray headOf(const FileValue &file) {
  // Reading four bytes per character covers kTextHeadCharacters characters even if each one takes
  // the longest UTF-8 form. utf8Head then takes the head from those bytes.
  constexpr qint64 kLongestCharacter = 4; // bytes of UTF-8
  try {
    return utf8Head(readFirst(*file.reader(), qint64(kTextHeadCharacters) * kLongestCharacter));
  } catch (const DataError &) {
    return {};
  }
}

// A file just written into a row, as the result holds it: by its size
// (and a text's beginning) where it may be and is large, else its bytes.
CellValue cellOfWritten(const FileValue &file, bool textual, bool mayDefer) {
  // A value is deferred only when its column is sized and the file is strictly larger than
  // kInlineValueLimit. A deferred binary value carries no head.
  if (mayDefer && file.size() > kInlineValueLimit)
    return CellValue::deferred(file.size(), textual, textual ? headOf(file) : QByteArray());
  QByteArray bytes = readAll(*file.reader());
  return textual ? CellValue::text(std::move(bytes)) : CellValue::bytes(std::move(bytes));
}

ColumnRef refOf(const Field &field) {
  return columnRefOf(field.column());
}

} // namespace

Query::Query(QString name, Connection &connection, QObject *parent)
    : QObject(parent), name_(std::move(name)), connection_(connection) {}

// call with an empty task is used to wait for the connection after the cancel. Its DataError is
// swallowed so that nothing escapes the destructor.
Query::~Query() {
  // A fetch still running works on this query: it ends before the query.
  if (job_) {
    job_->cancel();
    try {
      connection_.call([] {});
    } catch (const DataError &) {
    }
  }
}

void Query::setSQL(const QStringList &lines) {
  // Setting plain lines drops any composer. setComposedSQL keeps sql_, which apply later
  // overwrites with the composed lines.
  if (active())
    fail(QStringLiteral("Operation not allowed on an open dataset"));
  sql_ = lines;
  composer_ = nullptr;
}

void Query::setComposedSQL(Composer compose) {
  if (active())
    fail(QStringLiteral("Operation not allowed on an open dataset"));
  composer_ = std::move(compose);
}

QString Query::commandText() const {
  return commandOf(sql_);
}

void Query::fail(const QString &message) const {
  throw DataError(name_ + ": " + message);
}

void Query::requireActive() const {
  if (!active())
    fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

Query::Fetched Query::fetch(const QStringList &lines, const Composer &compose,
                            const CancelToken *token) const {
  Driver &driver = connection_.driver();
  Fetched fetched;
  // The composer gets the driver, so its lines can depend on the server's dialect. They are
  // returned in fetched.sql so apply can keep what was actually run.
  fetched.sql = compose ? compose(driver) : lines;
  const QString commandText = commandOf(fetched.sql);
  // Without a prepareCommand hook the text counts as having no markers. Any marker left without a
  // value is refused before the server sees the statement.
  const PreparedCommand command =
      prepareCommand ? prepareCommand(commandText) : PreparedCommand{commandText, 0};
  if (command.markers > 0)
    throw DataError(QStringLiteral("No value given for one or more required parameters."));
  // A result without rows means the statement returned no result set, such as an update.
  IdentifiedResult result = openIdentified(driver, command.text, kInlineValueLimit, token);
  if (!result.rows)
    fail(QStringLiteral("CommandText does not return a result set"));
  fetched.columns = std::move(result.columns);
  fetched.sized = std::move(result.sized);
  fetched.tables = std::move(result.tables);
  // A failure to learn a table's read-only columns is ignored unless the connection was lost. The
  // token check still lets a cancel surface here.
  for (const TableIdentity &table : fetched.tables) {
    try {
      fetched.readOnly[table.table] = driver.readOnlyColumns(table.table);
    } catch (const DataError &error) {
      if (error.connectionLost())
        throw;
      if (token)
        token->check();
      // the write itself will tell
    }
  }

  const std::vector<bool> &sized = fetched.sized;
  qint64 held = 0; // bytes of large values kept so far
  while (result.rows->fetch()) {
    if (token)
      token->check();
    std::vector<CellValue> row;
    row.reserve(fetched.columns.size());
    for (size_t c = 0; c < fetched.columns.size(); ++c) {
      // Unsized columns are read whole. Sized columns are read up to kInlineValueLimit while the
      // bytes held so far, counted across all rows, stay under kInlineValueBudget; after that the
      // limit is 0. Deferred values add nothing, so once the budget is reached every later sized
      // value in the result gets limit 0.
      const qint64 limit = !sized[c]                    ? std::numeric_limits<qint64>::max()
                           : held >= kInlineValueBudget ? 0
                                                        : kInlineValueLimit;
      row.push_back(result.rows->value(int(c), limit));
      if (sized[c] && !row.back().isDeferred())
        held += row.back().size();
    }
    fetched.rows.push_back(std::move(row));
  }
  return fetched;
}

// An open query returns at once, without running the statement again.
void Query::open() {
  if (active())
    return;
  if (beforeOpen)
    beforeOpen(*this);
  if (!connection_.connected())
    connection_.open();
  Fetched fetched;
  // The statement and composer are copied once, so a retry runs exactly the same text. The fetch
  // runs inside connection_.call and fills fetched.
  const auto fetchHere = [&, lines = sql_, compose = composer_] {
    connection_.call([&] { fetched = fetch(lines, compose, nullptr); });
  };
  try {
    fetchHere();
  } catch (const DataError &error) {
    // A retry happens only after a lost connection and only for a rerunnable query. closedAsLost
    // has already closed the connection, so open() connects anew.
    if (!closedAsLost(error) || !rerunnable_)
      throw;
    connection_.open();
    try {
      fetchHere();
    } catch (const DataError &again) {
      // A lost connection on the retry still marks the connection closed before the error goes on.
      closedAsLost(again);
      throw;
    }
  }
  // Nothing in the query changes until a fetch has succeeded in full.
  apply(std::move(fetched));
}

std::shared_ptr<CancelToken> Query::openInBackground(const QString &what, Done done,
                                                     std::shared_ptr<CancelToken> chain) {
  if (active()) {
    // done runs at once with no failure, and no token is returned.
    done(nullptr);
    return nullptr;
  }
  // One token is shared by the connect, any reconnect and the fetch, so a single cancel reaches
  // whichever step is running.
  if (!chain)
    chain = std::make_shared<CancelToken>();
  // Connected first: the before-open hook may ask for the server's dialect.
  connection_.openInBackground(
      what,
      [this, what, done, chain](std::exception_ptr failure) mutable {
        // beforeOpen runs only after a successful connect. Its exception is passed to done like
        // any other failure.
        if (!failure) {
          try {
            if (beforeOpen)
              beforeOpen(*this);
            // Returning here leaves done to the fetch job, so it is never called twice.
            postFetch(what, std::move(done), rerunnable_, chain);
            return;
          } catch (...) {
            failure = std::current_exception();
          }
        }
        done(failure);
      },
      this, chain);
  return chain;
}

bool Query::closedAsLost(const DataError &error) {
  if (!error.connectionLost())
    return false;
  // A lost connection counts as closed: the next open connects again.
  connection_.close();
  return true;
}

void Query::postFetch(const QString &what, Done done, bool rerun,
                      std::shared_ptr<CancelToken> chain) {
  // Shared between the job, which fills it, and the done handler, which moves it out once the job
  // ends.
  auto fetched = std::make_shared<Fetched>();
  ConnectionThread::Job job{
      what, [this, fetched, lines = sql_, compose = composer_](const CancelToken &token) {
        *fetched = fetch(lines, compose, &token);
      }};
  job.done = [this, fetched, what, done = std::move(done), rerun,
              chain](std::exception_ptr failure) mutable {
    fetchEnded(failure, std::move(*fetched), what, std::move(done), rerun, chain);
  };
  job.context = this;
  job.chain = std::move(chain);
  // job_ is kept so the destructor can cancel a fetch still running.
  job_ = connection_.post(std::move(job));
}

void Query::fetchEnded(std::exception_ptr failure, Fetched fetched, const QString &what, Done done,
                       bool rerun, const std::shared_ptr<CancelToken> &chain) {
  // job_ is cleared first because the job has ended, whatever its outcome.
  job_.reset();
  try {
    if (failure)
      std::rethrow_exception(failure);
    apply(std::move(fetched));
  } catch (const DataError &error) {
    failure = std::current_exception();
    // A statement that changes nothing runs once more on a new connection.
    if (closedAsLost(error) && rerun) {
      connection_.openInBackground(
          what,
          [this, what, done, chain](std::exception_ptr again) mutable {
            if (again)
              done(again);
            else
              postFetch(what, std::move(done), false, chain);
          },
          this, chain);
      return;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  done(failure);
}

void Query::apply(Fetched fetched) {
  // clear increments generation_, so work still finishing for the previous result ignores the new
  // one.
  clear();
  // Only composed statements are stored back; plain lines stay as they were set.
  if (composer_)
    sql_ = std::move(fetched.sql);
  columns_ = std::move(fetched.columns);
  sized_ = std::move(fetched.sized);
  tables_ = std::move(fetched.tables);
  rows_ = std::move(fetched.rows);
  makeFields();
  // A field becomes read-only when its base table reported its base column, compared without case.
  for (const auto &[table, computed] : fetched.readOnly)
    for (const auto &field : fields_)
      if (field->column().baseTable == table &&
          computed.contains(field->column().baseColumn, Qt::CaseInsensitive))
        field->setReadOnly(true);
  state_ = State::Browse;
  // An empty result has no current row, and afterScroll is skipped for it.
  current_ = rows_.empty() ? -1 : 0;
  notifyLayout();
  if (afterOpen)
    afterOpen(*this);
  if (current_ >= 0 && afterScroll)
    afterScroll(*this);
}

void Query::makeFields() {
  QStringList names;
  for (size_t c = 0; c < columns_.size(); ++c) {
    const ColumnInfo &column = columns_[c];
    // Row-id and unknown-kind columns get no field, so field indexes can differ from column
    // indexes; columnOfField_ maps one to the other.
    if (column.rowId || column.kind == FieldKind::ftUnknown)
      continue;
    const QString fieldName = uniqueFieldName(column.name, names);
    names << fieldName;
    // Each field's index is its position in fields_, which pending_ and columnOfField_ are keyed
    // by.
    fields_.push_back(std::make_unique<Field>(*this, int(fields_.size()), column, fieldName));
    columnOfField_.push_back(int(c));
  }
}

const TableIdentity *Query::tableOf(const Field &field) const {
  for (const TableIdentity &table : tables_)
    if (table.table == field.column().baseTable)
      return &table;
  return nullptr;
}

RowLocation Query::locate(const TableIdentity &table, int row) const {
  // row must be a valid index into rows_.
  const std::vector<CellValue> &values = rows_[size_t(row)];
  return locationOf(connection_.driver().sqlDialect(), table, columns_,
                    [&](int column) -> const CellValue & { return values[size_t(column)]; });
}

void Query::close() {
  if (!active())
    return;
  clear();
  notifyLayout();
}

void Query::clear() {
  // generation_ increases on every clear, which is what PostPlan::generation and
  // ValueTarget::generation are compared against.
  ++generation_;
  pending_.clear();
  rows_.clear();
  tables_.clear();
  // The Field objects are destroyed here.
  fields_.clear();
  columns_.clear();
  columnOfField_.clear();
  sized_.clear();
  current_ = -1;
  state_ = State::Inactive;
}

int Query::recordCount() const {
  requireActive();
  return int(rows_.size());
}

Field *Query::findField(const QString &name) const {
  for (const auto &field : fields_)
    if (sameName(field->fieldName(), name))
      return field.get();
  return nullptr;
}

Field &Query::fieldByName(const QString &name) const {
  Field *field = findField(name);
  if (!field)
    fail(QStringLiteral("Field '%1' not found").arg(name));
  return *field;
}

void Query::moveTo(int row) {
  requireActive();
  if (rows_.empty())
    return;
  // With five rows, moveTo(9) goes to row 4 and moveTo(-1) goes to row 0.
  row = std::clamp(row, 0, int(rows_.size()) - 1);
  if (row == current_)
    return;
  // An edited row is posted or cancelled before the move. If the post throws, current_ stays where
  // it was.
  checkBrowseMode();
  current_ = row;
  // The signal is held back while controls are disabled, but afterScroll still runs.
  if (!controlsDisabled())
    emit currentRowChanged(current_);
  if (afterScroll)
    afterScroll(*this);
}

void Query::disableControls() {
  ++controlsDisabled_;
}

void Query::enableControls() {
  // An enable without a matching disable is ignored. Reaching zero always emits layoutChanged,
  // whether or not a layout was marked outdated.
  if (controlsDisabled_ == 0)
    return;
  if (--controlsDisabled_ == 0) {
    layoutOutdated_ = false;
    emit layoutChanged();
  }
}

void Query::notifyLayout() {
  if (controlsDisabled())
    layoutOutdated_ = true;
  else
    emit layoutChanged();
}

void Query::notifyRow(int row) {
  if (!controlsDisabled())
    emit rowChanged(row);
}

void Query::edit() {
  requireActive();
  if (state_ == State::Edit)
    return;
  // Editing needs a current row, so an empty result is refused.
  if (rows_.empty())
    fail(QStringLiteral("Cannot edit: the result has no rows"));
  state_ = State::Edit;
}

void Query::cancel() {
  if (state_ != State::Edit)
    return;
  // Dropping pending_ also drops any pending files, which may close them.
  pending_.clear();
  state_ = State::Browse;
  notifyRow(current_);
}

void Query::checkBrowseMode() {
  if (state_ != State::Edit)
    return;
  if (modified())
    post();
  else
    cancel();
}

void Query::post(const TransferHooks &hooks) {
  connection_.run(postWork(hooks));
}

SplitWork Query::postWork(const TransferHooks &hooks) {
  if (state_ != State::Edit)
    fail(QStringLiteral("Dataset not in edit or insert mode"));
  // The plan records the row and generation now, so finishPost can tell whether the query still
  // holds that row.
  auto plan = std::make_shared<PostPlan>();
  plan->row = current_;
  plan->generation = generation_;
  for (size_t t = 0; t < tables_.size(); ++t) {
    const TableIdentity &table = tables_[t];
    // There is one write per table, located at the current row, and it carries only the pending
    // fields whose base table is that table.
    RowProtocol::Write write{locate(table, current_), {}, hooks.committing};
    for (const auto &[index, value] : pending_) {
      const Field &field = *fields_[size_t(index)];
      if (field.column().baseTable != table.table)
        continue;
      Assignment assignment{refOf(field), value.value};
      // A pending file is streamed from a new reader, seen by the observer hook.
      if (value.file)
        assignment.stream = observed(value.file->reader(), hooks.observer);
      write.assignments.push_back(std::move(assignment));
    }
    if (!write.assignments.empty())
      plan->writes.push_back({t, std::move(write)});
  }
  // Every pending file and every non-null pending value is queued for the text check, whichever
  // table it belongs to.
  for (const auto &[index, value] : pending_) {
    const Field &field = *fields_[size_t(index)];
    if (value.file)
      plan->texts.push_back({refOf(field), [file = value.file] { return file->reader(); }});
    else if (!value.value.isNull())
      plan->texts.push_back({refOf(field), [bytes = value.value.data()] {
                               return std::make_unique<MemoryByteSource>(bytes);
                             }});
  }

  // The first part runs the checks and writes through the connection. The second part merges the
  // result into the row once that is done.
  return {[plan, &connection = connection_](const CancelToken &) {
            writeChecked(connection.driver(), *plan);
          },
          [this, plan] { finishPost(*plan); }};
}

void Query::writeChecked(Driver &driver, PostPlan &plan) {
  // Checked as the column's engine would, before anything is written: the
  // engine would cut the value at a byte it cannot hold, and say nothing.
  for (const PostPlan::Text &text : plan.texts)
    refuseUnstorableText(driver, text.column.kind, text.column.typeName,
                         [&](const ChunkSink &feed) { copyInChunks(*text.open(), feed); });
  RowProtocol protocol(driver);
  for (const auto &[table, write] : plan.writes)
    plan.written.push_back(protocol.write(write));
}

Query::ValueTarget Query::targetOf(const Field &field) const {
  requireActive();
  if (!field.isLargeValue())
    fail(QStringLiteral("Field '%1' is not a BLOB field").arg(field.fieldName()));
  const TableIdentity *table = tableOf(field);
  // Storing straight into the database needs a current row whose table identifies its rows.
  if (current_ < 0 || !table || !table->identified())
    fail(QStringLiteral("The row of '%1' cannot be found again").arg(field.fieldName()));
  return {locate(*table, current_),
          refOf(field),
          field.fieldName(),
          generation_,
          current_,
          field.index()};
}

SplitWork Query::storeWork(std::shared_ptr<ValueTarget> target, std::shared_ptr<FileValue> file,
                           const TransferHooks &hooks) {
  // A file too large for the connection is refused before any plan is made.
  refuseTooLarge(file->size(), connection_.largestValue(), connection_.largestValueSetting(),
                 target->column);
  auto plan = std::make_shared<PostPlan>();
  Assignment assignment{target->column, CellValue::null()};
  // An empty file leaves the assignment NULL and queues no text check.
  if (file->size() > 0) {
    assignment.stream = observed(file->reader(), hooks.observer);
    plan->texts.push_back({target->column, [file] { return file->reader(); }});
  }
  plan->writes.push_back({0, {target->row, {std::move(assignment)}, hooks.committing}});
  return {[plan, &connection = connection_](const CancelToken &) {
            writeChecked(connection.driver(), *plan);
          },
          [this, plan, target, file] { finishStore(*target, plan->written.front(), *file); }};
}

void Query::finishStore(ValueTarget &target, const RowLocation &written, const FileValue &file) {
  // Only ftMemo values are held as text; other large kinds are held as bytes.
  const bool textual = target.column.kind == FieldKind::ftMemo;
  const auto cellOf = [&](bool mayDefer) {
    return file.size() == 0 ? CellValue::null() : cellOfWritten(file, textual, mayDefer);
  };
  // The next write starts from the row as this one left it.
  target.row = written;
  target.row.allHeld = true;
  // The stored column's original becomes the new value, possibly deferred. allHeld stays true only
  // if no original is deferred.
  for (Criterion &original : target.row.originals) {
    if (original.column.name.compare(target.column.name, Qt::CaseInsensitive) == 0)
      original.original = cellOf(true);
    target.row.allHeld = target.row.allHeld && !original.original.isDeferred();
  }
  // A query closed or reopened since targetOf has no row to update.
  if (target.generation != generation_)
    return;
  // The result still holds the row: it shows the value as written.
  std::vector<CellValue> &row = rows_[size_t(target.rowIndex)];
  if (const TableIdentity *table = tableOf(*fields_[size_t(target.fieldIndex)]))
    takeWrittenIdentity(row, *table, written);
  const auto column = size_t(columnOfField_[size_t(target.fieldIndex)]);
  // Whether the shown value may be deferred follows the column's sized flag, as at fetch.
  row[column] = cellOf(sized_[column]);
  notifyRow(target.rowIndex);
}

void Query::takeWrittenIdentity(std::vector<CellValue> &row, const TableIdentity &table,
                                const RowLocation &written) {
  // The row as written is the one the next write starts from.
  if (table.versionColumn >= 0)
    row[size_t(table.versionColumn)] = written.version;
  for (size_t p = 0; p < table.locatorColumns.size(); ++p)
    row[size_t(table.locatorColumns[p])] = written.identity[p].value.value;
}

void Query::finishPost(const PostPlan &plan) {
  // A query closed or opened again meanwhile has no row to take the write.
  if (plan.generation != generation_ || state_ != State::Edit)
    return;
  std::vector<CellValue> &row = rows_[size_t(plan.row)];
  for (size_t w = 0; w < plan.writes.size(); ++w)
    takeWrittenIdentity(row, tables_[plan.writes[w].first], plan.written[w]);

  for (auto &[index, value] : pending_) {
    const Field &field = *fields_[size_t(index)];
    const auto column = size_t(columnOfField_[size_t(index)]);
    if (!value.file) {
      row[column] = value.value;
      continue;
    }
    // Files become cells as the result would hold them: deferred if the column is sized and the
    // file is larger than the limit, else their bytes.
    row[column] = cellOfWritten(*value.file, field.dataType() == FieldKind::ftMemo, sized_[column]);
  }
  pending_.clear();
  state_ = State::Browse;
  notifyRow(current_);
}

const Query::Pending *Query::pendingFor(const Field &field) const {
  const auto found = pending_.find(field.index());
  return found == pending_.end() ? nullptr : &found->second;
}

const CellValue &Query::currentValue(const Field &field) const {
  if (current_ < 0)
    return kNull;
  // A pending file is not returned as a value; the row's value shows until the post.
  if (const Pending *pending = pendingFor(field); pending && !pending->file)
    return pending->value;
  return rows_[size_t(current_)][size_t(columnOfField_[size_t(field.index())])];
}

const CellValue &Query::cell(int row, int field) const {
  // Any out-of-range row or field reads as NULL.
  if (row < 0 || row >= int(rows_.size()) || field < 0 || field >= int(fields_.size()))
    return kNull;
  if (row == current_)
    return currentValue(*fields_[size_t(field)]);
  return rows_[size_t(row)][size_t(columnOfField_[size_t(field)])];
}

void Query::requireEditable(const Field &field) const {
  requireActive();
  if (field.readOnly())
    fail(QStringLiteral("Field '%1' cannot be modified").arg(field.fieldName()));
  if (state_ != State::Edit)
    fail(QStringLiteral("Dataset not in edit or insert mode"));
}

void Query::setPending(const Field &field, Pending value) {
  requireEditable(field);
  // Keyed by field index, so a second edit of the same field replaces the first.
  pending_[field.index()] = std::move(value);
  notifyRow(current_);
}

Query::ValueOpener Query::blobOpener(const Field &field) const {
  requireActive();
  if (!field.isLargeValue())
    fail(QStringLiteral("Field '%1' is not a BLOB field").arg(field.fieldName()));
  if (const Pending *pending = pendingFor(field)) {
    // Pending values are read from their file or from memory, and readsDatabase is false for both.
    if (pending->file)
      return {[file = pending->file] { return file->reader(); }, false};
    return {[bytes = pending->value.data()] { return std::make_unique<MemoryByteSource>(bytes); },
            false};
  }
  // A value of a table whose rows are found again is read from its row,
  // whatever its size, so that every value shown or saved is the row's own
  // at that moment; others come from the result as it was read.
  const TableIdentity *table = tableOf(field);
  const CellValue &value = currentValue(field);
  if (!table || !table->identified()) {
    if (value.isDeferred())
      fail(QStringLiteral("The value of '%1' was not read with the result").arg(field.fieldName()));
    return {[bytes = value.data()] { return std::make_unique<MemoryByteSource>(bytes); }, false};
  }
  // The row is read again by its location, inside whatever thread opens it; readsDatabase tells
  // callers that this needs the connection.
  return {[&connection = connection_, location = locate(*table, current_), column = refOf(field)] {
            return RowProtocol(connection.driver()).read(location, column);
          },
          true};
}

std::unique_ptr<ByteSource> Query::createBlobStream(const Field &field) const {
  const ValueOpener opener = blobOpener(field);
  if (!opener.readsDatabase)
    return opener.open();
  std::unique_ptr<ByteSource> reader;
  // The reader is opened through the connection's call, then wrapped by boundToThread before it is
  // returned.
  connection_.call([&] { reader = opener.open(); });
  return connection_.boundToThread(std::move(reader));
}

} // namespace quillon::data

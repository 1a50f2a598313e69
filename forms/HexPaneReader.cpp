/*
 * Feeds the HexView its pages and runs searches by posting jobs to the connection's thread, each
 * of which calls the Open function for a fresh ByteSource. Page requests queue in pagesWanted_ and
 * are read one at a time, newest first; a search runs beside them under its own token. A
 * generation counter, raised by stop and thus by setValue, makes results of jobs posted before it
 * ignored, and workDone fires when a chain of page reads or a search finishes.
 */
#include "forms/HexPaneReader.h"

#include "data/Connection.h"
#include "data/session/ConnectionThread.h"
#include "forms/HexView.h"
#include "forms/MessageBoxes.h"
#include "viewer/HexDump.h"

#include <optional>

namespace quillon::forms {

namespace {

constexpr int kNoteMs = 4000;

} // namespace

HexPaneReader::HexPaneReader(data::Connection &connection, HexView &view, QObject *parent)
    : QObject(parent), connection_(connection), view_(view) {
  connect(&view_, &HexView::pageWanted, this, &HexPaneReader::wantPage);
}

void HexPaneReader::stop() {
  // Raised before cancelling, so done callbacks of older jobs that still arrive see a stale
  // generation and return.
  ++generation_;
  for (std::shared_ptr<data::CancelToken> *running : {&pageReading_, &searching_}) {
    if (*running)
      (*running)->cancel();
    running->reset();
  }
  pagesWanted_.clear();
}

void HexPaneReader::setValue(Open open) {
  stop();
  open_ = std::move(open);
}

void HexPaneReader::wantPage(qint64 page) {
  if (!open_)
    return;
  // Removing and re-appending moves a repeated page to the end, where readNextPage takes it first,
  // and no page is queued twice.
  pagesWanted_.removeAll(page);
  pagesWanted_.append(page);
  // At most one page read is in flight; the done callback starts the next.
  if (!pageReading_)
    readNextPage();
}

void HexPaneReader::readNextPage() {
  // The latest wanted first: the user has scrolled past the others.
  qint64 page = -1;
  while (!pagesWanted_.isEmpty() && page < 0) {
    const qint64 next = pagesWanted_.takeLast();
    // A page the view has scrolled far from is skipped; stillWants also clears the view's asked
    // mark so it can be asked again.
    if (view_.stillWants(next))
      page = next;
  }
  if (page < 0) {
    emit workDone();
    return;
  }
  auto bytes = std::make_shared<QByteArray>();
  data::ConnectionThread::Job job{QStringLiteral("Чтение значения"),
                                  [open = open_, page, bytes](const data::CancelToken &token) {
                                    const std::unique_ptr<data::ByteSource> source = open();
                                    // The last page may be short: in a 100000-byte value with
                                    // 65536-byte pages, page 1 reads 34464 bytes; a page past the
                                    // end reads 0.
                                    const qint64 offset = page * HexView::kPageBytes;
                                    const qint64 count = qBound<qint64>(0, source->size() - offset,
                                                                        HexView::kPageBytes);
                                    data::skipTo(*source, offset, [&] { token.check(); });
                                    bytes->resize(count);
                                    data::readExactly(*source, bytes->data(), count);
                                  }};
  // The bytes are shared with the worker lambda, so the result is still there when this callback
  // runs.
  job.done = [this, page, bytes, generation = generation_](std::exception_ptr failure) {
    if (generation != generation_)
      return;
    pageReading_.reset();
    if (failure) {
      // After a failure the queued pages are dropped, so no further read is started on the same
      // value.
      pagesWanted_.clear();
      emit readFailed(failureText(failure));
      emit workDone();
      return;
    }
    view_.setPage(page, *bytes);
    readNextPage();
  };
  job.context = this;
  pageReading_ = connection_.post(std::move(job));
}

void HexPaneReader::find(const QByteArray &pattern) {
  if (!open_)
    return;
  if (searching_)
    searching_->cancel();
  // Starts one byte after the mark so that repeating find moves to the next match; with no mark it
  // starts at offset 0.
  const qint64 from = view_.markedOffset() >= 0 ? view_.markedOffset() + 1 : 0;
  emit note(QStringLiteral("Поиск…"), 0);
  auto found = std::make_shared<std::optional<qint64>>();
  data::ConnectionThread::Job job{
      QStringLiteral("Поиск в значении"),
      [open = open_, pattern, from, found](const data::CancelToken &token) {
        const std::unique_ptr<data::ByteSource> source = open();
        // A start at or past the end leaves found empty, which is reported as not found.
        if (from >= source->size())
          return;
        data::skipTo(*source, from, [&] { token.check(); });
        // The finder is given the start offset; what it returns is passed straight to goTo as an
        // offset in the whole value.
        viewer::ByteFinder finder(pattern, from);
        QByteArray chunk(int(data::kTransferChunk), Qt::Uninitialized);
        // Stops at the first match or the end of the source, checking the token after each chunk
        // so a cancel ends a long search.
        for (qint64 n; !*found && (n = source->read(chunk.data(), chunk.size())) > 0;) {
          *found = finder.feed(QByteArrayView(chunk.constData(), n));
          token.check();
        }
      }};
  job.done = [this, found, pattern, generation = generation_](std::exception_ptr failure) {
    if (generation != generation_)
      return;
    searching_.reset();
    if (failure) {
      emit note(QStringLiteral("Поиск не удался: %1").arg(failureText(failure)), kNoteMs);
    } else if (*found) {
      emit note(QString(), 0);
      view_.goTo(**found, pattern.size());
    } else {
      emit note(QStringLiteral("Не найдено до конца значения"), kNoteMs);
    }
    emit workDone();
  };
  job.context = this;
  searching_ = connection_.post(std::move(job));
}

} // namespace quillon::forms

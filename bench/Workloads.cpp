/*
 * Runs one named benchmark workload in this process and prints its results as key=value lines on
 * stdout. runWorkload picks the workload by mode name and argument count. load, save and open work
 * through a data::Connection and Query. decode and qt-decode time picture decoding, rtf times the
 * RTF reader, and pdf writes a PDF. Timed steps use now(), either through Phases, which splits one
 * run into named steps, or through a sorted list of repeated runs whose middle entry is printed. A
 * data::DataError or an unmatched argument list becomes a message on stderr and exit code 1.
 */
#include "bench/Workloads.h"

#include "bench/Spawn.h"

#include "data/ByteSource.h"
#include "data/Connection.h"
#include "data/DataError.h"
#include "data/Query.h"
#include "viewer/PictureDecoders.h"
#include "viewer/RtfReader.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace quillon::bench {

namespace {

void print(const QString &line) {
  // The newline is appended before converting, so each line goes out in a single fputs.
  std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
}

// Returns 1 so a workload can end with `return fail(...)` and hand back its exit code.
int fail(const QString &message) {
  std::fprintf(stderr, "quillon-bench: %s\n", qPrintable(message));
  return 1;
}

// The one row that load and save work on.
std::unique_ptr<data::Query> openRow(data::Connection &connection, const QString &table) {
  auto query = std::make_unique<data::Query>(QStringLiteral("qrList"), connection);
  query->setSQL({QStringLiteral("SELECT * FROM %1 WHERE id = 1").arg(table)});
  query->open();
  // No row and several rows both throw; runWorkload turns the DataError into exit code 1.
  if (query->recordCount() != 1)
    throw data::DataError(QStringLiteral("%1 has no row 1").arg(table));
  return query;
}

void openConnection(data::Connection &connection, const QString &init) {
  connection.setConnectionString(init);
  connection.open();
}

// Times the steps of one operation; the whole is what the run reports.
class Phases {
public:
  // last_ starts at start_, so the first mark measures from construction.
  Phases() : start_(now()), last_(start_) {}
  // Records the time since the previous mark in milliseconds with one decimal; marks at 0.0123 s
  // and 0.0456 s give "connect 12.3 ms" and "open 33.3 ms".
  void mark(const char *name) {
    const double t = now();
    parts_
        << QStringLiteral("%1 %2 ms").arg(QLatin1String(name)).arg((t - last_) * 1000, 0, 'f', 1);
    last_ = t;
  }
  void print() const {
    // The total runs up to the last mark, not up to this call, so printing is never timed.
    quillon::bench::print(QStringLiteral("seconds=%1").arg(last_ - start_, 0, 'f', 6));
    quillon::bench::print(QStringLiteral("phases=%1").arg(parts_.join(QStringLiteral(", "))));
  }

private:
  double start_;
  double last_;
  QStringList parts_;
};

// Hooks as the transfer command's progress dialog installs them.
data::TransferHooks watched() {
  // Both callbacks do nothing, so the timed post or save includes only the cost of calling them.
  return {[](qint64, qint64) {}, [] {}};
}

int load(const QString &init, const QString &table, const QString &path) {
  Phases phases;
  data::Connection connection;
  openConnection(connection, init);
  phases.mark("connect");
  auto query = openRow(connection, table);
  phases.mark("open");
  data::Field &field = query->fieldByName(QStringLiteral("v"));
  // The row is put into edit state before the file is loaded into field v; post then writes it
  // back.
  query->edit();
  field.loadFromFile(path);
  phases.mark("load");
  query->post(watched());
  phases.mark("post");
  // A post that leaves the query in any state other than Browse counts as a failed check.
  if (query->state() != data::Query::State::Browse)
    return fail(QStringLiteral("the row was not posted"));
  phases.print();
  print(QStringLiteral("bytes=%1").arg(field.valueSize()));
  return 0;
}

int save(const QString &init, const QString &table, const QString &path) {
  Phases phases;
  data::Connection connection;
  openConnection(connection, init);
  phases.mark("connect");
  auto query = openRow(connection, table);
  phases.mark("open");
  data::Field &field = query->fieldByName(QStringLiteral("v"));
  // Only reads the row, so unlike load no edit or post is needed.
  field.saveToFile(path, watched());
  phases.mark("save");
  phases.print();
  print(QStringLiteral("bytes=%1").arg(field.valueSize()));
  return 0;
}

int open(const QString &init, const QString &statement) {
  Phases phases;
  data::Connection connection;
  openConnection(connection, init);
  phases.mark("connect");
  data::Query query(QStringLiteral("qrList"), connection);
  query.setSQL({statement});
  query.open();
  phases.mark("open");
  phases.print();
  print(QStringLiteral("rows=%1").arg(query.recordCount()));
  // What the cache holds of the large values, and the last one as the
  // viewer would read it.
  qint64 held = 0;
  int deferred = 0;
  const data::Field *large = nullptr;
  // Counts over every large-value field and every row; `large` ends as the last such field.
  for (const auto &field : query.fields()) {
    if (!field->isLargeValue())
      continue;
    large = field.get();
    for (int row = 0; row < query.recordCount(); ++row) {
      const data::CellValue &value = query.cell(row, field->index());
      deferred += value.isDeferred() ? 1 : 0;
      // A deferred cell adds nothing to held, because its bytes are not in the cache.
      held += value.isDeferred() ? 0 : value.size();
    }
  }
  print(QStringLiteral("held=%1").arg(held));
  print(QStringLiteral("deferred=%1").arg(deferred));
  if (large) {
    // Hashed chunk by chunk, as a transfer reads it: the value may be the
    // largest the engine keeps.
    query.last();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    data::copyInChunks(*query.createBlobStream(*large), [&hash](const char *data, qint64 size) {
      hash.addData({data, size});
    });
    print(QStringLiteral("last=%1").arg(QString::fromLatin1(hash.result().toHex())));
  }
  return 0;
}

std::optional<QByteArray> readFile(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return std::nullopt;
  return file.readAll();
}

// Decodes REPEAT times and reports the median; Qt's own reader when
// `withQt`, else Quillon's decoders and the image the viewer draws.
int decode(int argc, char **argv, const QString &path, int repeat, bool withQt) {
  const std::optional<QByteArray> value = readFile(path);
  if (!value)
    return fail(QStringLiteral("cannot read %1").arg(path));
  // Metafile text needs fonts, and fonts need an application object; the
  // other decoders need none, as in quillon-render's first steps.
  std::optional<QGuiApplication> app;
  // The format is judged from the first 64 bytes only.
  if (withQt || viewer::pictureFormatOf(value->left(64)) == viewer::PictureFormat::Wmf) {
    // A platform already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
      qputenv("QT_QPA_PLATFORM", "offscreen");
    app.emplace(argc, argv);
  }
  std::vector<double> times;
  QSize size;
  // At least one pass always runs, so times[times.size() / 2] exists; a repeat of 0, a negative
  // one, or a non-number (toInt gives 0) runs once.
  for (int i = 0; i < qMax(1, repeat); ++i) {
    const double start = now();
    QImage image;
    if (withQt) {
      QBuffer buffer;
      buffer.setData(*value);
      // The whole picture, whatever its size: Qt's own limit (128 MB)
      // refuses 50 megapixels.
      QImageReader::setAllocationLimit(0);
      QImageReader reader(&buffer);
      image = reader.read();
      if (image.isNull())
        return fail(QStringLiteral("Qt cannot read %1: %2").arg(path, reader.errorString()));
    } else {
      const viewer::DecodeResult result = viewer::decodePicture(*value);
      if (!result.ok() || result.picture->isNull())
        return fail(QStringLiteral("%1: not decoded: %2").arg(path, result.error));
      image = viewer::pictureImage(*result.picture);
      if (image.isNull())
        return fail(QStringLiteral("%1: no image").arg(path));
    }
    times.push_back(now() - start);
    // Width and height come from the last pass; every pass decodes the same bytes.
    size = image.size();
  }
  std::sort(times.begin(), times.end());
  // The middle of the sorted times: index 2 for five runs, and the later of the two middle ones
  // for four.
  print(QStringLiteral("seconds=%1").arg(times[times.size() / 2], 0, 'f', 6));
  print(QStringLiteral("width=%1").arg(size.width()));
  print(QStringLiteral("height=%1").arg(size.height()));
  return 0;
}

// Reads an RTF document REPEAT times as the viewer does and reports the
// median time and the characters read.
int readRtfFile(const QString &path, int repeat) {
  const std::optional<QByteArray> value = readFile(path);
  if (!value)
    return fail(QStringLiteral("cannot read %1").arg(path));
  std::vector<double> times;
  qsizetype characters = 0;
  for (int i = 0; i < qMax(1, repeat); ++i) {
    const double start = now();
    const auto document = viewer::readRtf(*value);
    if (!document)
      return fail(QStringLiteral("%1 is not RTF").arg(path));
    // Taken from the last pass only.
    characters = (*document)->characterCount();
    times.push_back(now() - start);
  }
  std::sort(times.begin(), times.end());
  print(QStringLiteral("seconds=%1").arg(times[times.size() / 2], 0, 'f', 6));
  print(QStringLiteral("characters=%1").arg(characters));
  return 0;
}

// Writes a document of PAGES A4 pages, each with a heading, paragraphs of
// text and shapes, as a report printed to PDF holds.
int writePdf(int argc, char **argv, const QString &path, int pages) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::A4));
  // At 300 dpi an A4 page is about 2480 by 3508 device pixels, which the fixed coordinates below
  // fill: text from 200 to 2280 across, shapes down to 3030, the last text from 3200 to 3500.
  writer.setResolution(300);
  writer.setTitle(QStringLiteral("Quillon benchmark document"));
  QPainter painter;
  if (!painter.begin(&writer))
    return fail(QStringLiteral("cannot write %1").arg(path));
  const QRect page = painter.viewport();
  const QString words = QStringLiteral(
      "A paragraph of ordinary words, as a letter, a report or a manual holds them, set in "
      "lines that the reader follows from one edge of the page to the other. ");
  for (int p = 0; p < pages; ++p) {
    // The writer starts on a page, so a new one is added only before the second and later pages.
    if (p > 0)
      writer.newPage();
    painter.setPen(Qt::black);
    painter.setFont(QFont(QStringLiteral("Sans"), 20, QFont::Bold));
    painter.drawText(QRect(200, 150, page.width() - 400, 150), Qt::AlignLeft,
                     QStringLiteral("Page %1 of %2").arg(p + 1).arg(pages));
    painter.setFont(QFont(QStringLiteral("Serif"), 11));
    painter.drawText(QRect(200, 350, page.width() - 400, 1400), Qt::TextWordWrap,
                     words.repeated(8));
    for (int i = 0; i < 12; ++i) {
      // Hue steps 37 degrees per page and 29 per shape, wrapping at 360; page 1, shape 2 gets (37
      // + 58) % 360 = 95.
      const QColor colour = QColor::fromHsv((p * 37 + i * 29) % 360, 160, 220);
      painter.setPen(QPen(colour.darker(), 6));
      painter.setBrush(colour);
      // Four columns 520 apart and three rows 420 apart; i / 4 gives the row, i % 4 the column.
      const QRect box(200 + (i % 4) * 520, 1850 + (i / 4) * 420, 440, 340);
      // Odd shapes are ellipses and even ones rounded rectangles, so the two alternate.
      if (i % 2)
        painter.drawEllipse(box);
      else
        painter.drawRoundedRect(box, 40, 40);
    }
    painter.drawText(QRect(200, 3200, page.width() - 400, 300), Qt::TextWordWrap,
                     words.repeated(2));
  }
  painter.end();
  print(QStringLiteral("pages=%1").arg(pages));
  return 0;
}

} // namespace

int runWorkload(const QStringList &args) {
  // QGuiApplication wants the original argv; one is made up from args.
  static QByteArray name = QByteArrayLiteral("quillon-bench");
  static char *fakeArgv[] = {name.data(), nullptr};
  int fakeArgc = 1;
  const QString mode = args.value(0);
  try {
    // Each mode needs its exact argument count; a wrong count falls through to the
    // unknown-workload message.
    if (mode == QLatin1String("load") && args.size() == 4)
      return load(args[1], args[2], args[3]);
    if (mode == QLatin1String("save") && args.size() == 4)
      return save(args[1], args[2], args[3]);
    if (mode == QLatin1String("open") && args.size() == 3)
      return open(args[1], args[2]);
    if ((mode == QLatin1String("decode") || mode == QLatin1String("qt-decode")) && args.size() == 3)
      return decode(fakeArgc, fakeArgv, args[1], args[2].toInt(),
                    mode == QLatin1String("qt-decode"));
    if (mode == QLatin1String("pdf") && args.size() == 3)
      return writePdf(fakeArgc, fakeArgv, args[1], args[2].toInt());
    if (mode == QLatin1String("rtf") && args.size() == 3)
      return readRtfFile(args[1], args[2].toInt());
  } catch (const data::DataError &e) {
    return fail(e.message());
  }
  return fail(QStringLiteral("unknown workload: %1").arg(args.join(QLatin1Char(' '))));
}

} // namespace quillon::bench

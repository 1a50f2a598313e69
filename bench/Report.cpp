/*
 * Turns benchmark rows into a report. Each Row pairs Quillon's measured time and peak memory with
 * an optional reference tool's, plus optional targets. Row::ratio and Row::verdict judge a row
 * against its targets, and the file-local formatters turn each row into cells. Report::add keeps
 * rows grouped by section, so that Report::text can pad the cells into aligned columns and
 * Report::markdown can write one table per section. combine reduces several runs to one Measure
 * before a row is built.
 */
#include "bench/Report.h"

#include <algorithm>

namespace quillon::bench {

namespace {

// Binary megabytes, so that a throughput and a peak use the same unit.
constexpr double kMb = 1024.0 * 1024.0;

// Times under 0.1 s are shown in milliseconds with one decimal, for example 0.0423 s as "42.3 ms";
// longer ones are shown in seconds with three decimals.
QString seconds(const Measure &m) {
  if (!m.valid())
    return QStringLiteral("failed");
  if (m.seconds < 0.1)
    return QStringLiteral("%1 ms").arg(m.seconds * 1000, 0, 'f', 1);
  return QStringLiteral("%1 s").arg(m.seconds, 0, 'f', 3);
}

QString megabytes(const Measure &m) {
  if (!m.valid())
    return QStringLiteral("-");
  // peakKb is in kilobytes, so dividing by 1024 gives megabytes: 2048 KB prints as "2.0 MB".
  return QStringLiteral("%1 MB").arg(double(m.peakKb) / 1024.0, 0, 'f', 1);
}

QString quillonCell(const Row &row) {
  QString text = seconds(row.quillon);
  // A throughput is added only when the row has a size and a positive valid time, so it never
  // divides by zero: 64 MB in 0.5 s shows as "(128 MB/s)".
  if (row.bytes > 0 && row.quillon.valid() && row.quillon.seconds > 0)
    text +=
        QStringLiteral(" (%1 MB/s)").arg(double(row.bytes) / kMb / row.quillon.seconds, 0, 'f', 0);
  return text;
}

QString ratioCell(const Row &row) {
  const double r = row.ratio();
  return r < 0 ? QStringLiteral("-") : QString::number(r, 'f', 2);
}

QString targetCell(const Row &row) {
  QStringList parts;
  if (row.minRatio >= 0)
    parts << QStringLiteral("ratio >= %1").arg(row.minRatio, 0, 'f', 2);
  if (row.maxPeakMb >= 0)
    parts << QStringLiteral("peak <= %1 MB").arg(row.maxPeakMb, 0, 'f', 1);
  // Time limits of a second or more are written in seconds, and shorter ones in milliseconds, so a
  // 0.1 s stall limit reads "<= 100 ms".
  if (row.maxSeconds >= 1)
    parts << QStringLiteral("<= %1 s").arg(row.maxSeconds, 0, 'f', 1);
  else if (row.maxSeconds >= 0)
    parts << QStringLiteral("<= %1 ms").arg(row.maxSeconds * 1000, 0, 'f', 0);
  return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(", "));
}

QString padded(const QString &text, int width) {
  return text.leftJustified(width, QLatin1Char(' '));
}

} // namespace

// A single failed run makes the whole figure invalid, and so does an empty list. Otherwise the
// result is the median time: for 0.3, 0.1, 0.2 it is 0.2, and for 0.1, 0.2, 0.3, 0.4 it is (0.2 +
// 0.3) / 2 = 0.25. The peak is the highest of all the runs.
Measure combine(const std::vector<Measure> &runs) {
  std::vector<double> times;
  Measure result;
  for (const Measure &m : runs) {
    if (!m.valid())
      return {};
    times.push_back(m.seconds);
    result.peakKb = std::max(result.peakKb, m.peakKb);
  }
  if (times.empty())
    return {};
  std::sort(times.begin(), times.end());
  const size_t n = times.size();
  result.seconds = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  return result;
}

// Returns -1 whenever no ratio can be computed, which includes a row without a reference name even
// when ref holds a time. Callers treat any negative value as "not measured".
double Row::ratio() const {
  if (!quillon.valid() || !ref.valid() || reference.isEmpty() || quillon.seconds <= 0)
    return -1;
  return ref.seconds / quillon.seconds;
}

// Checks run in this order: no target gives an empty verdict, a failed Quillon run gives "MISSED:
// failed", and a speed target without a ratio gives "not measured". Every other miss is listed.
// With minRatio 0.5 and a ratio of 0.4, the speed is (1 - 0.8) * 100 = 20% below.
QString Row::verdict() const {
  if (minRatio < 0 && maxPeakMb < 0 && maxSeconds < 0)
    return {};
  if (!quillon.valid())
    return QStringLiteral("MISSED: failed");
  if (minRatio >= 0 && ratio() < 0)
    return QStringLiteral("not measured");
  QStringList misses;
  if (minRatio >= 0 && ratio() < minRatio)
    misses << QStringLiteral("speed %1% below").arg((1 - ratio() / minRatio) * 100, 0, 'f', 0);
  const double peakMb = double(quillon.peakKb) / 1024.0;
  if (maxPeakMb >= 0 && peakMb > maxPeakMb)
    misses << QStringLiteral("peak %1 MB over").arg(peakMb - maxPeakMb, 0, 'f', 1);
  // The excess is built as a Measure so that it uses the same ms or s formatting: 0.13 s against
  // 0.1 s prints "30.0 ms over".
  if (maxSeconds >= 0 && quillon.seconds > maxSeconds)
    misses << QStringLiteral("%1 over").arg(seconds({quillon.seconds - maxSeconds, 0}));
  return misses.isEmpty() ? QStringLiteral("met")
                          : QStringLiteral("MISSED: ") + misses.join(QStringLiteral(", "));
}

// Relies on verdict's wording, so "not measured" and "met" both count as not missed.
bool Row::missed() const {
  return verdict().startsWith(QLatin1String("MISSED"));
}

void Report::add(const Row &row) {
  // Rows stay together by section, sections in the order they first came.
  auto last = rows_.end();
  // last ends up just past the final row of the same section, or at the end when the section is
  // new. Adding A2 to [A1, B1] gives [A1, A2, B1].
  for (auto it = rows_.begin(); it != rows_.end(); ++it)
    if (it->section == row.section)
      last = it + 1;
  rows_.insert(last, row);
}

QString Report::text() const {
  const QStringList header = {
      QStringLiteral("figure"),    QStringLiteral("Quillon"), QStringLiteral("peak"),
      QStringLiteral("reference"), QStringLiteral("time"),    QStringLiteral("peak"),
      QStringLiteral("ratio"),     QStringLiteral("target"),  QStringLiteral("verdict")};
  std::vector<QStringList> lines;
  std::vector<QString> sections;
  for (const Row &row : rows_) {
    lines.push_back({row.figure, quillonCell(row), megabytes(row.quillon),
                     row.reference.isEmpty() ? QStringLiteral("-") : row.reference,
                     row.reference.isEmpty() ? QStringLiteral("-") : seconds(row.ref),
                     row.reference.isEmpty() ? QStringLiteral("-") : megabytes(row.ref),
                     ratioCell(row), targetCell(row), row.verdict()});
    sections.push_back(row.section);
  }
  // Each column is as wide as its widest cell, header included; format then adds two spaces
  // between columns.
  std::vector<int> widths(size_t(header.size()));
  for (int c = 0; c < header.size(); ++c) {
    widths[size_t(c)] = int(header[c].size());
    for (const QStringList &line : lines)
      widths[size_t(c)] = std::max(widths[size_t(c)], int(line[c].size()));
  }
  const auto format = [&](const QStringList &cells) {
    QString out;
    for (int c = 0; c < cells.size(); ++c)
      out += padded(cells[c], widths[size_t(c)] + 2);
    // trimmed drops the padding after the last cell, so lines carry no trailing spaces.
    return out.trimmed() + QLatin1Char('\n');
  };
  QString out = format(header);
  QString section;
  for (size_t i = 0; i < lines.size(); ++i) {
    // A heading line is written whenever the section changes. Because section starts empty, rows
    // whose section is empty and which come first get no heading.
    if (sections[i] != section) {
      section = sections[i];
      out += QLatin1Char('\n') + section + QLatin1Char('\n');
    }
    out += format(lines[i]);
  }
  return out;
}

QString Report::markdown() const {
  QString out;
  QString section;
  for (const Row &row : rows_) {
    if (row.section != section) {
      section = row.section;
      // Each section opens its own heading and table header. This relies on add having kept each
      // section's rows together.
      out += QStringLiteral("\n#### %1\n\n").arg(section);
      out += QStringLiteral("| Figure | Quillon | Peak | Reference | Time | Peak | Ratio | Target "
                            "| Verdict |\n|---|---|---|---|---|---|---|---|---|\n");
    }
    const bool hasRef = !row.reference.isEmpty();
    const QString verdict = row.verdict();
    out += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9 |\n")
               .arg(row.figure, quillonCell(row), megabytes(row.quillon),
                    hasRef ? row.reference : QStringLiteral("-"),
                    hasRef ? seconds(row.ref) : QStringLiteral("-"),
                    hasRef ? megabytes(row.ref) : QStringLiteral("-"), ratioCell(row),
                    targetCell(row), verdict.isEmpty() ? QStringLiteral("-") : verdict);
  }
  return out;
}

} // namespace quillon::bench

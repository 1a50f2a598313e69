#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QWidget;

namespace quillon::data {
class Field;
class Query;
} // namespace quillon::data

namespace quillon::forms {

class JobIndicator;

// The name a value's file is proposed under: "<table>-<key>", from the
// row's base table and key values, or "<table>-<row number>" where the row
// has no key; safe as one file name, without extension.
QString valueFileStem(const data::Query &query, const data::Field &field);
// The stem with the extension of what `head` (the value's first bytes)
// holds: "Docs-2.png".
QString valueFileName(const QString &stem, const QByteArray &head);

// The first bytes of the current value, enough to tell its kind: at once
// where the result holds the value, else read as a job. `done` follows with
// them, or with nothing when the value could not be read; not at all when
// the user cancelled the read.
void readValueHead(data::Query &query, const data::Field &field, JobIndicator &jobs, QWidget *owner,
                   std::function<void(const QByteArray &head)> done);

// Writes the current value into `folder` as a job, under its proposed name
// with the extension of its content; an older file of that name is
// replaced. `done` follows with the file's path once it is written; a
// failure is shown and `done` is not called.
void writeValueCopy(data::Query &query, const data::Field &field, JobIndicator &jobs,
                    QWidget *owner, const QString &folder,
                    std::function<void(const QString &path)> done);

} // namespace quillon::forms

#pragma once

#include <QString>

class QWidget;

namespace quillon::data {
class Query;
} // namespace quillon::data

namespace quillon::forms {

class EditedFiles;
class JobIndicator;
class ResultGrid;

// Writes the current cell's value into "TempFile" in the current
// directory as a job, showing the progress of a large one, then starts
// `program` on it, maximised, and watches the file while the program runs,
// offering to store each save back into the row. A transfer file that
// another program holds, or a link planted at its name, is refused with a
// message; a cancelled write starts nothing.
void openCurrentValueWith(data::Query &query, const ResultGrid &grid, QWidget *owner,
                          JobIndicator &jobs, EditedFiles &edits, const QString &program);

// Writes the current cell's value into the private folder of `edits`,
// named after its row with the extension of its content, opens it with the
// desktop's application for that kind and watches it in the same way.
void openCurrentValueOnDesktop(data::Query &query, const ResultGrid &grid, QWidget *owner,
                               JobIndicator &jobs, EditedFiles &edits);

} // namespace quillon::forms

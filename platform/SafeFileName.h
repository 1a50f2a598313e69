#pragma once

#include <QString>

namespace quillon::platform {

// `name` as one file name that stays inside the folder it is written to:
// path separators, characters that Windows or shells refuse ("*?:<>|),
// control characters and a name of only dots are replaced by '_'; a name
// longer than `maxBytes` bytes of UTF-8 is cut between characters. Letters
// of any script and blanks are kept.
QString safeFileName(const QString &name, int maxBytes = 200);

} // namespace quillon::platform

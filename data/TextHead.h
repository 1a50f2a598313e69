#pragma once

#include "data/CellValue.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillon::data {

// How many characters of a text a grid cell shows, and so how many a
// result reads of a text it holds by its size only.
constexpr int kTextHeadCharacters = 256;

// The beginning of UTF-8 `bytes` of at most `characters` characters, cut
// between two characters, never within one; a byte that begins no
// character stays with the one before it.
QByteArray utf8Head(const QByteArray &bytes, qsizetype characters = kTextHeadCharacters);

// The beginning a text value shows: its first line (up to its first CR or
// LF), at most kTextHeadCharacters characters, decoded from UTF-8 as the
// layer's text is. nullopt for NULL and for a value held by its size whose
// beginning the result did not read.
std::optional<QString> textBeginning(const CellValue &value);

} // namespace quillon::data

/*
 * Streams a large value of known size by asking fetch_ for slices that start small and double up
 * to a cap, and holds the bytes handed out against that size. read refills the held slice whenever
 * it is used up. seek within a binary value reuses the held slice when it can; otherwise it starts
 * a new run of small slices at the new place.
 */
#include "data/SlicedSource.h"

#include "data/DataError.h"

#include <algorithm>
#include <cstring>

namespace quillon::data {

SlicedSource::SlicedSource(qint64 size, bool textual, Fetch fetch)
    : size_(size), textual_(textual), fetch_(std::move(fetch)),
      sliceLength_(textual ? kFirstCharacterSlice : kFirstByteSlice) {}

qint64 SlicedSource::read(char *buffer, qint64 max) {
  qint64 done = 0;
  while (done < max && delivered_ < size_) {
    if (offset_ == chunk_.size())
      refill();
    // Takes no more than was asked for, than is left in the slice, or than is left of the value.
    const qint64 n = std::min({max - done, qint64(chunk_.size()) - offset_, size_ - delivered_});
    std::memcpy(buffer + done, chunk_.constData() + offset_, size_t(n));
    offset_ += n;
    done += n;
    delivered_ += n;
  }
  return done;
}

bool SlicedSource::seek(qint64 position) {
  if (textual_)
    return false;
  position = qBound<qint64>(0, position, size_);
  const qint64 sliceStart = delivered_ - offset_;
  if (position >= sliceStart && position < sliceStart + chunk_.size()) {
    offset_ = position - sliceStart; // within the slice held
  } else {
    chunk_ = QByteArray();
    offset_ = 0;
    // asked_ counts bytes here, which holds only because text refuses to seek.
    asked_ = position;
    sliceLength_ = kFirstByteSlice;
  }
  delivered_ = position;
  return true;
}

void SlicedSource::refill() {
  const qint64 length = sliceLength_;
  // The old slice goes first: a driver holds the new one more than once
  // while it fetches it.
  chunk_ = QByteArray();
  chunk_ = fetch_(asked_ + 1, length);
  offset_ = 0;
  asked_ += length;
  // Binary slices go 256 KiB, 512 KiB and so on up to 8 MiB. The next fetch starts at asked_ + 1,
  // so after the first slice it asks for 524288 from 262145.
  sliceLength_ = std::min(2 * length, textual_ ? kCharacterSlice : kByteSlice);
  if (chunk_.isEmpty())
    throw DataError(QStringLiteral("The value ended after %1 of its %2 bytes: it changed while it "
                                   "was read")
                        .arg(delivered_)
                        .arg(size_));
  if (delivered_ + chunk_.size() > size_)
    throw DataError(
        QStringLiteral("The value grew beyond its %1 bytes while it was read").arg(size_));
}

} // namespace quillon::data

/*
 * Tests SlicedSource, which reads a value of known size through a fetch callback, one slice at a
 * time. SliceLog plays the driver's part: it serves slices of an in-memory value and records each
 * requested length, so each test can see how many fetches a read, seek or skip cost and how long
 * each was. Byte values start at kFirstByteSlice and double up to kByteSlice. Text values count in
 * characters and cannot seek. A value whose real length differs from its declared size throws
 * DataError.
 */
#include "data/SlicedSource.h"
#include "data/DataError.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quillon::data;

namespace {

// A value in memory fetched as the drivers fetch slices: 1-based starts.
struct SliceLog {
  QByteArray value;
  std::vector<qint64> lengths;

  SlicedSource::Fetch fetch() {
    return [this](qint64 start, qint64 length) {
      lengths.push_back(length);
      // Starts count from 1, so start 1 is the first byte; mid clips at the end, so a fetch past
      // the value returns fewer bytes or none.
      return value.mid(start - 1, length);
    };
  }
};

// The bytes depend on their position, so data taken from a wrong offset compares unequal.
QByteArray patterned(qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qint64 i = 0; i < size; ++i)
    bytes[i] = char(i * 7 + i / 251);
  return bytes;
}

TEST(SlicedSource, FirstSliceIsSmallAndTheNextGrowToTheLargest) {
  SliceLog log{patterned(40 << 20), {}};
  // false makes a byte value; the text tests pass true and count their slices in characters.
  SlicedSource source(log.value.size(), false, log.fetch());
  QByteArray first(1000, Qt::Uninitialized);
  ASSERT_EQ(source.read(first.data(), first.size()), 1000);
  EXPECT_EQ(log.lengths, std::vector<qint64>{kFirstByteSlice});
  QByteArray rest(log.value.size() - first.size(), Qt::Uninitialized);
  readExactly(source, rest.data(), rest.size());
  EXPECT_EQ(source.read(rest.data(), 1), 0);
  EXPECT_EQ(first + rest, log.value);
  ASSERT_GE(log.lengths.size(), 3u);
  // Each later fetch is twice the one before, until capped at kByteSlice.
  for (size_t i = 1; i < log.lengths.size(); ++i)
    EXPECT_EQ(log.lengths[i], std::min(2 * log.lengths[i - 1], kByteSlice)) << i;
  EXPECT_EQ(log.lengths.back(), kByteSlice);
}

TEST(SlicedSource, TextSlicesCountCharacters) {
  SliceLog log{QByteArray(100, 'x'), {}};
  SlicedSource source(100, true, log.fetch());
  EXPECT_EQ(readAll(source), log.value);
  EXPECT_EQ(log.lengths, std::vector<qint64>{kFirstCharacterSlice});
}

TEST(SlicedSource, AValueThatChangedWhileReadIsAnError) {
  const QByteArray value = patterned(kFirstByteSlice * 3);
  {
    SCOPED_TRACE("shorter than its size");
    // Only the first slice exists, so later fetches come back empty while the declared size says
    // more remains.
    SliceLog log{value.left(kFirstByteSlice), {}};
    SlicedSource source(value.size(), false, log.fetch());
    EXPECT_THROW(readAll(source), DataError);
  }
  {
    SCOPED_TRACE("longer than its size");
    SliceLog log{value, {}};
    // Declared 10 bytes short, so the fetches return more than the size allows.
    SlicedSource source(value.size() - 10, false, log.fetch());
    EXPECT_THROW(readAll(source), DataError);
  }
}

} // namespace

TEST(SlicedSource, SeekFetchesOnlyFromItsPositionOrReusesTheSliceHeld) {
  SliceLog log{patterned(20 << 20), {}};
  SlicedSource source(log.value.size(), false, log.fetch());
  const qint64 far = (15 << 20) + 3;
  ASSERT_TRUE(source.seek(far));
  QByteArray page(4096, Qt::Uninitialized);
  readExactly(source, page.data(), page.size());
  EXPECT_EQ(page, log.value.mid(far, page.size()));
  // One slice, fetched from the seek position rather than from the start.
  EXPECT_EQ(log.lengths, std::vector<qint64>{kFirstByteSlice});
  // Back within the slice held: no fetch.
  ASSERT_TRUE(source.seek(far + 100));
  readExactly(source, page.data(), page.size());
  EXPECT_EQ(page, log.value.mid(far + 100, page.size()));
  EXPECT_EQ(log.lengths.size(), 1u);
  // To the very end, then to the start.
  ASSERT_TRUE(source.seek(log.value.size() - 10));
  // Only 10 bytes remain, so 10 of the 4096 asked for come back.
  EXPECT_EQ(source.read(page.data(), page.size()), 10);
  EXPECT_EQ(page.left(10), log.value.right(10));
  ASSERT_TRUE(source.seek(0));
  readExactly(source, page.data(), page.size());
  EXPECT_EQ(page, log.value.left(page.size()));
}

TEST(SlicedSource, TextCannotSeekAndIsSkippedByReading) {
  SliceLog log{patterned(1000), {}};
  SlicedSource source(log.value.size(), true, log.fetch());
  EXPECT_FALSE(source.seek(10));
  int chunks = 0;
  // Text is skipped by reading forward; the callback runs once here, for the 600 characters read
  // and dropped.
  skipTo(source, 600, [&] { ++chunks; });
  EXPECT_EQ(chunks, 1);
  QByteArray rest(400, Qt::Uninitialized);
  readExactly(source, rest.data(), rest.size());
  EXPECT_EQ(rest, log.value.mid(600));
}

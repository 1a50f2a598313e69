#include "data/session/ThreadBoundSource.h"

namespace quillon::data {

ThreadBoundSource::~ThreadBoundSource() {
  // What the reader holds of the engine ends where it began.
  try {
    thread_->call([this] { source_.reset(); });
  } catch (const DataError &) {
    source_.reset(); // the thread stops: nothing runs there any more
  }
}

qint64 ThreadBoundSource::read(char *buffer, qint64 max) {
  qint64 n = 0;
  thread_->call([&] { n = source_->read(buffer, max); });
  return n;
}

bool ThreadBoundSource::seek(qint64 position) {
  bool moved = false;
  thread_->call([&] { moved = source_->seek(position); });
  return moved;
}

bool ThreadBoundSource::takeWhole(QByteArray *bytes) {
  bool taken = false;
  thread_->call([&] { taken = source_->takeWhole(bytes); });
  return taken;
}

} // namespace quillon::data

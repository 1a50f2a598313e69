#pragma once

#include "data/ByteSource.h"
#include "data/session/ConnectionThread.h"

#include <memory>

namespace quillon::data {

// A reader of a value whose reads run on its connection's thread, however
// far from it the reader is used; it keeps that thread alive.
class ThreadBoundSource : public ByteSource {
public:
  ThreadBoundSource(std::unique_ptr<ByteSource> source, std::shared_ptr<ConnectionThread> thread)
      : source_(std::move(source)), thread_(std::move(thread)), size_(source_->size()) {}
  ~ThreadBoundSource() override;

  qint64 size() const override { return size_; }
  qint64 read(char *buffer, qint64 max) override;
  bool takeWhole(QByteArray *bytes) override;
  bool seek(qint64 position) override;

private:
  std::unique_ptr<ByteSource> source_;
  std::shared_ptr<ConnectionThread> thread_;
  qint64 size_;
};

} // namespace quillon::data

#pragma once

#include <QString>

namespace quillon::test {

// A TCP port on 127.0.0.1 that takes connections and never answers, as a
// server that hangs does: a client connecting waits until it gives up.
class SilentServer {
public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer &) = delete;
  SilentServer &operator=(const SilentServer &) = delete;

  int port() const { return port_; }
  // Waits until a client has connected, and keeps it connected.
  void waitForClient();
  // A db.udl initialization string for libpq aimed at this port.
  QString postgresInitString() const;

private:
  int listener_ = -1;
  int client_ = -1;
  int port_ = 0;
};

} // namespace quillon::test

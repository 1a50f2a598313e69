/*
 * Listens on the loopback address on a port the kernel picks, reads that port back, and on request
 * accepts one client that it then never reads from or writes to. Both sockets are closed by the
 * destructor.
 */
#include "support/SilentServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillon::test {

SilentServer::SilentServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_GE(listener_, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A zero port asks the kernel for any free one; getsockname below reads back the port it chose.
  address.sin_port = 0; // any free port
  EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(listener_, 4), 0);
  socklen_t length = sizeof address;
  EXPECT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length), 0);
  port_ = ntohs(address.sin_port);
}

SilentServer::~SilentServer() {
  if (client_ >= 0)
    ::close(client_);
  if (listener_ >= 0)
    ::close(listener_);
}

void SilentServer::waitForClient() {
  // Accepts only once: a later call finds the client already held and does not block again.
  if (client_ < 0)
    client_ = ::accept(listener_, nullptr, nullptr);
  EXPECT_GE(client_, 0);
}

QString SilentServer::postgresInitString() const {
  // No timeout of the client's own: only a cancel ends the wait.
  return QStringLiteral("Provider=PostgreSQL;Data Source=127.0.0.1:%1;Initial Catalog=silent;"
                        "User ID=nobody;Password=none;Connect Timeout=0")
      .arg(port_);
}

} // namespace quillon::test

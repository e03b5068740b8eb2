#include <sys/epoll.h>
#include <unistd.h>

#include "serial/arrival_edges.h"

namespace kakikomi {

// An edge-triggered epoll set holding the port: it is readable once per
// arrival, until its edges are taken out.
ArrivalEdges::ArrivalEdges(int port_handle) {
  const int fd = epoll_create1(EPOLL_CLOEXEC);
  if (fd < 0) return;
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLET;
  ev.data.fd = port_handle;
  if (epoll_ctl(fd, EPOLL_CTL_ADD, port_handle, &ev) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

ArrivalEdges::~ArrivalEdges() {
  if (fd_ >= 0) ::close(fd_);
}

void ArrivalEdges::Take() const {
  if (fd_ < 0) return;
  epoll_event ev[8];
  while (epoll_wait(fd_, ev, 8, 0) > 0) {
  }
}

}  // namespace kakikomi

// Each arrival of bytes at a port as one readable moment of a descriptor of
// its own, for an event loop that can only watch descriptors for
// "readable": a terminal stays readable while any byte waits, so a wait for
// more bytes on the port itself would spin. Once the edges are taken out,
// the descriptor stays quiet until the next byte comes.
#pragma once

namespace kakikomi {

class ArrivalEdges {
 public:
  // port_handle: a handle PosixPort gave out.
  explicit ArrivalEdges(int port_handle);
  ~ArrivalEdges();
  ArrivalEdges(const ArrivalEdges&) = delete;
  ArrivalEdges& operator=(const ArrivalEdges&) = delete;

  // The descriptor to watch; -1 when the port cannot be watched so. On
  // Windows it is always -1: a port there is no descriptor, and its waits
  // block in the port itself.
  int Descriptor() const { return fd_; }
  // Takes out the edges of the arrivals so far.
  void Take() const;

 private:
  int fd_ = -1;
};

}  // namespace kakikomi

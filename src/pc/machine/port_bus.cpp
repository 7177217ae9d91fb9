/*
 * Maps a port to its handler through a byte table indexing a handler list: Claim fills both, and
 * In and Out look the port up with Find, counting a miss.
 */
#include "pc/machine/port_bus.h"

#include <cassert>
#include <utility>

namespace machine {

void PortBus::Claim(uint16_t port, const char* device, Reader in, Writer out) {
  // A slot is one byte with 0 meaning unclaimed, so the list can hold at most 255 handlers.
  assert(port < kPorts && slot_[port] == 0 && handlers_.size() < 255);
  handlers_.push_back({device, std::move(in), std::move(out)});
  // Taken after the push, so the first claim stores 1 and Find subtracts 1 to reach handlers_[0].
  slot_[port] = static_cast<uint8_t>(handlers_.size());
}

const PortBus::Handler* PortBus::Find(uint16_t port) const {
  if (port >= kPorts || slot_[port] == 0) return nullptr;
  return &handlers_[slot_[port] - 1];
}

const char* PortBus::DeviceAt(uint16_t port) const {
  const Handler* handler = Find(port);
  return handler ? handler->device : nullptr;
}

void PortBus::CountUnclaimed(const PortAccess& access) {
  if (unclaimed_.count++ == 0) unclaimed_.first = access;
}

uint8_t PortBus::In(uint16_t port, int64_t now_ns) {
  const Handler* handler = Find(port);
  if (!handler || !handler->in) {
    CountUnclaimed({now_ns, port, 0xFF, false});
    return 0xFF;
  }
  return handler->in();
}

void PortBus::Out(uint16_t port, uint8_t value, int64_t now_ns) {
  const Handler* handler = Find(port);
  if (!handler || !handler->out) {
    CountUnclaimed({now_ns, port, value, true});
    return;
  }
  handler->out(value);
}

}  // namespace machine

// The I/O port bus: each device of the machine claims its ports at power-on with a handler
// for reads and one for writes. An access goes to the handler of its port; one that no
// device claims (a port of no device, or a direction the device does not decode) reads
// open bus (0xFF), loses a write, and is counted.
//
// The PC decodes 10 address bits for its devices, 0x000-0x3FF; nothing answers above.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace machine {

// A port access as tests and traces see it.
struct PortAccess {
  int64_t time_ns;
  uint16_t port;
  uint8_t value;
  bool is_write;
};

// Accesses no device answered, for the run's one warning.
struct UnclaimedPorts {
  uint64_t count = 0;
  PortAccess first = {};  // valid when count > 0
};

class PortBus {
 public:
  static constexpr int kPorts = 0x400;
  using Reader = std::function<uint8_t()>;
  using Writer = std::function<void(uint8_t)>;

  // `device` claims `port`: reads call `in`, writes call `out` (either may be empty: that
  // direction is not decoded). A port is claimed once.
  void Claim(uint16_t port, const char* device, Reader in, Writer out);
  // The device that claimed `port`, or nullptr.
  const char* DeviceAt(uint16_t port) const;

  // An access at machine time now_ns (which only an unclaimed access keeps).
  uint8_t In(uint16_t port, int64_t now_ns);
  void Out(uint16_t port, uint8_t value, int64_t now_ns);

  const UnclaimedPorts& Unclaimed() const { return unclaimed_; }

 private:
  struct Handler {
    const char* device;
    Reader in;
    Writer out;
  };
  const Handler* Find(uint16_t port) const;
  void CountUnclaimed(const PortAccess& access);

  std::vector<Handler> handlers_;
  std::array<uint8_t, kPorts> slot_{};  // 1 + index into handlers_; 0 for no claim
  UnclaimedPorts unclaimed_;
};

}  // namespace machine

// The link engine's message decoder: what the window sends the engine and the
// engine the window, one packet at a time. Input: one packet.
// Properties: a packet is read whole or refused with a reason; a message that
// was read encodes back to the very same bytes (no field cut, padded or
// changed on the way in).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "engine/messages.h"

using namespace brevant::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> packet(data, size);
  std::string error;
  const auto message = Decode(packet, &error);
  if (!message) {
    if (error.empty())
      std::abort();
    return 0;
  }
  const std::vector<std::uint8_t> again = Encode(*message);
  if (again.size() != size || !std::equal(again.begin(), again.end(), packet.begin()))
    std::abort();
  return 0;
}

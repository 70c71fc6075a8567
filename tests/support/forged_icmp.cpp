#include "tests/support/forged_icmp.h"

namespace quorvel::test_support {

std::vector<std::uint8_t> IcmpReportMessage(const IcmpReportCase& report, std::uint16_t local_port,
                                            std::uint16_t peer_port) {
  std::vector<std::uint8_t> message(8 + 20 + 8, 0);
  message[0] = report.type;
  message[1] = report.code;
  // Fragmentation needed names the next hop's MTU: the largest, so the
  // loopback route keeps its own.
  if (report.type == 3 && report.code == 4) message[6] = message[7] = 0xff;
  // The quoted datagram: IPv4 header without options, then the UDP header.
  std::uint8_t* quoted = message.data() + 8;
  quoted[0] = 0x45;
  quoted[3] = 36;  // total length: 20 + 8 + 8 bytes of payload
  quoted[8] = 64;  // time to live
  quoted[9] = 17;  // UDP
  const std::uint8_t loopback[4] = {127, 0, 0, 1};
  for (int i = 0; i < 4; ++i) quoted[12 + i] = quoted[16 + i] = loopback[i];
  quoted[20] = static_cast<std::uint8_t>(local_port >> 8);
  quoted[21] = static_cast<std::uint8_t>(local_port);
  quoted[22] = static_cast<std::uint8_t>(peer_port >> 8);
  quoted[23] = static_cast<std::uint8_t>(peer_port);
  quoted[25] = 16;  // UDP length
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < message.size(); i += 2) sum += (message[i] << 8) | message[i + 1];
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  message[2] = static_cast<std::uint8_t>(~sum >> 8);
  message[3] = static_cast<std::uint8_t>(~sum);
  return message;
}

}  // namespace quorvel::test_support

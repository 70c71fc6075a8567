// Arbitrary server traffic into a connection that is logged in and has its
// streams negotiated (23 and 22 grouped and ordered, 50 ordered, 24
// sequenced): datagram record splitting, the incoming streams and TCP frame
// extraction. The input is a list of chunks: a kind byte (bit 0 clear: one
// datagram, set: TCP bytes), a 16-bit big-endian length and that many bytes;
// the connection is polled after every chunk. Nothing may escape a Poll, and
// the sanitizers watch every byte the splitting touches.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "net/framing.h"
#include "net/server_connection.h"
#include "tests/support/in_memory_transport.h"
#include "tools/fake_game_server/server_wire.h"

namespace {

using namespace quorvel::client::net;
using quorvel::client::net::testing::InMemoryLink;
namespace wire = quorvel::tools::fake_server;
using Bytes = std::vector<std::uint8_t>;

void SendTcp(InMemoryLink& link, const Bytes& message) {
  const Bytes frame = FrameTcpPayload(message);
  link.to_client_stream.insert(link.to_client_stream.end(), frame.begin(), frame.end());
}

// Connect, link UDP, log in and negotiate the streams.
void Prepare(ServerConnection& connection, InMemoryLink& link, std::uint64_t& now) {
  ServerConnectionSettings settings;
  settings.password = "secret";
  connection.Connect(settings, now);
  connection.Poll(now += 10);
  SendTcp(link, wire::HelloUdpPort(5000));
  SendTcp(link, wire::HelloToken("tok"));
  connection.Poll(now += 10);
  link.to_client_datagrams.push_back(Bytes{77});
  connection.Poll(now += 10);
  SendTcp(link, wire::LoginStatus(8));
  link.to_client_datagrams.push_back(wire::HelloSessionStart());
  connection.Poll(now += 10);
  link.to_client_datagrams.push_back(wire::StreamGroups({{23, 22}}, {{23, 3}, {50, 3}, {24, 1}}));
  connection.Poll(now += 10);
  if (connection.State() != kStateLoadingWorld) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  auto link = std::make_shared<InMemoryLink>();
  ServerConnection connection(testing::InMemoryTransportFactory(link));
  std::uint64_t now = 1000;
  Prepare(connection, *link, now);
  std::size_t p = 0;
  while (p + 3 <= size) {
    const bool tcp = (data[p] & 1) != 0;
    const std::size_t length = (std::size_t{data[p + 1]} << 8) | data[p + 2];
    p += 3;
    const std::size_t take = length < size - p ? length : size - p;
    const Bytes chunk(data + p, data + p + take);
    p += take;
    if (tcp) {
      link->to_client_stream.insert(link->to_client_stream.end(), chunk.begin(), chunk.end());
    } else {
      link->to_client_datagrams.push_back(chunk);
    }
    connection.Poll(now += 10);  // never throws
  }
  return 0;
}

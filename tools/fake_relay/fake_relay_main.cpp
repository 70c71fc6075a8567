// fake_relay [PORT] [SECONDS]: a scripted relay on 127.0.0.1 (default port
// 38010) for trying the compatibility mod against the newer server flavour.
// It binds every HELLO, sends the server's jump tuning, acknowledges every
// sample whose tag checks out and prints one line per client datagram kind
// each second.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/fake_relay/relay_script.h"

int main(int argc, char** argv) {
  const int port = argc > 1 ? std::atoi(argv[1]) : 38010;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  if (port < 1 || port > 65535 || seconds < 1) {
    std::fprintf(stderr, "usage: fake_relay [PORT] [SECONDS]\n");
    return 2;
  }
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("fake_relay: bind");
    return 1;
  }
  quorvel::fake_relay::ScriptedRelay relay;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  auto next_report = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  std::uint8_t buffer[2048];
  while (std::chrono::steady_clock::now() < end) {
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, 100) > 0) {
      sockaddr_in from{};
      socklen_t from_size = sizeof from;
      const ssize_t got = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
      if (got > 0 && from.sin_addr.s_addr == htonl(INADDR_LOOPBACK)) {
        for (const auto& answer : relay.Receive({buffer, static_cast<std::size_t>(got)})) {
          sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), from_size);
        }
      }
    }
    if (std::chrono::steady_clock::now() >= next_report) {
      next_report += std::chrono::seconds(1);
      std::printf("relay: hellos=%d samples=%d keepalives=%d bad_tags=%d unknown=%d\n", relay.hellos, relay.samples,
                  relay.keepalives, relay.bad_tags, relay.unknown);
      std::fflush(stdout);
    }
  }
  close(fd);
  return 0;
}

#pragma once

// A transport whose datagram sends go out on a thread of their own, in the
// order they were handed on, so that a frame never waits on the system's
// sends: under Wine on a busy machine one took about 0.2 ms, and one datagram
// of 700 IGNORE controls asks for 700 of them.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/transport.h"

namespace quorvel::client::net {

class SendThreadTransport final : public Transport {
 public:
  /// Holds every datagram a Poll may hand on (ServerConnection stops
  /// answering while 300 ms' worth of answers still waits) several times.
  static constexpr std::size_t kMaxWaitingDatagrams = 8192;

  explicit SendThreadTransport(std::unique_ptr<Transport> inner, std::size_t capacity = kMaxWaitingDatagrams);
  ~SendThreadTransport() override;
  SendThreadTransport(const SendThreadTransport&) = delete;
  SendThreadTransport& operator=(const SendThreadTransport&) = delete;

  void Open(const ServerConnectionSettings& settings) override;
  /// Lets a send under way end, drops what still waits (counted) and joins
  /// the thread before the sockets close.
  void Close() noexcept override;
  bool PollConnected() override { return inner_->PollConnected(); }
  void ConnectDatagram(std::uint16_t udp_port) override { inner_->ConnectDatagram(udp_port); }
  bool ReceiveStream(std::vector<std::uint8_t>& out) override { return inner_->ReceiveStream(out); }
  /// Also where a failure of the thread's sends surfaces.
  bool ReceiveDatagram(std::vector<std::uint8_t>& out) override;
  std::size_t SendStream(const std::uint8_t* data, std::size_t size) override { return inner_->SendStream(data, size); }
  /// Queues it; false when the queue is full (the datagram is then lost, and
  /// counted). Throws what a send of the thread threw, once it has.
  bool SendDatagram(const std::vector<std::uint8_t>& datagram) override;
  std::uint64_t DatagramLimit() const override { return inner_->DatagramLimit(); }
  IcmpReportCounts IcmpReports() const override { return inner_->IcmpReports(); }
  DatagramSendCounts SendCounts() const override;
  std::size_t DatagramsWaiting() const override;
  std::string ServerAddress() const override { return inner_->ServerAddress(); }
  /// Called on the closing thread once the send thread has been told to
  /// stop and before it is joined: a send the system holds can be let go
  /// there knowing that what still waits is dropped.
  void SetStopHook(std::function<void()> hook);

 private:
  void Run();
  void Stop() noexcept;
  void ThrowIfFailed();

  std::unique_ptr<Transport> inner_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  // A ring of `capacity` slots whose buffers are reused.
  std::vector<std::vector<std::uint8_t>> ring_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  bool stopping_ = false;
  bool sender_waiting_ = false;
  std::string failure_;  // what a send threw; later sends are refused with it
  DatagramSendCounts counts_;
  std::function<void()> stop_hook_;
  std::thread thread_;
};

/// Each transport of `factory` wrapped in a SendThreadTransport.
TransportFactory WithSendThread(TransportFactory factory,
                                std::size_t capacity = SendThreadTransport::kMaxWaitingDatagrams);

}  // namespace quorvel::client::net

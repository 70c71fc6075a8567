/*
 * Queues datagrams in a ring that a worker thread empties through the inner transport.
 * SendDatagram copies into a slot and starts the thread on first use; Run takes slots out in order
 * and sends them unlocked. The mutex guards the ring, flags, counts and failure text. Open and
 * Close both stop the thread before touching the sockets.
 */
#include "net/send_thread_transport.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace quorvel::client::net {

// At least one slot, since positions are taken modulo the ring's size.
SendThreadTransport::SendThreadTransport(std::unique_ptr<Transport> inner, std::size_t capacity)
    : inner_(std::move(inner)), ring_(std::max<std::size_t>(capacity, 1)) {}

SendThreadTransport::~SendThreadTransport() { Close(); }

void SendThreadTransport::Open(const ServerConnectionSettings& settings) {
  // The inner Open closes and replaces the sockets the thread sends on.
  Stop();
  {
    // Cleared after the join, when the old thread can no longer store a failure.
    const std::lock_guard lock(mutex_);
    failure_.clear();
  }
  inner_->Open(settings);
}

void SendThreadTransport::Close() noexcept {
  Stop();
  inner_->Close();
}

void SendThreadTransport::Stop() noexcept {
  std::unique_lock lock(mutex_);
  if (thread_.joinable()) {
    stopping_ = true;
    wake_.notify_all();
    const std::function<void()> hook = stop_hook_;
    // Run needs the mutex to see stopping_ and return, so joining with it held would deadlock; the
    // hook was copied so that it can run unlocked too.
    lock.unlock();
    if (hook) hook();
    thread_.join();
    lock.lock();
    // Lets the next SendDatagram start a fresh thread that does not quit at once.
    stopping_ = false;
  }
  counts_.closed_unsent += count_;
  count_ = 0;
  head_ = 0;
}

void SendThreadTransport::ThrowIfFailed() {
  const std::lock_guard lock(mutex_);
  if (!failure_.empty()) throw std::runtime_error(failure_);
}

bool SendThreadTransport::ReceiveDatagram(std::vector<std::uint8_t>& out) {
  ThrowIfFailed();
  return inner_->ReceiveDatagram(out);
}

bool SendThreadTransport::SendDatagram(const std::vector<std::uint8_t>& datagram) {
  std::unique_lock lock(mutex_);
  if (!failure_.empty()) throw std::runtime_error(failure_);
  if (count_ == ring_.size()) {
    ++counts_.queue_full;
    return false;
  }
  // With 4 slots, head_ 3 and count_ 2, this is slot 5 % 4 = 1.
  ring_[(head_ + count_) % ring_.size()].assign(datagram.begin(), datagram.end());
  ++count_;
  counts_.most_waiting = std::max<std::uint64_t>(counts_.most_waiting, count_);
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { Run(); });
  } else if (sender_waiting_) {
    // Only a thread that sleeps needs the system call of a wake.
    sender_waiting_ = false;
    lock.unlock();
    wake_.notify_one();
  }
  return true;
}

void SendThreadTransport::Run() {
  std::vector<std::uint8_t> datagram;
  std::unique_lock lock(mutex_);
  for (;;) {
    while (count_ == 0 && !stopping_) {
      sender_waiting_ = true;
      wake_.wait(lock);
    }
    sender_waiting_ = false;
    if (stopping_) return;
    // The slot takes back the buffer of the last send, so no send allocates.
    datagram.swap(ring_[head_]);
    head_ = (head_ + 1) % ring_.size();
    // The datagram in flight no longer counts as waiting.
    --count_;
    lock.unlock();
    bool taken = false;
    std::string failure;
    // An exception leaving the thread function would end the program, so its text is kept instead.
    try {
      taken = inner_->SendDatagram(datagram);
    } catch (const std::exception& error) {
      failure = error.what();
    }
    lock.lock();
    if (!failure.empty()) {
      // The frame's next send or read throws it; what waits goes nowhere.
      failure_ = std::move(failure);
      // The extra one is the datagram whose send threw.
      counts_.closed_unsent += count_ + 1;
      count_ = 0;
      head_ = 0;
    } else if (taken) {
      ++counts_.sent;
    } else {
      ++counts_.refused;
    }
  }
}

void SendThreadTransport::SetStopHook(std::function<void()> hook) {
  const std::lock_guard lock(mutex_);
  stop_hook_ = std::move(hook);
}

DatagramSendCounts SendThreadTransport::SendCounts() const {
  const std::lock_guard lock(mutex_);
  return counts_;
}

std::size_t SendThreadTransport::DatagramsWaiting() const {
  const std::lock_guard lock(mutex_);
  return count_;
}

TransportFactory WithSendThread(TransportFactory factory, std::size_t capacity) {
  return [factory = std::move(factory), capacity]() -> std::unique_ptr<Transport> {
    return std::make_unique<SendThreadTransport>(factory(), capacity);
  };
}

}  // namespace quorvel::client::net

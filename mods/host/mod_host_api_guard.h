#pragma once

// The checks every host function shares, and the session gate of the
// session-bound ones. A body may throw; the guard turns that into a status,
// so nothing is ever thrown back into a mod.

#include <cstdint>
#include <stdexcept>
#include <thread>

#include "mods/host/mod_host_impl.h"

namespace quorvel::client::host_api {

inline ModRecord* Caller(void* context) { return static_cast<ModRecord*>(context); }

inline bool OnOwnerThread(const ModRecord& record) { return std::this_thread::get_id() == record.host->owner_thread; }

template <typename Body>
std::int32_t Guarded(void* context, Body&& body) {
  ModRecord* record = Caller(context);
  if (record == nullptr) return kModApiInvalidArgument;
  if (!OnOwnerThread(*record) || record->failed) return kModApiNotPermitted;
  try {
    return body(*record);
  } catch (const std::invalid_argument&) {
    return kModApiInvalidArgument;
  } catch (const std::exception& error) {
    record->host->Log(record->id, kModLogError, error.what());
    return kModApiFailure;
  } catch (...) {
    return kModApiFailure;
  }
}

/// Only the session mod, in the current session and generation, while the
/// connection is live and the host is not shutting down.
bool SessionGateOpen(const ModRecord& record, std::uint64_t generation);

template <typename Body>
std::int32_t SessionGuarded(void* context, std::uint64_t generation, std::int32_t refused, Body&& body) {
  return Guarded(context, [&](ModRecord& record) -> std::int32_t {
    if (!SessionGateOpen(record, generation)) return refused;
    return body(record);
  });
}

/// A host function that refuses a record whose size field is not exactly `size`.
template <typename Record>
bool WrongSize(const Record* record) {
  return record == nullptr || record->size != sizeof(Record);
}

}  // namespace quorvel::client::host_api

namespace quorvel::client::host_api {

// The session provider's functions (mod_host_session_api.cpp).
std::int32_t ReadLinkToken(void* context, std::uint64_t generation, char* buffer, std::uint32_t capacity);
std::int32_t SendPacket(void* context, std::uint64_t generation, std::uint32_t route, const std::uint8_t* data,
                        std::uint32_t size);
std::int32_t DeliverPacket(void* context, std::uint64_t generation, std::uint32_t route, const std::uint8_t* data,
                           std::uint32_t size);
std::int32_t GetMovementProfile(void* context, ModMovementProfile* out);
std::int32_t SetMovementProfile(void* context, std::uint64_t generation, const ModMovementProfile* profile);
std::int32_t CommitReadiness(void* context, std::uint64_t generation, std::uint32_t ready, std::int32_t want_updates);
std::int32_t SetOwnerPolicy(void* context, const ModOwnerPolicy* policy);
std::int32_t OpenUdpSocket(void* context, std::uint64_t generation, std::uint32_t port);
std::int32_t SendDatagram(void* context, std::uint64_t generation, const std::uint8_t* data, std::uint32_t size);
std::int32_t ReceiveDatagram(void* context, std::uint64_t generation, std::uint8_t* buffer, std::uint32_t capacity,
                             std::uint32_t* received);

// Drawing into the overlay (mod_host_draw_api.cpp).
std::int32_t DrawText(void* context, std::int32_t x, std::int32_t y, std::int32_t font, std::uint32_t colour,
                      const char* text);
std::int32_t FillRect(void* context, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                      std::uint32_t colour);
std::int32_t DrawImage(void* context, const char* name, std::int32_t x, std::int32_t y);

}  // namespace quorvel::client::host_api

#pragma once

#include <cstdint>
#include <string>

#include "frontend/front_end.h"
#include "frontend/server_address.h"

namespace quorvel::client::frontend {

/// What the frame does for each front-end request: it owns the session, the
/// connection settings, the sound and the screen mode; the front end owns none.
class FrontEndRequestSink {
 public:
  virtual ~FrontEndRequestSink() = default;

  virtual void PlaySound(const char* name, float volume) = 0;
  /// Connect with interactive login to the parsed address.
  virtual void Connect(const ServerAddress& address) = 0;
  virtual void SubmitHandle(const std::string& handle) = 0;
  /// The password is the callee's to use and wipe; the caller wipes its own copy.
  virtual void SubmitPassword(std::string& password) = 0;
  virtual void BackToHandle() = 0;
  virtual void Disconnect() = 0;
  virtual void Quit() = 0;
  virtual void ChooseTeam(std::int32_t team) = 0;
  virtual void RequestEntry(std::int32_t entry_point, std::int32_t vehicle) = 0;
  virtual void SendChat(const std::string& text) = 0;
  virtual void ReturnToGame() = 0;
  virtual void TargetUnit(std::int32_t unit) = 0;
  virtual void RequestStatistics(const std::string& player, bool current_game) = 0;
};

/// Plays the action's sound and carries it out through the sink. A std::exception
/// from the sink becomes the front end's message with the error click; the frame
/// goes on, and the result is false. The address of a Connect is parsed again
/// with `default_port`.
bool RouteFrontEndAction(FrontEnd& front_end, FrontEndAction action, FrontEndRequestSink& sink,
                         std::uint32_t default_port);

}  // namespace quorvel::client::frontend

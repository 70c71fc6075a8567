/*
 * Carries a FrontEndAction out through the sink: the sound first, then the one call that matches
 * its kind. A std::exception on the way becomes a message on the front end instead of reaching the
 * frame, and the action's text is wiped afterwards because it may hold a password.
 */
#include "frontend/front_end_route.h"

#include <exception>

#include "net/protocol/secure_wipe.h"

namespace quorvel::client::frontend {
namespace {

// Lets exceptions through to RouteFrontEndAction, including those from parsing the address. Kinds
// without a case, such as kActionNone, do nothing.
void CarryOut(FrontEndAction& action, FrontEndRequestSink& sink, std::uint32_t default_port) {
  switch (action.kind) {
    case kActionConnect:
      sink.Connect(ParseServerAddress(action.text, default_port));
      break;
    case kActionSubmitHandle:
      sink.SubmitHandle(action.text);
      break;
    case kActionSubmitPassword:
      // Passes the action's own string by mutable reference, so the sink can wipe it in place
      // without another copy.
      sink.SubmitPassword(action.text);
      break;
    case kActionBackToHandle:
      sink.BackToHandle();
      break;
    case kActionDisconnect:
      sink.Disconnect();
      break;
    case kActionQuit:
      sink.Quit();
      break;
    case kActionChooseTeam:
      sink.ChooseTeam(action.value);
      break;
    case kActionRequestEntry:
      sink.RequestEntry(action.value, action.second_value);
      break;
    case kActionSendChat:
      sink.SendChat(action.text);
      break;
    case kActionReturnToGame:
      sink.ReturnToGame();
      break;
    case kActionTargetUnit:
      sink.TargetUnit(action.value);
      break;
    case kActionRequestStatistics:
      sink.RequestStatistics(action.text, action.value != 0);
      break;
    default:
      break;
  }
}

}  // namespace

bool RouteFrontEndAction(FrontEnd& front_end, FrontEndAction action, FrontEndRequestSink& sink,
                         std::uint32_t default_port) {
  // Played before the request runs, so a failing click is heard as CLICK_MINOR and then CLICK_ERR.
  if (action.sound == kSoundKeyPress) sink.PlaySound("KEY_PRESS", 1.0f);
  if (action.sound == kSoundClick) sink.PlaySound("CLICK_MINOR", 0.7f);
  bool carried_out = true;
  try {
    CarryOut(action, sink, default_port);
  } catch (const std::exception& error) {
    carried_out = false;
    front_end.SetMessage(error.what());
    // The sound index names the error click "CLICK_ERR".
    sink.PlaySound("CLICK_ERR", 1.0f);
  }
  // The action's destructor wipes a password that the sink left in place.
  server::protocol::WipeString(action.text);
  // Reached on success and after a caught exception alike, so neither path keeps the text.
  return carried_out;
}

}  // namespace quorvel::client::frontend

// The frame's side of an action: sounds, the request carried out, errors shown.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "frontend/front_end_route.h"
#include "tests/frontend/front_end_fixture.h"

namespace quorvel::client::frontend {
namespace {

using testing::FrontEndTest;

// Records every call as one line; `fail` makes the next request throw.
class RecordingSink : public FrontEndRequestSink {
 public:
  // Sounds and requests share one list, so comparing it checks their order as well as their
  // content.
  std::vector<std::string> calls;
  const char* fail = nullptr;

  // Appends directly and not through Note, so sounds are still recorded while `fail` is set. The
  // error click could not be observed otherwise. to_string writes 0.7 as "0.700000", of which the
  // first three characters are kept.
  void PlaySound(const char* name, float volume) override {
    calls.push_back(std::string("sound ") + name + " " + std::to_string(volume).substr(0, 3));
  }
  void Connect(const ServerAddress& a) override { Note("connect " + a.host + " " + std::to_string(a.port)); }
  void SubmitHandle(const std::string& handle) override { Note("handle " + handle); }
  // Notes only the length, which shows that the text arrived whole without copying the password
  // into the list or into a failure message.
  void SubmitPassword(std::string& password) override { Note("password of " + std::to_string(password.size())); }
  void BackToHandle() override { Note("back"); }
  void Disconnect() override { Note("disconnect"); }
  void Quit() override { Note("quit"); }
  void ChooseTeam(std::int32_t team) override { Note("team " + std::to_string(team)); }
  void RequestEntry(std::int32_t point, std::int32_t vehicle) override {
    Note("entry " + std::to_string(point) + " " + std::to_string(vehicle));
  }
  void SendChat(const std::string& text) override { Note("chat " + text); }
  void ReturnToGame() override { Note("game"); }
  void TargetUnit(std::int32_t unit) override { Note("target " + std::to_string(unit)); }
  void RequestStatistics(const std::string& player, bool current) override {
    Note("stats " + player + (current ? " current" : " all"));
  }

 private:
  // Throws before it appends, so a failed request leaves no line of its own.
  void Note(std::string call) {
    if (fail != nullptr) throw std::runtime_error(fail);
    calls.push_back(std::move(call));
  }
};

// What the numbers mean depends on the kind: value is a team, an entry point, a unit or, for
// statistics, 1 for the current figures. second_value carries the vehicle of an entry request.
FrontEndAction Make(std::uint32_t kind, std::uint32_t sound, std::string text = {}, std::int32_t value = 0,
                    std::int32_t second = 0) {
  FrontEndAction action(kind, sound);
  action.text = std::move(text);
  action.value = value;
  action.second_value = second;
  return action;
}

// The sound must come before the request, and kSoundNone must add no line at all. An action of
// kind kActionNone still plays its sound and counts as a success.
TEST_F(FrontEndTest, EachActionKindReachesItsRequestAfterItsSound) {
  struct Case {
    FrontEndAction action;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {Make(kActionNone, kSoundKeyPress), {"sound KEY_PRESS 1.0"}},
      {Make(kActionConnect, kSoundClick, " 10.1.2.3 "), {"sound CLICK_MINOR 0.7", "connect 10.1.2.3 2700"}},
      {Make(kActionConnect, kSoundClick, "h:2627"), {"sound CLICK_MINOR 0.7", "connect h 2627"}},
      {Make(kActionSubmitHandle, kSoundClick, "pilot"), {"sound CLICK_MINOR 0.7", "handle pilot"}},
      {Make(kActionSubmitPassword, kSoundClick, "hunter2"), {"sound CLICK_MINOR 0.7", "password of 7"}},
      {Make(kActionBackToHandle, kSoundNone), {"back"}},
      {Make(kActionDisconnect, kSoundNone), {"disconnect"}},
      {Make(kActionQuit, kSoundNone), {"quit"}},
      {Make(kActionChooseTeam, kSoundClick, "", 2), {"sound CLICK_MINOR 0.7", "team 2"}},
      {Make(kActionRequestEntry, kSoundClick, "", 40, 1), {"sound CLICK_MINOR 0.7", "entry 40 1"}},
      {Make(kActionSendChat, kSoundNone, "gg"), {"chat gg"}},
      {Make(kActionReturnToGame, kSoundNone), {"game"}},
      {Make(kActionTargetUnit, kSoundNone, "", 77), {"target 77"}},
      {Make(kActionRequestStatistics, kSoundClick, "Ace", 1), {"sound CLICK_MINOR 0.7", "stats Ace current"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action.kind);
    RecordingSink sink;
    EXPECT_TRUE(RouteFrontEndAction(front_end_, c.action, sink, 2700));
    EXPECT_EQ(sink.calls, c.calls);
  }
}

TEST_F(FrontEndTest, AFailedRequestIsShownWithTheErrorClick) {
  RecordingSink sink;
  sink.fail = "The server is not waiting for a handle";
  // Leaves the handle page for one whose messages go to the status line, where the error text is
  // looked for below.
  front_end_.OnConnectionPhase(net::kStateLoggingIn, "", 0);
  EXPECT_FALSE(RouteFrontEndAction(front_end_, Make(kActionSubmitHandle, kSoundClick, "pilot"), sink, 2627));
  // The ordinary click is played before the request is tried, so a failure is heard as two sounds.
  // The thrown text is shown word for word and the route returns false.
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"sound CLICK_MINOR 0.7", "sound CLICK_ERR 1.0"}));
  EXPECT_EQ(front_end_.StatusLine(), "The server is not waiting for a handle");

  // The frame parses with its own port: a typed address that fails there is shown too.
  RecordingSink parse;
  // `fail` is not set on this sink, so the failure can only come from parsing: "h" has no port and
  // the default of 0 is out of range. No connect line appears, as the sink is never asked.
  EXPECT_FALSE(RouteFrontEndAction(front_end_, Make(kActionConnect, kSoundClick, "h"), parse, 0));
  EXPECT_EQ(parse.calls, (std::vector<std::string>{"sound CLICK_MINOR 0.7", "sound CLICK_ERR 1.0"}));
  EXPECT_EQ(front_end_.StatusLine(), "Use a server address and a port from 1 to 65535");
}

}  // namespace
}  // namespace quorvel::client::frontend

// The export the host calls, and the callbacks it fills in. Every guarded
// callback turns an escaping exception into one failure report; nothing is
// thrown back into the client.

#include "mods/q3_server_compat/compat_entry.h"

#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>

#include "mods/host/sdk_build.h"

namespace quorvel::q3compat {
namespace {

// The state is freed at shutdown, or at library unload when the host never
// shut the mod down.
std::unique_ptr<CompatModState>& GlobalState() {
  // A function-local static is built on first use, so no other static initializer can meet it
  // unconstructed.
  static std::unique_ptr<CompatModState> state;
  return state;
}

// Runs body on the current state and returns true only if it finished without throwing. With no
// state, before initialization or after shutdown, body is not run and the result is false, with no
// report.
template <typename Body>
bool GuardCompatCall(Body&& body) {
  CompatModState* state = GlobalState().get();
  try {
    if (state == nullptr) return false;
    body(*state);
    return true;
  } catch (const std::exception& error) {
    // The state is looked up again instead of using the earlier pointer, which would dangle if
    // body had led to a shutdown.
    if (GlobalState()) GlobalState()->ReportFailure(error.what());
  } catch (...) {
    if (GlobalState()) GlobalState()->ReportFailure("Unexpected Q3 compatibility error");
  }
  return false;
}

// Builds the new state completely before it replaces an old one, so a throwing constructor leaves
// the old one in place. Configure then runs under the guard, so its failure is reported through
// the new state and returned as kModApiFailure.
int32_t CompatInitialize(void*, const HostApi* api) {
  try {
    auto fresh = std::make_unique<CompatModState>();
    GlobalState() = std::move(fresh);
  } catch (...) {
    return kModApiFailure;
  }
  return GuardCompatCall([&](CompatModState& state) { state.Configure(api); }) ? 0 : kModApiFailure;
}

void CompatShutdown(void*) {
  // Moving the pointer out first leaves the global empty while the destructor runs, so a callback
  // arriving then finds no state. A second shutdown does nothing.
  std::unique_ptr<CompatModState> state = std::move(GlobalState());
  state.reset();
}

void CompatSessionEvent(void*, uint32_t event, const ModSessionSnapshot* snapshot) {
  if (snapshot == nullptr) return;
  GuardCompatCall([&](CompatModState& state) { state.OnSessionEvent(event, *snapshot); });
}

// The packet counts as consumed once NormalizeIncoming returns normally; an exception or a missing
// state rejects it. Null data is not filtered here but passed on with its size.
int32_t CompatIncomingPacket(void*, uint32_t route, const uint8_t* data, uint32_t size) {
  return GuardCompatCall([&](CompatModState& state) { state.NormalizeIncoming(route, data, size); }) ? kModHookConsumed
                                                                                                     : kModHookReject;
}

void CompatTick(void*, const ModSessionSnapshot* snapshot) {
  if (snapshot == nullptr) return;
  GuardCompatCall([&](CompatModState& state) { state.RunRelay(*snapshot); });
}

// The actions array belongs to the host and is passed on for ApplyInputPolicy to work on. If that
// throws midway, changes already made to the array remain.
void CompatInputActions(void*, const ModSessionSnapshot* snapshot, float* actions) {
  if (snapshot == nullptr || actions == nullptr) return;
  GuardCompatCall([&](CompatModState& state) { state.ApplyInputPolicy(*snapshot, actions); });
}

// A null update is rejected just like one whose handling throws; only a completed OnOwnerUpdate is
// consumed.
int32_t CompatOwnerUpdate(void*, const ModOwnerUpdate* update) {
  if (update == nullptr) return kModHookReject;
  return GuardCompatCall([&](CompatModState& state) { state.OnOwnerUpdate(*update); }) ? kModHookConsumed
                                                                                       : kModHookReject;
}

void CompatPostTick(void*, const ModSessionSnapshot* snapshot) {
  if (snapshot == nullptr) return;
  GuardCompatCall([&](CompatModState& state) { state.OnPostTick(*snapshot); });
}

// Watches focus changes only and returns 0 for every event. Jump state is reset on a focus-lost
// event, and also on a focus-gained event whose down is 0.
int32_t CompatInputEvent(void*, const ModInputEvent* event) {
  CompatModState* state = GlobalState().get();
  if (state != nullptr && event != nullptr &&
      (event->kind == kModInputFocusLost || (event->kind == kModInputFocusGained && event->down == 0))) {
    state->jump_state.Reset();
  }
  return 0;
}

// Shared by both entity filters; index tells FilterEntity which one asks, 0 for targetable and 1
// for visible. A null entity, a missing state or an exception answers 1, so a failing mod filters
// nothing out.
int32_t Filter(const ModEntity* entity, int index) {
  if (entity == nullptr) return 1;
  bool answer = true;
  // The guard's result says only whether the call ran; the verdict itself comes back through
  // answer.
  if (!GuardCompatCall([&](CompatModState& state) { answer = state.FilterEntity(*entity, index); })) return 1;
  return answer ? 1 : 0;
}

int32_t CompatFilterTargetable(void*, const ModEntity* entity) { return Filter(entity, 0); }
int32_t CompatFilterVisible(void*, const ModEntity* entity) { return Filter(entity, 1); }

// The newer server picks targets itself: the client's RETARGET never reaches it.
int32_t CompatOutgoingRequest(void*, const uint8_t* data, uint32_t size) {
  // The size is tested first, so data[0] is never read from an empty request. Requests with
  // another first byte pass through untouched.
  if (size == 0 || data == nullptr || data[0] != 38) return kModHookPass;
  // Of the requests starting with 38, one of exactly 6 bytes is swallowed and any other length is
  // rejected.
  return size == 6 ? kModHookConsumed : kModHookReject;
}

}  // namespace

// Borrowed pointer, null outside the mod's lifetime; shutdown or another initialize invalidates
// it, so it should not be kept.
CompatModState* CompatState() { return GlobalState().get(); }

}  // namespace quorvel::q3compat

extern "C" QUORVEL_MOD_EXPORT int32_t QuorvelModQuery(int32_t api_version, ModDescriptor* descriptor) {
  using namespace quorvel::q3compat;
  // The caller must set descriptor->size beforehand. On a version or size mismatch the function
  // returns 1 and leaves the descriptor unwritten, so tables of different layouts are never mixed.
  if (api_version != QUORVEL_MOD_API_VERSION || descriptor == nullptr || descriptor->size != sizeof(ModDescriptor)) {
    return 1;
  }
  std::memset(descriptor, 0, offsetof(ModDescriptor, on_outgoing_request));
  // The memset has just cleared this field, so it is written again.
  descriptor->size = sizeof(ModDescriptor);
  descriptor->api_version = static_cast<uint32_t>(api_version);
  descriptor->id = kCompatModId;
  descriptor->version = kCompatModVersion;
  descriptor->build = QUORVEL_SDK_BUILD;
  descriptor->flags = kModFlagSessionProvider;
  // The callbacks ignore their first argument and find the state through GlobalState, so there is
  // nothing to pass.
  descriptor->user_data = nullptr;
  descriptor->initialize = CompatInitialize;
  descriptor->shutdown = CompatShutdown;
  descriptor->on_session_event = CompatSessionEvent;
  descriptor->on_incoming_packet = CompatIncomingPacket;
  descriptor->on_tick = CompatTick;
  descriptor->on_input_actions = CompatInputActions;
  descriptor->on_owner_update = CompatOwnerUpdate;
  descriptor->on_post_tick = CompatPostTick;
  descriptor->on_input_event = CompatInputEvent;
  descriptor->on_draw = nullptr;
  descriptor->filter_targetable = CompatFilterTargetable;
  descriptor->filter_visible = CompatFilterVisible;
  descriptor->on_outgoing_request = CompatOutgoingRequest;
  return 0;
}

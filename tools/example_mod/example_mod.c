/* An example mod: greets the player in the mod log and notes session events.
 * Enable it in client-mods.ini:
 *   [mods]
 *   example=true
 *   [mod.example]
 *   greeting=hello
 * Callbacks must never let an exception or a longjmp escape, and every string
 * the descriptor points to must outlive QuorvelModQuery (static texts do). */
#include <stdio.h>

#include "mods/host/mod_api.h"
#include "mods/host/sdk_build.h"

typedef struct ExampleState {
  const HostApi* api;
  unsigned events;
} ExampleState;

static ExampleState example_state;

static int32_t ExampleInitialize(void* user_data, const HostApi* api) {
  ExampleState* state = (ExampleState*)user_data;
  char greeting[128];
  if (api->size != sizeof(HostApi)) return 1;
  state->api = api;
  if (api->read_setting(api->context, "greeting", "hello from the example mod", greeting,
                        sizeof greeting) != kModApiDone) {
    api->log(api->context, kModLogWarning, "greeting too long");
    return 0;
  }
  api->log(api->context, kModLogInfo, greeting);
  return 0;
}

static void ExampleShutdown(void* user_data) {
  ExampleState* state = (ExampleState*)user_data;
  char line[64];
  snprintf(line, sizeof line, "saw %u session events", state->events);
  state->api->log(state->api->context, kModLogInfo, line);
}

static void ExampleSessionEvent(void* user_data, uint32_t event,
                                const ModSessionSnapshot* snapshot) {
  ExampleState* state = (ExampleState*)user_data;
  (void)event;
  (void)snapshot;
  ++state->events;
}

QUORVEL_MOD_EXPORT int32_t QuorvelModQuery(int32_t api_version, ModDescriptor* descriptor);

QUORVEL_MOD_EXPORT int32_t QuorvelModQuery(int32_t api_version, ModDescriptor* descriptor) {
  if (api_version != QUORVEL_MOD_API_VERSION || descriptor->size != sizeof(ModDescriptor)) {
    return 1;
  }
  descriptor->api_version = QUORVEL_MOD_API_VERSION;
  descriptor->id = "example";
  descriptor->version = "1.0";
  descriptor->build = QUORVEL_SDK_BUILD;
  descriptor->flags = 0;
  descriptor->user_data = &example_state;
  descriptor->initialize = ExampleInitialize;
  descriptor->shutdown = ExampleShutdown;
  descriptor->on_session_event = ExampleSessionEvent;
  return 0;
}

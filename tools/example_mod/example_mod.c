/* An example mod: greets the player in the mod log and notes session events.
 * Enable it in client-mods.ini:
 *   [mods]
 *   example=true
 *   [mod.example]
 *   greeting=hello
 * Callbacks must never let an exception or a longjmp escape, and every string
 * the descriptor points to must outlive QuorvelModQuery (static texts do). */
#include <stddef.h>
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
  int32_t read;
  /* Kept before anything can fail: the host calls shutdown after a failed
   * initialise too, and shutdown must be able to tell what it has. */
  state->api = api;
  state->events = 0;
  if (api == NULL || api->size != sizeof(HostApi)) return 1;
  read = api->read_setting(api->context, "greeting", "hello from the example mod", greeting, sizeof greeting);
  if (read != kModApiDone) {
    /* A setting that cannot be used is worth refusing to start over. */
    api->log(api->context, kModLogError,
             read == kModApiBufferTooSmall ? "greeting is longer than 127 bytes" : "greeting cannot be read");
    return 1;
  }
  api->log(api->context, kModLogInfo, greeting);
  return 0;
}

static void ExampleShutdown(void* user_data) {
  ExampleState* state = (ExampleState*)user_data;
  char line[64];
  /* A table this mod does not know is never called through. */
  if (state->api == NULL || state->api->size != sizeof(HostApi)) return;
  snprintf(line, sizeof line, "saw %u session events", state->events);
  state->api->log(state->api->context, kModLogInfo, line);
  state->api = NULL;
}

static void ExampleSessionEvent(void* user_data, uint32_t event, const ModSessionSnapshot* snapshot) {
  ExampleState* state = (ExampleState*)user_data;
  (void)event;
  (void)snapshot;
  ++state->events;
}

QUORVEL_MOD_EXPORT int32_t QuorvelModQuery(int32_t api_version, ModDescriptor* descriptor);

QUORVEL_MOD_EXPORT int32_t QuorvelModQuery(int32_t api_version, ModDescriptor* descriptor) {
  if (api_version != QUORVEL_MOD_API_VERSION || descriptor == NULL || descriptor->size != sizeof(ModDescriptor)) {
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

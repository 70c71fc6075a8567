/* The binary contract between the client and a native mod library, interface
 * version 2. Plain C so a mod can be written in C or C++; every record has
 * natural alignment and its layout is pinned by the checks at the end. A mod
 * exports QuorvelModQuery and talks to the host only through HostApi.
 * Nothing else crosses: no exception, no heap ownership, no class. */
#ifndef QUORVEL_MODS_HOST_MOD_API_H
#define QUORVEL_MODS_HOST_MOD_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The records below belong to this number. Changing a field's type, place or meaning breaks
   libraries already built against it, so such a change needs a new number. */
#define QUORVEL_MOD_API_VERSION 2
#define QUORVEL_MOD_ID_LIMIT 64
#define QUORVEL_MOD_VERSION_LIMIT 64
#define QUORVEL_MOD_BUILD_LIMIT 256
/* Sizes ModVehicleState::actions: 22 floats are 88 bytes, from offset 180 to 268. Another count
   moves the field after it and fails the layout checks. */
#define QUORVEL_MOD_ACTION_COUNT 22

/* What every host function but log answers. */
enum ModApiStatus {
  /* Zero is the only success, so callers compare with kModApiDone rather than testing for a true
     value. The functions return int32_t because C leaves the width of an enum to the compiler. */
  kModApiDone = 0,
  kModApiInvalidArgument = 1,
  kModApiNotAvailable = 2,
  kModApiNotPermitted = 3,
  kModApiFailure = 4,
  kModApiBufferTooSmall = 5
};

/* Hook result of on_incoming_packet, on_owner_update and on_outgoing_request;
 * 2 and above rejects (the host fails the connection). */
enum ModHookResult { kModHookPass = 0, kModHookConsumed = 1, kModHookReject = 2 };

/* The values reach on_session_event as a plain uint32_t. They start at 1, so a zeroed variable
   names no event. */
enum ModSessionEvent {
  kModSessionBegins = 1,
  kModSessionEnds = 2,
  kModWorldDropped = 3,
  kModWorldLoaded = 4,
  kModVehicleSpawned = 5,
  kModVehicleLost = 6
};

/* One numbering serves on_incoming_packet, send_packet and deliver_packet, which all take the
   route as a uint32_t. Zero names no route. */
enum ModPacketRoute {
  kModRouteTcpMessage = 1,
  kModRouteDatagram = 2,
  kModRouteOrderedRequest = 3,
  kModRouteDatagramMessage = 4
};

/* ModDescriptor::flags */
enum { kModFlagSessionProvider = 1 };

/* ModOwnerPolicy::mask bits */
enum {
  /* Each value is a single bit, so choices combine with OR: position, velocity and fuel together
     are 1 + 2 + 16 = 19. The mask is needed because a zero in a field, such as no velocity, is
     itself a meaningful value. */
  kModPolicyPosition = 1 << 0,
  kModPolicyVelocity = 1 << 1,
  kModPolicyOrientation = 1 << 2,
  kModPolicySpin = 1 << 3,
  kModPolicyFuel = 1 << 4,
  kModPolicyHealth = 1 << 5,
  kModPolicySleep = 1 << 6,
  kModPolicyDocking = 1 << 7,
  kModPolicyVelocityChange = 1 << 8,
  kModPolicyForcedPose = 1 << 9
};

/* ModInputEvent::kind (4, a typed character, is never delivered) */
enum {
  kModInputButton = 0,
  kModInputMotion = 1,
  kModInputFocusLost = 2,
  kModInputPointer = 3,
  kModInputFocusGained = 5
};

/* Mod log levels */
enum { kModLogInfo = 0, kModLogWarning = 1, kModLogError = 2 };

/* The text fields are arrays inside the record, not pointers, so a copy of the struct stays
   complete on its own and nobody has to free anything. The offsets follow from their sizes: 52 +
   256 = 308, + 64 = 372, + 128 = 500. */
typedef struct ModSessionSnapshot {
  uint32_t size; /* 504 */
  uint32_t connection_state;
  /* Many HostApi calls take a generation as their first argument after the context; this is the
     field of the same name to read it from. It is 64 bits wide, so keep it in a uint64_t. */
  uint64_t generation;
  uint64_t tick; /* session clock, ms */
  uint32_t world_counter;
  uint32_t vehicle_counter;
  int32_t player_id;
  int32_t entity_id;
  int32_t team;
  uint32_t server_port;
  uint32_t udp_port;
  char server_host[256];
  char server_address[64];
  char map_name[128];
  /* Names the four bytes from 500 to 504 that the 8-byte alignment of generation and tick would
     otherwise add as unnamed padding. */
  uint32_t reserved;
} ModSessionSnapshot;

/* The world counter, vehicle counter, entity id and generation here recur in ModOwnerPolicy, so a
   policy can be filled from the state it was based on. */
typedef struct ModVehicleState {
  uint32_t size; /* 272 */
  uint32_t world_counter;
  uint32_t vehicle_counter;
  int32_t entity_id;
  int32_t entity_type;
  int32_t team;
  /* The six 4-byte fields before it end at 24, a multiple of 8, so no gap is needed. Adding one
     more there would open a hole of four bytes. */
  uint64_t generation;
  uint64_t prediction_tick;
  float position[3];
  float velocity[3];
  float euler[3]; /* radians: x roll, y pitch, z yaw */
  float spin[3];
  float forward[3];
  float health;
  float fuel;
  float body_radius;
  uint32_t sleeping;
  uint32_t docked;
  int32_t dock_id; /* -1 when not docked */
  int32_t target_id;
  /* Thirteen 4-byte values fill 128 to 180, where actions begins. */
  uint32_t slot_values[13];
  float actions[QUORVEL_MOD_ACTION_COUNT];
  uint32_t reserved;
} ModVehicleState;

/* Nothing here is wider than four bytes, so the record has no padding and entries of an array from
   list_entities lie exactly 72 bytes apart. */
typedef struct ModEntity {
  uint32_t size; /* 72 */
  uint32_t world_counter;
  int32_t entity_id;
  int32_t entity_type;
  int32_t team;
  /* A value of 5 means that components 0 and 2 have been received. */
  uint32_t components; /* bit i: update component i received */
  float position[3];
  float velocity[3];
  float euler[3];
  float health;
  float fuel;
  uint32_t link_id;
} ModEntity;

/* The nested vehicle state starts at 24 to keep its 64-bit fields aligned, and 24 + 272 gives 296.
   It keeps its own size field, separate from the one of this record. */
typedef struct ModOwnerUpdate {
  uint32_t size; /* 296 */
  uint32_t sequence;
  uint32_t fresh_components;
  uint32_t fresh_statistics;
  float session_health;
  float session_fuel;
  ModVehicleState vehicle;
} ModOwnerUpdate;

typedef struct ModInputEvent {
  uint32_t size; /* 56 */
  uint32_t kind;
  uint32_t down;
  uint32_t repeat;
  uint32_t game_input_active;
  /* Fills 20 to 24 so that the 64-bit tick is aligned. */
  uint32_t reserved0;
  uint64_t tick;
  float x;
  float y;
  float wheel;
  /* Fills 44 to 48 so that the key pointer is aligned. */
  uint32_t reserved1;
  const char* key; /* never null; empty when the event has no key */
} ModInputEvent;

typedef struct ModDrawContext {
  uint32_t size; /* 32 */
  int32_t width;
  int32_t height;
  uint32_t game_view;
  uint64_t tick;
  int32_t target_id;
  /* Rounds the record up from 28 to 32 bytes, a multiple of the alignment that tick imposes. */
  uint32_t reserved;
} ModDrawContext;

typedef struct ModRayHit {
  uint32_t size; /* 40 */
  /* Read this before hit_id: an id of 0 stands for terrain as well as for a miss, and only this
     field separates the two. */
  uint32_t hit;
  uint32_t hit_id; /* 0 for terrain or no hit */
  float point[3];
  float normal[3];
  float fraction; /* 1 when nothing was hit */
} ModRayHit;

/* The generation, counters and entity id say which vehicle the values are meant for, and mask says
   which values count. The last field ends at 96, already a multiple of 8, so there is no trailing
   reserved field. */
typedef struct ModOwnerPolicy {
  uint32_t size; /* 96 */
  uint32_t mask;
  uint64_t generation;
  uint32_t world_counter;
  uint32_t vehicle_counter;
  int32_t entity_id;
  float position[3];
  float velocity[3];
  float euler[3];
  float spin[3];
  float fuel;
  float health;
  uint32_t sleeping;
  uint32_t docked;
  int32_t dock_id;
} ModOwnerPolicy;

/* The scalar movement values of one vehicle class. */
typedef struct ModMovementValues {
  /* Doubles come first and floats last, which leaves no gaps: 17 x 8 = 136 bytes, then 6 x 4 = 24,
     making 160. A new double after the floats could need padding. */
  double turn_adjust;
  double move_adjust;
  double backward_adjust;
  double strafe_adjust;
  double maximum_velocity;
  double low_fuel_level;
  double maximum_altitude;
  double speed_height_pickup;
  double gravity_percent;
  double gravity;
  double minimum_jet;
  double jet_response;
  double maximum_fuel;
  double jump_velocity;
  double jump_acceleration;
  double jump_fuel_cost;
  double fuel_regeneration;
  float density;
  float friction;
  float linear_drag;
  float angular_drag;
  float active_jet_friction;
  float acceleration_limit;
} ModMovementValues;

/* Two float triples and a 32-bit flag give 28 bytes. The flag is a uint32_t because a bool is not
   guaranteed the same width in every compiler. */
typedef struct ModSupportJet {
  float position[3];
  float direction[3];
  uint32_t flag;
} ModSupportJet;

/* The offsets add up as 8 + 160 + 160 = 328 for the jets, then 16 jets of 28 bytes reach 776, and
   two floats end at 784. The jets are indexed by vehicle class and team first, then by jet, so
   support_jets[2][1] is the tenth, at 328 + 9 x 28 = 580. */
typedef struct ModMovementProfile {
  uint32_t size;    /* 784 */
  uint32_t step_ms; /* 1..100 */
  ModMovementValues tank;
  ModMovementValues scout;
  /* Tank team 1, Tank team 2, Scout team 1, Scout team 2. */
  ModSupportJet support_jets[4][4];
  float ratio_a;
  float ratio_b;
} ModMovementProfile;

/* ModDescriptor::initialize takes a pointer to this type, and the struct itself is defined only
   after the descriptor. */
typedef struct HostApi HostApi;

/* Filled in by the mod during its query call. The strings are pointers, so their text has to
   outlive that call; string literals do. From initialize on, the rest is a table of callbacks. */
typedef struct ModDescriptor {
  uint32_t size; /* 152, preset by the host */
  uint32_t api_version;
  const char* id;
  const char* version;
  const char* build;
  uint32_t flags;
  /* Makes the gap before the 8-byte user_data explicit, so it can be set to a known value. */
  uint32_t padding;
  /* Comes back as the first argument of each callback below, which lets a mod reach its own state
     without global variables. */
  void* user_data;
  /* The only callback that receives the HostApi table, so a mod that calls the host later has to
     keep the pointer from here. */
  int32_t (*initialize)(void* user_data, const HostApi* api);
  void (*shutdown)(void* user_data);
  void (*on_session_event)(void* user_data, uint32_t event, const ModSessionSnapshot* snapshot);
  /* Answers with a ModHookResult. The bytes are const and their length is passed separately, since
     packet data may contain zeros; a mod that wants different bytes cannot edit these in place. */
  int32_t (*on_incoming_packet)(void* user_data, uint32_t route, const uint8_t* data, uint32_t size);
  void (*on_tick)(void* user_data, const ModSessionSnapshot* snapshot);
  /* Unlike the packet hooks, this one gets a writable pointer, so the mod changes the values in
     place. No length is passed: the number of floats is part of the contract. */
  void (*on_input_actions)(void* user_data, const ModSessionSnapshot* snapshot, float* actions);
  int32_t (*on_owner_update)(void* user_data, const ModOwnerUpdate* update);
  void (*on_post_tick)(void* user_data, const ModSessionSnapshot* snapshot);
  /* Also returns an int32_t, but it is not among the hooks whose answer is a ModHookResult, so do
     not return the reject value here expecting the connection to fail. */
  int32_t (*on_input_event)(void* user_data, const ModInputEvent* event);
  void (*on_draw)(void* user_data, const ModDrawContext* context);
  int32_t (*filter_targetable)(void* user_data, const ModEntity* entity);
  int32_t (*filter_visible)(void* user_data, const ModEntity* entity);
  /* No route argument here, in contrast to on_incoming_packet. */
  int32_t (*on_outgoing_request)(void* user_data, const uint8_t* data, uint32_t size);
} ModDescriptor;

/* A function table used like an object in C: pass the table's own context as the first argument,
   as in api->log(api->context, level, text). After the 24-byte head come 21 pointers of 8 bytes,
   which gives 192. */
struct HostApi {
  uint32_t size; /* 192 */
  uint32_t api_version;
  const char* build;
  void* context;
  /* Returns nothing, so a mod cannot tell whether the line was written. */
  void (*log)(void* context, int32_t level, const char* text);
  /* The caller owns the buffer and states its capacity, so no memory allocated on one side has to
     be freed on the other. read_link_token follows the same pattern. */
  int32_t (*read_setting)(void* context, const char* key, const char* default_value, char* buffer, uint32_t capacity);
  int32_t (*get_session_snapshot)(void* context, ModSessionSnapshot* out);
  int32_t (*get_vehicle_state)(void* context, ModVehicleState* out);
  /* The number of entities comes back through count because the return value is taken by the
     status. */
  int32_t (*list_entities)(void* context, ModEntity* array, uint32_t capacity, uint32_t* count);
  /* In C an array parameter is just a pointer, so the compiler does not enforce the 3. Both
     arguments must point to three floats. */
  int32_t (*query_ray)(void* context, const float from[3], const float to[3], int32_t ignore_entity, ModRayHit* out);
  int32_t (*read_link_token)(void* context, uint64_t generation, char* buffer, uint32_t capacity);
  /* deliver_packet has the same signature, so mixing up the two compiles without a warning. */
  int32_t (*send_packet)(void* context, uint64_t generation, uint32_t route, const uint8_t* data, uint32_t size);
  int32_t (*deliver_packet)(void* context, uint64_t generation, uint32_t route, const uint8_t* data, uint32_t size);
  int32_t (*get_movement_profile)(void* context, ModMovementProfile* out);
  int32_t (*set_movement_profile)(void* context, uint64_t generation, const ModMovementProfile* profile);
  int32_t (*commit_readiness)(void* context, uint64_t generation, uint32_t ready, int32_t want_updates);
  int32_t (*set_owner_policy)(void* context, const ModOwnerPolicy* policy);
  int32_t (*open_udp_socket)(void* context, uint64_t generation, uint32_t port);
  int32_t (*send_datagram)(void* context, uint64_t generation, const uint8_t* data, uint32_t size);
  /* Takes a capacity and reports the length through received, as the return value carries only the
     status. */
  int32_t (*receive_datagram)(void* context, uint64_t generation, uint8_t* buffer, uint32_t capacity,
                              uint32_t* received);
  int32_t (*draw_text)(void* context, int32_t x, int32_t y, int32_t font, uint32_t colour, const char* text);
  int32_t (*fill_rect)(void* context, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
  int32_t (*draw_image)(void* context, const char* name, int32_t x, int32_t y);
  int32_t (*fail_session)(void* context, uint64_t generation, const char* reason);
  /* The 4 is not enforced by the compiler either; a shorter array would be read past its end. */
  int32_t (*set_input_tuning)(void* context, uint64_t generation, const float tuning[4]);
};

/* The one export a mod library provides, looked up by name. */
typedef int32_t (*QuorvelModQueryFunction)(int32_t api_version, ModDescriptor* descriptor);

#ifdef _WIN32
/* Puts the function into the library's export table. Defining it inside extern "C" keeps its name
   unmangled in C++, which a lookup by name depends on. */
#define QUORVEL_MOD_EXPORT __declspec(dllexport)
#else
/* Keeps the symbol visible even when the mod is built with hidden visibility as the default. */
#define QUORVEL_MOD_EXPORT __attribute__((visibility("default")))
#endif

/* Layout checks: the host and every mod must agree on each byte. */
#ifdef __cplusplus
#define QUORVEL_MOD_LAYOUT(condition, text) static_assert(condition, text)
#else
/* The C11 spelling of the same compile-time check, so a mod written in C is held to the same
   layout. Neither form produces any code. */
#define QUORVEL_MOD_LAYOUT(condition, text) _Static_assert(condition, text)
#endif
/* Joins the names into the message, so a mismatch in the point field of ModRayHit reads
   "ModRayHit.point offset". */
#define QUORVEL_MOD_AT(type, field, offset) \
  QUORVEL_MOD_LAYOUT(offsetof(type, field) == (offset), #type "." #field " offset")
#define QUORVEL_MOD_SIZE(type, bytes) QUORVEL_MOD_LAYOUT(sizeof(type) == (bytes), #type " size")

/* The offsets below count 8 bytes for each pointer; a 32-bit build stops here with a clear
   message. */
QUORVEL_MOD_LAYOUT(sizeof(void*) == 8, "mods are 64-bit code");
QUORVEL_MOD_LAYOUT(sizeof(float) == 4 && sizeof(double) == 8, "IEEE 754 widths");

/* The size field has no offset check in any record, because the first member of such a struct
   always lies at offset 0. */
QUORVEL_MOD_SIZE(ModDescriptor, 152);
QUORVEL_MOD_AT(ModDescriptor, api_version, 4);
QUORVEL_MOD_AT(ModDescriptor, id, 8);
QUORVEL_MOD_AT(ModDescriptor, version, 16);
QUORVEL_MOD_AT(ModDescriptor, build, 24);
QUORVEL_MOD_AT(ModDescriptor, flags, 32);
QUORVEL_MOD_AT(ModDescriptor, padding, 36);
QUORVEL_MOD_AT(ModDescriptor, user_data, 40);
QUORVEL_MOD_AT(ModDescriptor, initialize, 48);
QUORVEL_MOD_AT(ModDescriptor, shutdown, 56);
QUORVEL_MOD_AT(ModDescriptor, on_session_event, 64);
QUORVEL_MOD_AT(ModDescriptor, on_incoming_packet, 72);
QUORVEL_MOD_AT(ModDescriptor, on_tick, 80);
QUORVEL_MOD_AT(ModDescriptor, on_input_actions, 88);
QUORVEL_MOD_AT(ModDescriptor, on_owner_update, 96);
QUORVEL_MOD_AT(ModDescriptor, on_post_tick, 104);
QUORVEL_MOD_AT(ModDescriptor, on_input_event, 112);
QUORVEL_MOD_AT(ModDescriptor, on_draw, 120);
QUORVEL_MOD_AT(ModDescriptor, filter_targetable, 128);
QUORVEL_MOD_AT(ModDescriptor, filter_visible, 136);
QUORVEL_MOD_AT(ModDescriptor, on_outgoing_request, 144);

/* The pointers sit 8 bytes apart in declaration order. Inserting one in the middle shifts those
   behind it, and a mod built earlier would then call the wrong function through an old offset. */
QUORVEL_MOD_SIZE(HostApi, 192);
QUORVEL_MOD_AT(HostApi, api_version, 4);
QUORVEL_MOD_AT(HostApi, build, 8);
QUORVEL_MOD_AT(HostApi, context, 16);
QUORVEL_MOD_AT(HostApi, log, 24);
QUORVEL_MOD_AT(HostApi, read_setting, 32);
QUORVEL_MOD_AT(HostApi, get_session_snapshot, 40);
QUORVEL_MOD_AT(HostApi, get_vehicle_state, 48);
QUORVEL_MOD_AT(HostApi, list_entities, 56);
QUORVEL_MOD_AT(HostApi, query_ray, 64);
QUORVEL_MOD_AT(HostApi, read_link_token, 72);
QUORVEL_MOD_AT(HostApi, send_packet, 80);
QUORVEL_MOD_AT(HostApi, deliver_packet, 88);
QUORVEL_MOD_AT(HostApi, get_movement_profile, 96);
QUORVEL_MOD_AT(HostApi, set_movement_profile, 104);
QUORVEL_MOD_AT(HostApi, commit_readiness, 112);
QUORVEL_MOD_AT(HostApi, set_owner_policy, 120);
QUORVEL_MOD_AT(HostApi, open_udp_socket, 128);
QUORVEL_MOD_AT(HostApi, send_datagram, 136);
QUORVEL_MOD_AT(HostApi, receive_datagram, 144);
QUORVEL_MOD_AT(HostApi, draw_text, 152);
QUORVEL_MOD_AT(HostApi, fill_rect, 160);
QUORVEL_MOD_AT(HostApi, draw_image, 168);
QUORVEL_MOD_AT(HostApi, fail_session, 176);
QUORVEL_MOD_AT(HostApi, set_input_tuning, 184);

QUORVEL_MOD_SIZE(ModSessionSnapshot, 504);
QUORVEL_MOD_AT(ModSessionSnapshot, connection_state, 4);
QUORVEL_MOD_AT(ModSessionSnapshot, generation, 8);
QUORVEL_MOD_AT(ModSessionSnapshot, tick, 16);
QUORVEL_MOD_AT(ModSessionSnapshot, world_counter, 24);
QUORVEL_MOD_AT(ModSessionSnapshot, vehicle_counter, 28);
QUORVEL_MOD_AT(ModSessionSnapshot, player_id, 32);
QUORVEL_MOD_AT(ModSessionSnapshot, entity_id, 36);
QUORVEL_MOD_AT(ModSessionSnapshot, team, 40);
QUORVEL_MOD_AT(ModSessionSnapshot, server_port, 44);
QUORVEL_MOD_AT(ModSessionSnapshot, udp_port, 48);
QUORVEL_MOD_AT(ModSessionSnapshot, server_host, 52);
QUORVEL_MOD_AT(ModSessionSnapshot, server_address, 308);
QUORVEL_MOD_AT(ModSessionSnapshot, map_name, 372);
QUORVEL_MOD_AT(ModSessionSnapshot, reserved, 500);

QUORVEL_MOD_SIZE(ModVehicleState, 272);
QUORVEL_MOD_AT(ModVehicleState, world_counter, 4);
QUORVEL_MOD_AT(ModVehicleState, vehicle_counter, 8);
QUORVEL_MOD_AT(ModVehicleState, entity_id, 12);
QUORVEL_MOD_AT(ModVehicleState, entity_type, 16);
QUORVEL_MOD_AT(ModVehicleState, team, 20);
QUORVEL_MOD_AT(ModVehicleState, generation, 24);
QUORVEL_MOD_AT(ModVehicleState, prediction_tick, 32);
QUORVEL_MOD_AT(ModVehicleState, position, 40);
QUORVEL_MOD_AT(ModVehicleState, velocity, 52);
QUORVEL_MOD_AT(ModVehicleState, euler, 64);
QUORVEL_MOD_AT(ModVehicleState, spin, 76);
QUORVEL_MOD_AT(ModVehicleState, forward, 88);
QUORVEL_MOD_AT(ModVehicleState, health, 100);
QUORVEL_MOD_AT(ModVehicleState, fuel, 104);
QUORVEL_MOD_AT(ModVehicleState, body_radius, 108);
QUORVEL_MOD_AT(ModVehicleState, sleeping, 112);
QUORVEL_MOD_AT(ModVehicleState, docked, 116);
QUORVEL_MOD_AT(ModVehicleState, dock_id, 120);
QUORVEL_MOD_AT(ModVehicleState, target_id, 124);
QUORVEL_MOD_AT(ModVehicleState, slot_values, 128);
QUORVEL_MOD_AT(ModVehicleState, actions, 180);
QUORVEL_MOD_AT(ModVehicleState, reserved, 268);

QUORVEL_MOD_SIZE(ModEntity, 72);
QUORVEL_MOD_AT(ModEntity, world_counter, 4);
QUORVEL_MOD_AT(ModEntity, entity_id, 8);
QUORVEL_MOD_AT(ModEntity, entity_type, 12);
QUORVEL_MOD_AT(ModEntity, team, 16);
QUORVEL_MOD_AT(ModEntity, components, 20);
QUORVEL_MOD_AT(ModEntity, position, 24);
QUORVEL_MOD_AT(ModEntity, velocity, 36);
QUORVEL_MOD_AT(ModEntity, euler, 48);
QUORVEL_MOD_AT(ModEntity, health, 60);
QUORVEL_MOD_AT(ModEntity, fuel, 64);
QUORVEL_MOD_AT(ModEntity, link_id, 68);

/* Only the start of the nested vehicle is pinned here; its inner offsets follow from the
   ModVehicleState checks, so vehicle.position lies at 24 + 40 = 64. */
QUORVEL_MOD_SIZE(ModOwnerUpdate, 296);
QUORVEL_MOD_AT(ModOwnerUpdate, sequence, 4);
QUORVEL_MOD_AT(ModOwnerUpdate, fresh_components, 8);
QUORVEL_MOD_AT(ModOwnerUpdate, fresh_statistics, 12);
QUORVEL_MOD_AT(ModOwnerUpdate, session_health, 16);
QUORVEL_MOD_AT(ModOwnerUpdate, session_fuel, 20);
QUORVEL_MOD_AT(ModOwnerUpdate, vehicle, 24);

QUORVEL_MOD_SIZE(ModInputEvent, 56);
QUORVEL_MOD_AT(ModInputEvent, kind, 4);
QUORVEL_MOD_AT(ModInputEvent, down, 8);
QUORVEL_MOD_AT(ModInputEvent, repeat, 12);
QUORVEL_MOD_AT(ModInputEvent, game_input_active, 16);
QUORVEL_MOD_AT(ModInputEvent, reserved0, 20);
QUORVEL_MOD_AT(ModInputEvent, tick, 24);
QUORVEL_MOD_AT(ModInputEvent, x, 32);
QUORVEL_MOD_AT(ModInputEvent, y, 36);
QUORVEL_MOD_AT(ModInputEvent, wheel, 40);
QUORVEL_MOD_AT(ModInputEvent, reserved1, 44);
QUORVEL_MOD_AT(ModInputEvent, key, 48);

QUORVEL_MOD_SIZE(ModDrawContext, 32);
QUORVEL_MOD_AT(ModDrawContext, width, 4);
QUORVEL_MOD_AT(ModDrawContext, height, 8);
QUORVEL_MOD_AT(ModDrawContext, game_view, 12);
QUORVEL_MOD_AT(ModDrawContext, tick, 16);
QUORVEL_MOD_AT(ModDrawContext, target_id, 24);
QUORVEL_MOD_AT(ModDrawContext, reserved, 28);

QUORVEL_MOD_SIZE(ModRayHit, 40);
QUORVEL_MOD_AT(ModRayHit, hit, 4);
QUORVEL_MOD_AT(ModRayHit, hit_id, 8);
QUORVEL_MOD_AT(ModRayHit, point, 12);
QUORVEL_MOD_AT(ModRayHit, normal, 24);
QUORVEL_MOD_AT(ModRayHit, fraction, 36);

QUORVEL_MOD_SIZE(ModOwnerPolicy, 96);
QUORVEL_MOD_AT(ModOwnerPolicy, mask, 4);
QUORVEL_MOD_AT(ModOwnerPolicy, generation, 8);
QUORVEL_MOD_AT(ModOwnerPolicy, world_counter, 16);
QUORVEL_MOD_AT(ModOwnerPolicy, vehicle_counter, 20);
QUORVEL_MOD_AT(ModOwnerPolicy, entity_id, 24);
QUORVEL_MOD_AT(ModOwnerPolicy, position, 28);
QUORVEL_MOD_AT(ModOwnerPolicy, velocity, 40);
QUORVEL_MOD_AT(ModOwnerPolicy, euler, 52);
QUORVEL_MOD_AT(ModOwnerPolicy, spin, 64);
QUORVEL_MOD_AT(ModOwnerPolicy, fuel, 76);
QUORVEL_MOD_AT(ModOwnerPolicy, health, 80);
QUORVEL_MOD_AT(ModOwnerPolicy, sleeping, 84);
QUORVEL_MOD_AT(ModOwnerPolicy, docked, 88);
QUORVEL_MOD_AT(ModOwnerPolicy, dock_id, 92);

/* Pins the edges of the double run and of the float run. Swapping two fields of one type inside a
   run leaves these numbers unchanged, so the declaration order there must be kept by hand. */
QUORVEL_MOD_SIZE(ModMovementValues, 160);
QUORVEL_MOD_AT(ModMovementValues, move_adjust, 8);
QUORVEL_MOD_AT(ModMovementValues, fuel_regeneration, 128);
QUORVEL_MOD_AT(ModMovementValues, density, 136);
QUORVEL_MOD_AT(ModMovementValues, acceleration_limit, 156);

QUORVEL_MOD_SIZE(ModSupportJet, 28);
QUORVEL_MOD_AT(ModSupportJet, direction, 12);
QUORVEL_MOD_AT(ModSupportJet, flag, 24);

/* A change to ModMovementValues or ModSupportJet shows up here too, since both are embedded: 8
   more bytes in the former would move support_jets by 16. */
QUORVEL_MOD_SIZE(ModMovementProfile, 784);
QUORVEL_MOD_AT(ModMovementProfile, step_ms, 4);
QUORVEL_MOD_AT(ModMovementProfile, tank, 8);
QUORVEL_MOD_AT(ModMovementProfile, scout, 168);
QUORVEL_MOD_AT(ModMovementProfile, support_jets, 328);
QUORVEL_MOD_AT(ModMovementProfile, ratio_a, 776);
QUORVEL_MOD_AT(ModMovementProfile, ratio_b, 780);

#ifdef __cplusplus
}
#endif

#endif

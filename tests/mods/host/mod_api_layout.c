/* Compiled as C11: including the header runs its layout checks in C. */
#include "mods/host/mod_api.h"

#include <stddef.h>

/* Gives the C compiler's sizes and offsets of the mod interface's records by index, for a C++ test
   that asks for them in the same order as its own table. */
size_t QuorvelModApiSizeInC(int which);

size_t QuorvelModApiSizeInC(int which) {
  switch (which) {
    case 0: return sizeof(ModDescriptor);
    case 1: return sizeof(HostApi);
    case 2: return sizeof(ModSessionSnapshot);
    case 3: return sizeof(ModVehicleState);
    case 4: return sizeof(ModEntity);
    case 5: return sizeof(ModOwnerUpdate);
    case 6: return sizeof(ModInputEvent);
    case 7: return sizeof(ModDrawContext);
    case 8: return sizeof(ModRayHit);
    case 9: return sizeof(ModOwnerPolicy);
    case 10: return sizeof(ModMovementProfile);
    case 11: return offsetof(ModMovementProfile, support_jets[3][3].flag);
    case 12: return offsetof(ModOwnerUpdate, vehicle.actions[21]);
    /* No record has size zero, so an unknown index fails the comparison. */
    default: return 0;
  }
}

/*
 * Exports one C entry point that forwards to the TestMod variant named by
 * QUORVEL_TEST_MOD_VARIANT.
 */
#include "tests/mods/host/test_mods/test_mod.h"

extern "C" QUORVEL_MOD_EXPORT int32_t QuorvelModQuery(int32_t api_version, ModDescriptor* descriptor) {
  return quorvel::client::testing::TestMod<QUORVEL_TEST_MOD_VARIANT>::Query(api_version, descriptor);
}

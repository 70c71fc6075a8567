/*
 * Drives the mod host through its loading rules and through the table of functions it hands to
 * mods, judging it by record statuses, log lines and returned codes. A case usually writes
 * packages with AddMod, then Select writes the selection file, creates the host and loads them;
 * after that the host's internals or a mod's own api table are called directly. Packages and
 * options must be ready before Select, because a host selects its mods once. Loaded mods are
 * normally shut down when the host is destroyed, so cases that read those last lines reset host_
 * first. The cases on the built example packages load real DLLs and need Windows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mods/host/mod_host.h"
#include "mods/host/mod_host_impl.h"
#include "net/connection_state.h"
#include "net/session/game_session.h"
#include "tests/mods/host/mod_host_fixture.h"
#include "tests/mods/host/test_mods/test_mod.h"
#include "tests/support/folder_link.h"
#include "tests/support/in_memory_transport.h"
#include "tests/support/unique_temp_path.h"

namespace quorvel::client {
namespace {

using testing::TestModId;
using ModHostLoad = ModHostFixture;

TEST_F(ModHostLoad, LoadsInIdOrderAndShutsDownInReverse) {
  AddMod(testing::kGoodA);
  AddMod(testing::kGoodB);
  // b is listed before a, so the order in the log can only come from the ids. The two entries also
  // show that both "true" and "1" enable a mod.
  Select("[mods]\nb=true\na=1\n[mod.a]\ngreeting=hello\n");
  EXPECT_EQ(Record("a").status, "loaded");
  EXPECT_EQ(Record("b").status, "loaded");
  // Destroying the host is what shuts the mods down; the log is read after that or the last two
  // lines would be absent.
  host_.reset();
  const std::vector<std::string> expected = {
      std::string("[0][host][info] SDK build ") + ModSdkBuild(),
      "[0][a][info] initialize",
      "[0][a][info] hello",
      "[0][a][info] loaded",
      "[0][b][info] initialize",
      "[0][b][info] loaded",
      "[0][b][info] shutdown",
      "[0][a][info] shutdown",
  };
  EXPECT_EQ(LogLines(), expected);
}

TEST_F(ModHostLoad, EachModFailsAloneWithItsReason) {
  for (int variant = 0; variant < testing::kVariantCount; ++variant) AddMod(variant);
  std::filesystem::create_directories(options_.mods_root / "up");
  // Written by hand because AddMod names packages after test variants. No library is placed here:
  // the name with a parent folder in it must be refused before the host looks for the file.
  std::ofstream(options_.mods_root / "up" / "mod.ini")
      << "[mod]\nid=up\napi=2\nbuild=" << ModSdkBuild() << "\nversion=1\ndll=..\\x.dll\n";
  // "missing" has no package folder at all. "Bad" is listed as false and still fails, so the id is
  // checked before the enable value can make it merely disabled.
  Select(
      "[mods]\na=true\nb=false\nBad=false\ns=true\nf=true\nw=true\ni=true\nt=true\n"
      "upper=TRUE\nmissing=1\nup=1\n");
  struct Case {
    const char* id;
    const char* status;
  };
  const Case cases[] = {
      {"a", "loaded"},
      {"b", "disabled"},
      {"Bad", "Invalid mod id"},
      {"s", "loaded"},  // a session provider that is not selected loads as any mod
      {"f", "Unsupported mod flags"},
      {"w", "DLL identity/build differs from manifest"},
      {"i", "Initialization failed"},
      {"t", "initialize threw"},
      {"upper", "Enable value must be true or false"},
      {"up", "DLL must be a filename in its package"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(Record(c.id).status, c.status);
    // A disabled mod is not a failed one; any other status than these two must come with the
    // failed flag.
    EXPECT_EQ(Record(c.id).failed, std::string(c.status) != "loaded" && std::string(c.status) != "disabled");
  }
  // rfind from position 0 is a starts-with test; the rest of the text is left open because the
  // temporary folder differs between runs.
  EXPECT_EQ(Record("missing").status.rfind("Cannot read ", 0), 0u);
  // A failed initialise is still shut down; a mod refused before it is not.
  const auto lines = LogLines();
  const auto has = [&lines](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  // "i" returned a failure and "t" threw. Both had entered initialize and may hold something to
  // release, so both get their shutdown call.
  EXPECT_TRUE(has("[0][i][info] shutdown"));
  EXPECT_TRUE(has("[0][t][info] shutdown"));
  EXPECT_TRUE(has("[0][i][error] Initialization failed"));
  EXPECT_TRUE(has("[0][Bad][error] Invalid mod id"));
  EXPECT_TRUE(has("[0][b][info] disabled"));
  // The flags of "f" are refused from its descriptor, so its initialize must not have run.
  EXPECT_FALSE(has("[0][f][info] initialize"));
  EXPECT_FALSE(Record("i").initialised);
  // After the failed initialise and its shutdown the library is released too, while the record
  // stays to carry the reason.
  EXPECT_FALSE(Record("i").module);
}

TEST_F(ModHostLoad, ManifestChecks) {
  struct Case {
    const char* name;
    // Passed as manifest_extra, which takes the place of the generated dll line when it is not
    // empty.
    std::string manifest_tail;  // replaces the dll line
    const char* status;
  };
  const Case cases[] = {
      {"folder part", "dll=sub/test_mod_0.dll\n", "DLL must be a filename in its package"},
      {"upper-case extension", "dll=test_mod_0.DLL\n", "DLL must be a filename in its package"},
      {"empty dll", "dll=\n", "DLL must be a filename in its package"},
      {"absent library", "dll=other.dll\n", "DLL load failed (Windows 126)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty folder, or the package of the one before would still be there.
    // TearDown also destroys the host before it deletes the files that host uses.
    TearDown();
    SetUp();
    // The variant's real library is placed in every case, so only the manifest's dll line can be
    // the cause of the refusal.
    AddMod(testing::kGoodA, c.manifest_tail);
    Select("[mods]\na=true\n");
    EXPECT_EQ(Record("a").status, c.status);
  }
}

TEST_F(ModHostLoad, LinkedPackageIsRefusedBeforeLoading) {
  // The package folder is a link to a folder outside the mod root.
  const auto outside = folder_ / "outside";
  std::filesystem::create_directories(outside);
  AddMod(testing::kGoodA);
  // The package is moved out whole and a link put in its place: the manifest and library stay
  // valid, and only where the folder really lies is wrong.
  std::filesystem::rename(options_.mods_root / "a", outside / "a");
  const test_support::FolderLink package(options_.mods_root / "a", outside / "a");
  // Not every system or account can create folder links; there the case is skipped rather than
  // failed.
  if (!package.Made()) GTEST_SKIP() << package.Why();
  Select("[mods]\na=true\n");
  EXPECT_EQ(Record("a").status, "Mod package must be a directory inside the mod root");
  EXPECT_FALSE(Record("a").module);
}

// The package is a plain folder, but its library is a link to a file
// outside it: refused before anything is loaded.
TEST_F(ModHostLoad, LibraryLinkedFromOutsideItsPackageIsRefused) {
  const auto outside = folder_ / "outside";
  std::filesystem::create_directories(outside);
  AddMod(testing::kGoodA);
  const auto library = options_.mods_root / "a" / DllName(testing::kGoodA);
  std::filesystem::rename(library, outside / DllName(testing::kGoodA));
  std::error_code error;
  // The error_code overload does not throw, so a system that forbids symbolic links leads to the
  // skip below and not to a failure.
  std::filesystem::create_symlink(outside / DllName(testing::kGoodA), library, error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  Select("[mods]\na=true\n");
  EXPECT_EQ(Record("a").status, "DLL escapes its package");
  EXPECT_FALSE(Record("a").module);
  // The status alone would not show that the library stayed unrun; the absent line does.
  EXPECT_FALSE(Logged("[0][a][info] initialize"));
}

TEST_F(ModHostLoad, SelectedSessionModMustLoad) {
  AddMod(testing::kSessionMod);
  AddMod(testing::kGoodA);
  // options_.session_mod_id is still empty here, so the provider named in the selection file is
  // the one used.
  Select("[session]\nprovider=s\n[mods]\ns=true\n");
  EXPECT_EQ(Record("s").status, "loaded as session provider");
  EXPECT_EQ(host_->Internals().session_mod, &Record("s"));
  // Select creates the new host before the assignment destroys the old one. Dropping this one
  // first keeps two hosts with loaded mods from sharing the session.
  host_.reset();

  struct Case {
    const char* name;
    std::string selection;
    std::string session_mod_id;
  };
  const Case cases[] = {
      {"listed as false", "[mods]\ns=false\n", "s"},
      {"not a provider", "[mods]\na=true\n", "a"},
      {"from the selection file", "[session]\nprovider=a\n[mods]\na=true\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty id leaves the choice to the selection file, as in the last case; the expected
    // message then has to name "a".
    options_.session_mod_id = c.session_mod_id;
    const std::string id = c.session_mod_id.empty() ? "a" : c.session_mod_id;
    try {
      // Select stores the host in host_ before SelectMods throws, so its records can still be
      // examined after the catch.
      Select(c.selection);
      ADD_FAILURE() << "selected";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "Selected session mod '" + id + "' is unavailable; see mod log");
    }
    // The mods loaded before the refusal were shut down.
    EXPECT_TRUE(host_->Internals().records.empty());
  }
}

TEST_F(ModHostLoad, NoModsLoadsNothingAndSelectsOnce) {
  AddMod(testing::kGoodA);
  options_.no_mods = true;
  // No package "s" exists, which would normally stop the selection with an error; no_mods has to
  // win over this as well as over the enabled "a".
  options_.session_mod_id = "s";
  Select("[mods]\na=true\n");
  EXPECT_TRUE(host_->Internals().records.empty());
  EXPECT_FALSE(std::filesystem::exists(options_.mod_log));
  // Select has already used up the one selection, even though it loaded nothing.
  EXPECT_THROW(host_->SelectMods(options_), std::logic_error);
}

TEST_F(ModHostLoad, LogLinesBlankOutControlAndWideBytes) {
  Select("");
  // Blanking works byte by byte: the accented letter is two bytes in UTF-8 and the tab one, which
  // gives the three spaces after "caf". The closing newline becomes a space too, so one call
  // cannot make two log lines. Level 7 is written as info.
  host_->Internals().Log("host", 7, "caf\xC3\xA9\tend\n");
  host_->Internals().Log("x", 1, "w");
  const auto lines = LogLines();
  // The SDK build line comes first, then the two lines logged here.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "[0][host][info] caf   end ");
  EXPECT_EQ(lines[2], "[0][x][warning] w");
}

// read_setting answers through the common checks of every host function.
TEST_F(ModHostLoad, ReadSettingStatuses) {
  AddMod(testing::kGoodA);
  AddMod(testing::kGoodB);
  Select("[mods]\na=true\nb=true\n[mod.a]\nkey=four\n");
  HostApi& api = Record("a").api;
  // Mods are built against this layout, so a change of the table's size has to be noticed.
  ASSERT_EQ(api.size, 192u);
  struct Case {
    const char* name;
    void* context;
    const char* key;
    const char* fallback;
    bool buffer;
    std::uint32_t capacity;
    std::int32_t status;
    const char* text;  // the buffer afterwards
  };
  // "four" needs 5 bytes with its terminator: capacity 5 fits, while capacity 4 answers 5 and
  // leaves an empty string. Bad arguments answer 1 and leave the buffer alone, as does an absent
  // key without a default. The last case calls through a's table with b's context and gets the
  // default, so the context decides whose settings are read.
  const Case cases[] = {
      {"fits", api.context, "key", nullptr, true, 5, 0, "four"},
      {"capacity equal to the length", api.context, "key", "x", true, 4, 5, ""},
      {"absent key gives the default", api.context, "other", "dflt", true, 8, 0, "dflt"},
      {"absent key, null default", api.context, "other", nullptr, true, 8, 1, "?"},
      {"null key", api.context, nullptr, "x", true, 8, 1, "?"},
      {"key over 64 bytes", api.context, "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk", "x", true,
       8, 1, "?"},
      {"null buffer", api.context, "key", nullptr, false, 8, 1, nullptr},
      {"capacity 0", api.context, "key", nullptr, true, 0, 1, "?"},
      {"null context", nullptr, "key", nullptr, true, 8, 1, "?"},
      {"another mod's settings", Record("b").api.context, "key", "none", true, 8, 0, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The "?" is put back for each case, so a buffer the call did not touch can be told from one
    // it emptied.
    char buffer[16] = "?";
    EXPECT_EQ(api.read_setting(c.context, c.key, c.fallback, c.buffer ? buffer : nullptr, c.capacity), c.status);
    if (c.text != nullptr) {
      EXPECT_STREQ(buffer, c.text);
    }
  }

  // Another thread, and a failed mod, are refused before anything is read.
  char buffer[16] = "?";
  std::int32_t status = -1;
  // Joined at once, so the status is written before it is read and the locals captured by
  // reference outlive the thread.
  std::thread([&] { status = api.read_setting(api.context, "key", nullptr, buffer, 16); }).join();
  EXPECT_EQ(status, 3);
  Record("a").failed = true;
  EXPECT_EQ(api.read_setting(api.context, "key", nullptr, buffer, 16), 3);
  // Holds for both refusals above, since they were given the same buffer.
  EXPECT_STREQ(buffer, "?");
}

// The session gate of the session-bound functions, seen through
// set_input_tuning (a closed gate answers 2) and fail_session (3).
TEST_F(ModHostLoad, SessionGate) {
  AddMod(testing::kSessionMod);
  AddMod(testing::kGoodA);
  options_.session_mod_id = "s";
  Select("[mods]\na=true\ns=true\n");
  ModHost::Impl& host = host_->Internals();
  const HostApi& api = Record("s").api;
  // All four values are in range, and the first differs from the 1.0 that each case starts with,
  // so a stored call can be seen.
  const float tuning[4] = {2.0f, 0.1f, 5.0f, 95.0f};
  struct Case {
    const char* name;
    bool connected, active, failed, shutting_down, other_mod, other_thread;
    std::uint64_t generation;
    std::int32_t tuning_status, fail_status;
  };
  // Each case after the first changes one condition of the open gate. A failed mod or a foreign
  // thread is turned away by the checks common to all host functions, so set_input_tuning answers
  // 3 there and not the 2 of a closed gate.
  const Case cases[] = {
      {"open", true, true, false, false, false, false, 1, 0, 0},
      {"stale generation", true, true, false, false, false, false, 0, 2, 3},
      {"no session", true, false, false, false, false, false, 1, 2, 3},
      {"connection disconnected", false, true, false, false, false, false, 1, 2, 3},
      {"not the session mod", true, true, false, false, true, false, 1, 2, 3},
      {"shutting down", true, true, false, true, false, false, 1, 2, 3},
      {"failed mod", true, true, true, false, false, false, 1, 3, 3},
      {"other thread", true, true, false, false, false, true, 1, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record("s").failed = false;
    session_.Disconnect();
    if (c.connected) session_.Connect(net::ServerConnectionSettings{}, 10);
    // The host's fields are forced after Disconnect and Connect, so nothing those calls do to the
    // host can overwrite the case. The failed flag is cleared before them and set again only now.
    host.session_active = c.active;
    host.generation = 1;
    host.shutting_down = c.shutting_down;
    Record("s").failed = c.failed;
    host.input_tuning = {1.0f, 1.0f, 1.0f, 0.0f};
    // The table stays that of "s"; only the context tells the host which mod is calling.
    void* context = c.other_mod ? Record("a").api.context : api.context;
    std::int32_t tuning_status = -1;
    std::int32_t fail_status = -1;
    const auto call = [&] {
      // Tuning goes first because a successful fail_session ends the connection, and the second
      // call would no longer meet the state the case set up.
      tuning_status = api.set_input_tuning(context, c.generation, tuning);
      fail_status = api.fail_session(context, c.generation, "gone");
    };
    if (c.other_thread) {
      std::thread(call).join();
    } else {
      call();
    }
    EXPECT_EQ(tuning_status, c.tuning_status);
    EXPECT_EQ(fail_status, c.fail_status);
    // Only an accepted call may change the tuning: 2.0 when the status is 0, otherwise the 1.0 set
    // before the call.
    EXPECT_EQ(host.GetInputTuning()[0], c.tuning_status == 0 ? 2.0f : 1.0f);
    if (c.fail_status == 0) {
      EXPECT_EQ(session_.Connection().State(), net::kStateFailed);
    }
  }
  // The host is later destroyed with both flags down, whichever case ran last.
  host.shutting_down = false;
  Record("s").failed = false;
}

TEST_F(ModHostLoad, InputTuningValues) {
  AddMod(testing::kSessionMod);
  options_.session_mod_id = "s";
  Select("[mods]\ns=true\n");
  ModHost::Impl& host = host_->Internals();
  session_.Connect(net::ServerConnectionSettings{}, 10);
  host.session_active = true;
  const HostApi& api = Record("s").api;
  struct Case {
    const char* name;
    float values[4];
    std::int32_t status;
  };
  const float nan = std::nanf("");
  // The first two values may be 0.1 to 5.0 with both ends included, and the fourth may not be
  // negative. Each refused row has a single value out of range, so the other three cannot be the
  // cause.
  const Case cases[] = {
      {"bounds", {0.1f, 5.0f, 1.0f, 0.0f}, 0},        {"tank below", {0.09f, 1.0f, 1.0f, 0.0f}, 1},
      {"scout above", {1.0f, 5.01f, 1.0f, 0.0f}, 1},  {"third above", {1.0f, 1.0f, 5.5f, 0.0f}, 1},
      {"fourth above", {1.0f, 1.0f, 1.0f, 95.5f}, 1}, {"fourth negative", {1.0f, 1.0f, 1.0f, -0.5f}, 1},
      {"not finite", {1.0f, nan, 1.0f, 0.0f}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(api.set_input_tuning(api.context, host.generation, c.values), c.status);
  }
  EXPECT_EQ(api.set_input_tuning(api.context, host.generation, nullptr), 1);
  // Only the first row was accepted, so its values must survive all later refusals: a bad array is
  // refused whole, not stored in part.
  EXPECT_EQ(host.GetInputTuning(), (std::array<float, 4>{0.1f, 5.0f, 1.0f, 0.0f}));
}

// Session events reach every mod with the host's bookkeeping; the provider's
// packet hook passes, consumes, rejects, and a throw fails the session.
TEST_F(ModHostLoad, SessionEventsAndIncomingPackets) {
  AddMod(testing::kSessionMod);
  options_.session_mod_id = "s";
  Select("[mods]\ns=true\n");
  ModHost::Impl& host = host_->Internals();
  ASSERT_TRUE(host.attached);
  // The events are handed straight to the host with made-up ticks, without a connection; those
  // ticks reappear at the start of the log lines checked below.
  host.OnStateChange(kModSessionBegins, 7);
  EXPECT_TRUE(host.session_active);
  EXPECT_EQ(host.generation, 1u);
  host.OnStateChange(kModWorldLoaded, 8);
  host.OnStateChange(kModVehicleSpawned, 9);
  EXPECT_TRUE(host.vehicle_spawned);
  EXPECT_EQ(host.world_counter, 1u);
  EXPECT_EQ(host.vehicle_counter, 1u);

  // The test mod answers by the first byte: 0 passes the packet on (false), 1 consumes it (true),
  // 2 rejects it and 9 throws.
  EXPECT_FALSE(host.OnIncomingPacket(1, {0}));
  EXPECT_TRUE(host.OnIncomingPacket(2, {1}));
  try {
    host.OnIncomingPacket(1, {2});
    ADD_FAILURE() << "passed";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Session mod rejected incoming packet");
  }
  try {
    // This packet still reaches the hook, as the mod's own text shows: a rejection throws to the
    // caller but does not mark the mod as failed. The throw here does.
    host.OnIncomingPacket(1, {9});
    ADD_FAILURE() << "passed";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Session mod s: bad packet");
  }
  EXPECT_EQ(Record("s").status, "callback failed: bad packet");
  // A failed provider rejects everything until the next session begins.
  EXPECT_THROW(host.OnIncomingPacket(1, {0}), std::runtime_error);
  EXPECT_THROW(host.OnTickStart(10), std::runtime_error);
  // The end of a session must go through without an exception even with a failed provider, so that
  // the host's session flags are cleared.
  host.OnStateChange(kModSessionEnds, 11);
  EXPECT_FALSE(host.session_active);
  EXPECT_FALSE(host.vehicle_spawned);
  const auto lines = LogLines();
  const auto has = [&lines](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("[7][s][info] event 1 1"));
  EXPECT_TRUE(has("[9][s][info] event 5 1"));
  // OnIncomingPacket is given no tick, so the line may carry either 0 or the tick of the last
  // event.
  EXPECT_TRUE(has("[0][s][error] Packet callback rejected incoming packet") ||
              has("[9][s][error] Packet callback rejected incoming packet"));
  EXPECT_FALSE(has("[11][s][info] event 2 1"));  // failed mods get no more callbacks

  // The next session stops at once with a text that tells the player what to do.
  try {
    // Ending the session did not clear the failure; it stays with the loaded mod.
    host.OnStateChange(kModSessionBegins, 12);
    ADD_FAILURE() << "began";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Session mod s has failed; restart the client");
  }
}

// Actions out of range fail the session mod and are all zeroed; good ones are
// kept as the host's copy. Snapshots are refused for a wrong size.
TEST_F(ModHostLoad, InputActionsAndSnapshot) {
  AddMod(testing::kSessionMod);
  options_.session_mod_id = "s";
  Select("[mods]\ns=true\n");
  ModHost::Impl& host = host_->Internals();
  host.OnStateChange(kModSessionBegins, 3);
  std::array<float, QUORVEL_MOD_ACTION_COUNT> actions{};
  // Entry 1 accepts a negative value, unlike the button at entry 4 that is tried further down.
  actions[1] = -1.0f;
  actions[5] = 1.0f;
  actions[9] = 1.0f;
  host.OnInputActions(actions, 4);
  EXPECT_EQ(host.action_copy, actions);
  EXPECT_FALSE(Record("s").failed);

  const HostApi& api = Record("s").api;
  ModSessionSnapshot snapshot{};
  // One byte short is enough for a refusal, and the generation still at 0 shows that nothing was
  // filled in.
  snapshot.size = sizeof snapshot - 1;
  EXPECT_EQ(api.get_session_snapshot(api.context, &snapshot), 1);
  EXPECT_EQ(snapshot.generation, 0u);
  snapshot.size = sizeof snapshot;
  EXPECT_EQ(api.get_session_snapshot(api.context, &snapshot), 0);
  EXPECT_EQ(snapshot.generation, 1u);
  // The tick is the one given to OnInputActions, not the 3 with which the session began.
  EXPECT_EQ(snapshot.tick, 4u);
  EXPECT_EQ(api.get_session_snapshot(api.context, nullptr), 1);

  actions[4] = 0.5f;  // a button must be exactly 0 or 1
  host.OnInputActions(actions, 5);
  EXPECT_EQ(host.action_copy, (std::array<float, QUORVEL_MOD_ACTION_COUNT>{}));
  // OnInputActions does not throw as the packet hook does. The reason is kept in two places: in
  // the mod's record, and with the mod's name in fatal_text.
  EXPECT_EQ(Record("s").status, "callback failed: Invalid action value");
  EXPECT_EQ(host.fatal_text, "Session mod s: Invalid action value");
}

#ifdef _WIN32
// The example package as the build leaves it loads as it stands.
TEST_F(ModHostLoad, ExampleModLoads) {
  // The package is used where the build left it; the selection file and log stay in the temporary
  // folder, the only one TearDown deletes.
  options_.mods_root = QUORVEL_EXAMPLE_MODS_ROOT;
  Select("[mods]\nexample=true\n[mod.example]\ngreeting=hi there\n");
  EXPECT_EQ(Record("example").status, "loaded");
  host_.reset();
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "[0][example][info] hi there");
  // No session was connected, hence 0. The line is written at shutdown, after the reset above.
  EXPECT_EQ(lines[3], "[0][example][info] saw 0 session events");
}

// The example is what mod authors copy. An initialise that fails (here on a
// greeting that does not fit) is shut down and unloaded, and the next mod loads.
TEST_F(ModHostLoad, ExampleModThatFailsToInitialiseIsUnloaded) {
  options_.mods_root = QUORVEL_EXAMPLE_MODS_ROOT;
  // 128 letters are one more than the 127 bytes the mod accepts. The second mod is enabled to show
  // that loading goes on past the failure.
  Select("[mods]\nexample=true\nq3.server_compat=true\n[mod.example]\ngreeting=" + std::string(128, 'g') + "\n");
  EXPECT_EQ(Record("example").status, "Initialization failed");
  EXPECT_TRUE(Record("example").failed);
  EXPECT_FALSE(Record("example").initialised);
  EXPECT_FALSE(Record("example").module);
  EXPECT_EQ(Record("q3.server_compat").status, "loaded");
  host_.reset();
  const auto lines = LogLines();
  // The other mod writes lines of its own, so only a lower bound is checked. The example's lines
  // keep fixed places because its id sorts first and it is shut down before the next mod loads.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[1], "[0][example][error] greeting is longer than 127 bytes");
  EXPECT_EQ(lines[2], "[0][example][error] Initialization failed");
  EXPECT_EQ(lines[3], "[0][example][info] saw 0 session events");
}

// The example's own checks, called as a host that gets things wrong would:
// no descriptor, a table it does not know, no table, and shutdown after each.
TEST_F(ModHostLoad, ExampleModRefusesWhatItCannotUse) {
  // Loaded without a host. The library object has to live to the end of the test, since query and
  // the descriptor's functions point into the DLL.
  const auto library = SystemModLoader()(std::filesystem::path(QUORVEL_EXAMPLE_MODS_ROOT) / "example" / "example.dll");
  const auto query = reinterpret_cast<QuorvelModQueryFunction>(library->FindExport("QuorvelModQuery"));
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query(QUORVEL_MOD_API_VERSION, nullptr), 1);
  ModDescriptor descriptor{};
  descriptor.size = sizeof descriptor;
  ASSERT_EQ(query(QUORVEL_MOD_API_VERSION, &descriptor), 0);
  HostApi older{};
  // The size is 8 bytes short and the rest of the table is zero, so a mod that skipped the size
  // check would call a null function.
  older.size = sizeof(HostApi) - 8;
  EXPECT_NE(descriptor.initialize(descriptor.user_data, &older), 0);
  descriptor.shutdown(descriptor.user_data);  // must not call through the table
  EXPECT_NE(descriptor.initialize(descriptor.user_data, nullptr), 0);
  descriptor.shutdown(descriptor.user_data);
}

// The compatibility mod's package loads as the session provider it declares.
TEST_F(ModHostLoad, CompatibilityModLoadsAsSessionProvider) {
  options_.mods_root = QUORVEL_EXAMPLE_MODS_ROOT;
  options_.session_mod_id = "q3.server_compat";
  // The port set here has to come back in the mod's log line below, which shows that the setting
  // reached it.
  Select("[mods]\nq3.server_compat=true\n[mod.q3.server_compat]\nrelay_port=38011\n");
  EXPECT_EQ(Record("q3.server_compat").status, "loaded as session provider");
  EXPECT_TRUE(
      Logged("[0][q3.server_compat][info] Q3ServerCompat initialized; voze-vuvedi-v2, relay port 38011, optional UI "
             "capabilities disabled"));
}
#endif

}  // namespace
}  // namespace quorvel::client

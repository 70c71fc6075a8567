/*
 * Checks ParseOptions and the value readers under it against tables of argument lists. Bad lists
 * must give an exact exception type and message, and good ones must set the right fields of
 * LaunchOptions. Further tests cover the defaults, what remains after an error, how the cursor
 * moves, float rounding and the usage text. Standard input is replaced by a source that fails the
 * test when read.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace quorvel::client {
namespace {

using Args = std::vector<std::string>;

// A ticket source that must never be read.
bool NoInput(char&) {
  ADD_FAILURE() << "standard input read unexpectedly";
  return false;
}

// Starts from a fresh LaunchOptions, so fields no argument touches keep their defaults. An
// exception passes through and the options are lost; a test that needs them afterwards must call
// ParseOptions itself.
LaunchOptions Parse(const Args& args) {
  LaunchOptions options;
  ParseOptions(options, args, NoInput);
  return options;
}

// The three types expected from parsing. In the standard library invalid_argument and out_of_range
// derive from logic_error, not runtime_error, so a caller that catches only runtime_error misses
// them.
enum class Thrown { kRuntime, kInvalidArgument, kOutOfRange };

struct ErrorCase {
  const char* name;
  Args args;
  Thrown type;
  std::string text;
};

TEST(ParseOptions, RejectsBadArgumentsWithExactTypeAndText) {
  // Many numbers sit one step outside a limit: 63 and 4097 for a width of 64 to 4096, 4294967296
  // for a 32-bit seed, 86400001 for a day in milliseconds. 1e400 is too large for a double, so the
  // conversion itself fails, while 1e39 fits a double but not a float and gets the reader's own
  // message. The stod texts are the wording of Microsoft's standard library; another library words
  // them differently.
  const std::vector<ErrorCase> cases = {
      {"unknown option", {"--bogus"}, Thrown::kRuntime, "Unknown option: --bogus"},
      {"equals form matches nothing", {"--width=800"}, Thrown::kRuntime, "Unknown option: --width=800"},
      {"single dash matches nothing", {"-width", "800"}, Thrown::kRuntime, "Unknown option: -width"},
      {"names are case-sensitive", {"--Help"}, Thrown::kRuntime, "Unknown option: --Help"},
      {"empty argument", {""}, Thrown::kRuntime, "Unknown option: "},
      {"help does not stop parsing", {"--help", "stray"}, Thrown::kRuntime, "Unknown option: stray"},
      {"width 63", {"--width", "63"}, Thrown::kRuntime, "Value out of range for --width"},
      {"width 4097", {"--width", "4097"}, Thrown::kRuntime, "Value out of range for --width"},
      {"width with a fraction", {"--width", "960.5"}, Thrown::kRuntime, "Value out of range for --width"},
      {"width without digits", {"--width", "abc"}, Thrown::kInvalidArgument, "invalid stod argument"},
      {"width empty", {"--width", ""}, Thrown::kInvalidArgument, "invalid stod argument"},
      {"width trailing characters", {"--width", "12abc"}, Thrown::kRuntime, "Invalid number for --width"},
      {"width infinity", {"--width", "inf"}, Thrown::kRuntime, "Invalid number for --width"},
      {"focal not a number", {"--focal", "nan"}, Thrown::kRuntime, "Invalid number for --focal"},
      {"height beyond double", {"--height", "1e400"}, Thrown::kOutOfRange, "stod argument out of range"},
      {"near beyond float", {"--near", "1e39"}, Thrown::kRuntime, "Value out of float range for --near"},
      {"negative seed", {"--seed", "-1"}, Thrown::kRuntime, "Value out of range for --seed"},
      {"seed past 32 bits", {"--seed", "4294967296"}, Thrown::kRuntime, "Value out of range for --seed"},
      {"renderer upper case", {"--renderer", "D3D11"}, Thrown::kRuntime, "Renderer must be d3d9, d3d11 or d3d12"},
      {"renderer unknown", {"--renderer", "vulkan"}, Thrown::kRuntime, "Renderer must be d3d9, d3d11 or d3d12"},
      {"connect without host", {"--connect"}, Thrown::kRuntime, "Missing value for --connect"},
      {"vehicle short of values", {"--vehicle", "1", "2"}, Thrown::kRuntime, "Missing value for --vehicle"},
      {"matrix short of values",
       {"--matrix", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"},
       Thrown::kRuntime,
       "Missing value for --matrix"},
      {"obstacle value not a number",
       {"--obstacle", "rock", "1", "2", "x", "0", "0", "0"},
       Thrown::kInvalidArgument,
       "invalid stod argument"},
      {"port 0", {"--port", "0"}, Thrown::kRuntime, "Value out of range for --port"},
      {"port 65536", {"--port", "65536"}, Thrown::kRuntime, "Value out of range for --port"},
      {"udp port 0", {"--udp-port", "0"}, Thrown::kRuntime, "Value out of range for --udp-port"},
      {"budget 255", {"--datagram-budget", "255"}, Thrown::kRuntime, "Value out of range for --datagram-budget"},
      {"budget 3073", {"--datagram-budget", "3073"}, Thrown::kRuntime, "Value out of range for --datagram-budget"},
      {"team 3", {"--team", "3"}, Thrown::kRuntime, "Value out of range for --team"},
      {"spawn 2", {"--spawn", "2"}, Thrown::kRuntime, "Value out of range for --spawn"},
      {"frames 0", {"--frames", "0"}, Thrown::kRuntime, "Value out of range for --frames"},
      {"duration past a day", {"--duration-ms", "86400001"}, Thrown::kRuntime, "Value out of range for --duration-ms"},
      {"frame period 1001", {"--frame-ms", "1001"}, Thrown::kRuntime, "Value out of range for --frame-ms"},
      {"step 551", {"--step-ms", "551"}, Thrown::kRuntime, "Value out of range for --step-ms"},
      {"step 0", {"--step-ms", "0"}, Thrown::kRuntime, "Value out of range for --step-ms"},
      {"camera mode 3", {"--camera-mode", "3"}, Thrown::kRuntime, "Value out of range for --camera-mode"},
      {"profile seconds 0", {"--profile-seconds", "0"}, Thrown::kRuntime, "Value out of range for --profile-seconds"},
      {"profile delay 120001",
       {"--profile-delay-ms", "120001"},
       Thrown::kRuntime,
       "Value out of range for --profile-delay-ms"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    LaunchOptions options;
    try {
      ParseOptions(options, c.args, NoInput);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      // Each handler compares the type it caught with the expected one, so the right text on the
      // wrong type still fails.
      EXPECT_EQ(c.type, Thrown::kInvalidArgument);
      EXPECT_EQ(e.what(), c.text);
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(c.type, Thrown::kOutOfRange);
      EXPECT_EQ(e.what(), c.text);
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(c.type, Thrown::kRuntime);
      // This handler also catches classes derived from runtime_error, such as system_error. typeid
      // gives the dynamic type of the caught object, so those are refused.
      EXPECT_EQ(typeid(e), typeid(std::runtime_error));
      EXPECT_EQ(e.what(), c.text);
    }
  }
}

// A check looks only at the fields it names; a change to other fields goes unnoticed by that case.
struct ValueCase {
  const char* name;
  Args args;
  std::function<void(const LaunchOptions&)> check;
};

TEST(ParseOptions, SetsFieldsFromValues) {
  // Whole numbers are judged by value, not by spelling: 960, 960.0 and 9.6e2 all give 960, while
  // 960.5 is refused in the error table.
  const std::vector<ValueCase> cases = {
      {"width as integer", {"--width", "960"}, [](const LaunchOptions& o) { EXPECT_EQ(o.width, 960u); }},
      {"width written with a zero fraction",
       {"--width", "960.0"},
       [](const LaunchOptions& o) { EXPECT_EQ(o.width, 960u); }},
      {"width in exponent form", {"--width", "9.6e2"}, [](const LaunchOptions& o) { EXPECT_EQ(o.width, 960u); }},
      {"bounds are inclusive",
       {"--width", "64", "--height", "4096"},
       [](const LaunchOptions& o) {
         EXPECT_EQ(o.width, 64u);
         EXPECT_EQ(o.height, 4096u);
       }},
      {"largest seed",
       {"--seed", "4294967295"},
       [](const LaunchOptions& o) { EXPECT_EQ(o.texture_seed, 4294967295u); }},
      {"seed 0", {"--seed", "0"}, [](const LaunchOptions& o) { EXPECT_EQ(o.texture_seed, 0u); }},
      {"value that looks like an option",
       {"--name", "--help"},
       [](const LaunchOptions& o) {
         // A value is taken as it stands even when it begins with dashes, so --help becomes the
         // handle and does not set the help flag.
         EXPECT_EQ(o.game.connection_settings.handle, "--help");
         EXPECT_FALSE(o.help);
       }},
      {"connect",
       {"--local", "--connect", "example.test"},
       [](const LaunchOptions& o) {
         // --connect turns multiplayer on or leaves it on even after --local, and connect_given
         // records that a host was named on the command line.
         EXPECT_TRUE(o.multiplayer);
         EXPECT_TRUE(o.game.connect_given);
         EXPECT_EQ(o.game.connection_settings.host, "example.test");
       }},
      {"connection numbers",
       {"--port", "65535", "--udp-port", "1", "--datagram-budget", "256", "--name", "Ann", "--password",
        "secret words"},
       [](const LaunchOptions& o) {
         const net::ServerConnectionSettings& s = o.game.connection_settings;
         EXPECT_EQ(s.port, 65535u);
         // 1 is the lowest port the option takes. The default of 0 cannot be asked for, since
         // --udp-port 0 is an error.
         EXPECT_EQ(s.udp_port, 1u);
         // The lower limit, as 255 is refused; the upper limit, 3072, is also the default.
         EXPECT_EQ(s.datagram_budget, 256u);
         EXPECT_EQ(s.handle, "Ann");
         EXPECT_EQ(s.password, "secret words");
       }},
      {"team and spawn",
       {"--team", "0", "--spawn", "1"},
       [](const LaunchOptions& o) {
         // 0 is accepted here although the usage text lists only 1 and 2; 3 is refused.
         EXPECT_EQ(o.game.team, 0u);
         EXPECT_EQ(o.game.spawn_vehicle, 1u);
         // The flag tells a chosen vehicle from a default one, which the number alone cannot show.
         EXPECT_TRUE(o.game.spawn_given);
       }},
      {"static then local keeps static",
       {"--static", "--local"},
       [](const LaunchOptions& o) {
         // --local does not undo an earlier --static.
         EXPECT_TRUE(o.static_scene);
         EXPECT_FALSE(o.multiplayer);
       }},
      {"multiplayer then static",
       {"--multiplayer", "--static"},
       [](const LaunchOptions& o) {
         EXPECT_TRUE(o.static_scene);
         // --static clears multiplayer, even when it was asked for just before.
         EXPECT_FALSE(o.multiplayer);
       }},
      {"static then multiplayer keeps both flags",
       {"--static", "--multiplayer"},
       [](const LaunchOptions& o) {
         // The two switches are not symmetric: --multiplayer sets its own flag but leaves
         // static_scene alone, so in this order both are true. Code that reads the options has to
         // allow for that pair.
         EXPECT_TRUE(o.static_scene);
         EXPECT_TRUE(o.multiplayer);
       }},
      {"display mode: later wins",
       {"--fullscreen", "--windowed"},
       [](const LaunchOptions& o) { EXPECT_EQ(o.game.display_mode_override, 0); }},
      {"presentation switches",
       {"--renderer", "d3d12", "--warp", "--hidden", "--no-vsync", "--legacy-present", "--fullscreen", "--no-mods",
        "--help"},
       [](const LaunchOptions& o) {
         EXPECT_EQ(o.game.renderer_name, "d3d12");
         EXPECT_TRUE(o.warp);
         EXPECT_TRUE(o.hidden);
         EXPECT_FALSE(o.game.vsync);
         EXPECT_TRUE(o.game.legacy_present);
         // The override has three states: -1 when neither switch is given, 0 for --windowed and 1
         // for --fullscreen.
         EXPECT_EQ(o.game.display_mode_override, 1);
         EXPECT_TRUE(o.game.no_mods);
         EXPECT_TRUE(o.help);
       }},
      {"limits",
       {"--frames", "1000000", "--duration-ms", "86400000", "--frame-ms", "1", "--profile-delay-ms", "0",
        "--profile-seconds", "300", "--step-ms", "550", "--camera-mode", "2"},
       [](const LaunchOptions& o) {
         EXPECT_EQ(o.frame_limit, 1000000u);
         // One day, 24 * 60 * 60 * 1000 ms, is still allowed; one millisecond more is refused.
         EXPECT_EQ(o.game.duration_limit_ms, 86400000u);
         EXPECT_EQ(o.game.frame_period_ms, 1u);
         EXPECT_EQ(o.game.profile_delay_ms, 0u);
         EXPECT_EQ(o.game.profile_seconds, 300u);
         // The largest step allowed, since 551 is refused.
         EXPECT_EQ(o.local_step_ms, 550u);
         EXPECT_EQ(o.camera_mode, 2u);
       }},
      {"paths and texts",
       {"--data",         "d",       "--screenshot",  "s.png",   "--report",         "r.json",
        "--trace",        "t.jsonl", "--profile",     "p.jsonl", "--session-script", "ss.txt",
        "--input-script", "in.txt",  "--user-dir",    "u",       "--keymaps-dir",    "k",
        "--mods-dir",     "m",       "--mods-config", "mc.ini",  "--mods-log",       "ml.log",
        "--session-mod",  "relay",   "--map",         "canyon",  "--shape",          "scout"},
       [](const LaunchOptions& o) {
         // The fifteen values all differ, so an option stored in another's field shows up as a
         // mismatch. Keep them distinct when adding one.
         EXPECT_EQ(o.data_folder, "d");
         EXPECT_EQ(o.screenshot_file, "s.png");
         EXPECT_EQ(o.report_file, "r.json");
         EXPECT_EQ(o.trace_file, "t.jsonl");
         EXPECT_EQ(o.game.profile_file, "p.jsonl");
         EXPECT_EQ(o.game.session_script_file, "ss.txt");
         EXPECT_EQ(o.input_script_file, "in.txt");
         EXPECT_EQ(o.game.player_folder, "u");
         EXPECT_EQ(o.game.keymaps_folder, "k");
         EXPECT_EQ(o.game.mods_folder, "m");
         EXPECT_EQ(o.game.mods_config_file, "mc.ini");
         EXPECT_EQ(o.game.mods_log_file, "ml.log");
         EXPECT_EQ(o.game.session_mod_id, "relay");
         EXPECT_EQ(o.map_name, "canyon");
         EXPECT_EQ(o.scene_shape_name, "scout");
       }},
      {"scene numbers",
       {"--vehicle", "1",   "-2.5", "3e1",       "--euler", "0.5",   "0",   "-0.25",   "--camera",
        "4",         "5",   "6",    "--look-at", "7",       "8",     "9",   "--focal", "512.5",
        "--center",  "100", "50.5", "--near",    "0.5",     "--far", "2000"},
       [](const LaunchOptions& o) {
         // -2.5 is read as a number despite its dash, and 3e1 becomes 30. The parentheses around
         // the array keep the macro from splitting its arguments at the commas inside the braces.
         EXPECT_EQ(o.vehicle_position, (std::array<float, 3>{1.0f, -2.5f, 30.0f}));
         EXPECT_TRUE(o.vehicle_given);
         EXPECT_EQ(o.vehicle_angles, (std::array<float, 3>{0.5f, 0.0f, -0.25f}));
         EXPECT_EQ(o.camera_position, (std::array<float, 3>{4.0f, 5.0f, 6.0f}));
         EXPECT_TRUE(o.camera_given);
         EXPECT_EQ(o.look_at, (std::array<float, 3>{7.0f, 8.0f, 9.0f}));
         EXPECT_TRUE(o.look_at_given);
         // 512.5, like the other fractions in this case, is exact in binary, so comparing with
         // EXPECT_EQ needs no tolerance.
         EXPECT_EQ(o.focal_length, 512.5);
         EXPECT_TRUE(o.focal_given);
         EXPECT_EQ(o.centre_x, 100.0);
         EXPECT_EQ(o.centre_y, 50.5);
         EXPECT_TRUE(o.centre_given);
         EXPECT_EQ(o.near_plane, 0.5f);
         EXPECT_EQ(o.far_plane, 2000.0f);
         // A camera given by position and look-at point must not count as a matrix.
         EXPECT_FALSE(o.matrix_given);
       }},
      {"matrix row by row",
       {"--matrix", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "0.125"},
       [](const LaunchOptions& o) {
         // The twelve values fill the array in the order written. The last is 0.125 rather than
         // 12, so it also shows that fractions survive.
         EXPECT_EQ(o.camera_matrix, (std::array<double, 12>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0.125}));
         EXPECT_TRUE(o.matrix_given);
       }},
      {"obstacles append in order",
       {"--obstacle", "rock", "1", "2", "3", "0.1", "0.2", "0.3", "--obstacle", "tree", "-1", "0", "0", "0", "0", "4"},
       [](const LaunchOptions& o) {
         // Stops this check before the indexing below if an obstacle is missing. ASSERT returns
         // only from the lambda, so the loop goes on to the next case.
         ASSERT_EQ(o.obstacles.size(), 2u);
         const ObstacleSpec& a = o.obstacles[0];
         EXPECT_EQ(a.shape, "rock");
         EXPECT_EQ(a.x, 1.0f);
         EXPECT_EQ(a.y, 2.0f);
         EXPECT_EQ(a.z, 3.0f);
         EXPECT_EQ(a.roll, 0.1f);
         EXPECT_EQ(a.pitch, 0.2f);
         EXPECT_EQ(a.yaw, 0.3f);
         EXPECT_EQ(o.obstacles[1].shape, "tree");
         EXPECT_EQ(o.obstacles[1].x, -1.0f);
         // The last of the six numbers. The order after the shape is x, y, z, roll, pitch, yaw.
         EXPECT_EQ(o.obstacles[1].yaw, 4.0f);
       }},
      {"later option overwrites",
       {"--width", "800", "--width", "1024"},
       [](const LaunchOptions& o) { EXPECT_EQ(o.width, 1024u); }},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Unlike in the error table, an exception here is not caught and ends the whole test, leaving
    // later cases unchecked.
    c.check(Parse(c.args));
  }
}

// Parses an empty list, so it shows what a launch without options gets. Several of these values
// also stand in the usage text, such as melee, tank_1, 960, 720, 5000 and 15; change both
// together.
TEST(ParseOptions, DefaultsMatchTheDocumentedValues) {
  const LaunchOptions o = Parse({});
  EXPECT_TRUE(o.multiplayer);
  EXPECT_FALSE(o.static_scene);
  EXPECT_FALSE(o.help);
  EXPECT_EQ(o.map_name, "melee");
  EXPECT_EQ(o.scene_shape_name, "tank_1");
  EXPECT_EQ(o.width, 960u);
  EXPECT_EQ(o.height, 720u);
  EXPECT_EQ(o.texture_seed, 1u);
  EXPECT_EQ(o.focal_length, 480.0);
  EXPECT_EQ(o.centre_x, 320.0);
  EXPECT_EQ(o.centre_y, 240.0);
  EXPECT_EQ(o.near_plane, 0.25f);
  EXPECT_EQ(o.far_plane, 10000.0f);
  // Empty means that no folder was named; parsing does not fill in a default path.
  EXPECT_TRUE(o.data_folder.empty());

  const GameOptions& g = o.game;
  EXPECT_EQ(g.renderer_name, "d3d11");
  EXPECT_EQ(g.profile_delay_ms, 5000u);
  EXPECT_EQ(g.profile_seconds, 15u);
  EXPECT_TRUE(g.vsync);
  // -1 means that neither display switch was given, which 0 could not express because it stands
  // for windowed.
  EXPECT_EQ(g.display_mode_override, -1);
  EXPECT_FALSE(g.frame_hook);
  const net::ServerConnectionSettings& s = g.connection_settings;
  EXPECT_EQ(s.host, "127.0.0.1");
  EXPECT_EQ(s.handle, "Player");
  EXPECT_EQ(s.password, "");
  EXPECT_EQ(s.port, 2627u);
  EXPECT_EQ(s.timeout_ms, 15000u);
  EXPECT_EQ(s.udp_port, 0u);
  EXPECT_FALSE(s.interactive_login);
  // The default is also the maximum, so --datagram-budget can only lower it.
  EXPECT_EQ(s.datagram_budget, 3072u);
}

// Options are applied one by one with no rollback. --width 800 is stored before --bogus throws,
// and --height 600 is never reached, so the height stays at its default of 720.
TEST(ParseOptions, KeepsWhatWasParsedBeforeAnError) {
  LaunchOptions options;
  EXPECT_THROW(ParseOptions(options, {"--width", "800", "--bogus", "--height", "600"}, NoInput), std::runtime_error);
  EXPECT_EQ(options.width, 800u);
  EXPECT_EQ(options.height, 720u);
}

TEST(ValueReaders, CursorStopsOnTheLastValueRead) {
  const Args args = {"--center", "1", "2", "--far"};
  // The cursor starts on the option's name at index 0, and each read steps forward before taking a
  // value: 1 at index 1, 2 at index 2, --far at index 3. It rests on the last value used, so a
  // caller's loop must step past it to find the next option.
  OptionCursor cursor{args, 0, "--center"};
  EXPECT_EQ(ParseNumberOption(cursor), 1.0);
  // Equal bounds accept just the one number, which shows that both ends are inclusive.
  EXPECT_EQ(ParseIntegerOption(cursor, 2, 2), 2);
  EXPECT_EQ(cursor.index, 2u);
  // The reader does not treat a leading dash as the end of the values; it hands over whatever
  // comes next.
  EXPECT_EQ(NextOptionValue(cursor), "--far");
  EXPECT_EQ(cursor.index, 3u);
  try {
    NextOptionValue(cursor);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    // The message names the option held by the cursor, not --far, where the index stands.
    EXPECT_STREQ(e.what(), "Missing value for --center");
  }
}

TEST(ValueReaders, FloatNarrowsToTheNearestFloat) {
  // 0.1 as a double differs from 0.1f; the reader must round once to float.
  const Args args = {"--near", "0.1", "3.4028235e38"};
  OptionCursor cursor{args, 0, "--near"};
  EXPECT_EQ(ParseFloatOption(cursor), 0.1f);
  // As a double this is slightly above the largest float, about 3.40282347e38, yet it rounds to
  // that float. A range check on the double before narrowing would wrongly refuse it, so the limit
  // has to apply to the rounded result.
  EXPECT_EQ(ParseFloatOption(cursor), 3.4028235e38f);
}

TEST(UsageText, IsTheDocumentedTextByteForByte) {
  // Adjacent literals are joined with nothing between them, so a line ends only where \n is
  // written; the sentence about connect.ini spans two literals but is one line of output. Any
  // change to the usage text, even a space, has to be repeated here.
  const std::string expected =
      "Quorvel standalone client - original asset scene\n"
      "--data DIR --map melee --shape tank_1 --width 960 --height 720\n"
      "--vehicle X Y Z --euler ROLL PITCH YAW (radians)\n"
      "--camera X Y Z --look-at X Y Z\n"
      "--matrix (12 row-major values) --focal N --center X Y --near N --far N\n"
      "--renderer d3d9|d3d11|d3d12 (12 uses D3D11-on-12)\n"
      "--config FILE --seed N --warp --hidden --frames N --screenshot FILE.png --report FILE.json\n"
      "The default data directory is beside QuorvelClient.exe. Explicit relative paths use the working directory.\n"
      "Configuration: one option per line without --; quote paths with spaces. Later options win.\n"
      "Startup opens the original server-address and login screens.\n"
      "--local drives the Tank offline; --static preserves scene inspection.\n"
      "W/S move, A/D strafe, arrows turn, mouse turns/tilts, Q/Z hover thrust, J jump.\n"
      "Numpad +/- adjusts drive thrust. F2 cycles camera, [/] adjusts distance, B toggles mouse.\n"
      "--camera-mode 0|1|2 --step-ms N --trace FILE.jsonl --input-script FILE.txt\n"
      "Script rows: time_ms turn move strafe jet tilt roll jump (normalized core controls).\n"
      "--obstacle SHAPE X Y Z ROLL PITCH YAW adds an original static model. Escape closes.\n"
      "Multiplayer: --multiplayer for startup UI, or --connect HOST --port PORT --name NAME for automatic login.\n"
      "--password PASSWORD --team 1|2 --spawn 0|1 (Tank|Scout) --duration-ms N --frame-ms N --no-vsync\n"
      "connect.ini ([connect] address= port=) beside Quorvel.exe, or beside this executable, names a server joined at "
      "start.\n"
      "--session-script FILE uses real-time command rows.\n"
      "--legacy-present uses the older DX11 presentation path for comparison.\n"
      "--profile NEW_FILE.jsonl --profile-delay-ms 5000 --profile-seconds 15 records complete multiplayer frames.\n"
      "Native DLL mods: --mods-dir DIR --mods-config FILE --mods-log FILE --session-mod ID --no-mods\n"
      "Mods are disabled until enabled in client-mods.ini beside the executable.\n"
      "--user-dir DIR keeps preferences, client-mods.ini, its log and mods there instead.\n"
      "Quorvel.exe passes %APPDATA%\\Quorvel to installed copies.\n";
  EXPECT_EQ(UsageText(), expected);
}

}  // namespace
}  // namespace quorvel::client

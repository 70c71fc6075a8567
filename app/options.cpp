/*
 * Turns a list of arguments into LaunchOptions. ParseOptions hands the list to ParseList, which
 * looks each option up in the table of OptionValueCount and then offers it to three groups of
 * readers in turn. A shared OptionCursor moves forward with every value a reader takes, and so
 * tells the loop where the next option starts. A config file is split into the same kind of list
 * and parsed in place by the same loop, so its options take effect at the position of --config.
 * Errors travel as exceptions, and whatever was applied before one stays in the result.
 */
#include "app/options.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>

#include "data/file_paths.h"
#include "net/protocol/secure_wipe.h"

namespace quorvel::client {
namespace {

// Builds the message as an owned string, because the option is only a view into an argument list.
// For a config file that list is destroyed while the exception is still on its way up.
std::runtime_error OptionError(std::string_view prefix, std::string_view option) {
  std::string text(prefix);
  text.append(option);
  return std::runtime_error(text);
}

// Copies the bytes into a u8string so that the path reads them as UTF-8. A path built straight
// from a std::string would use the active code page on Windows and garble non-ASCII folder names.
std::filesystem::path Utf8Path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// The cast loses nothing: both bounds are unsigned 32-bit values, and the parser has already
// thrown for a number outside them.
std::uint32_t ReadUint32(OptionCursor& cursor, std::uint32_t minimum, std::uint32_t maximum) {
  return static_cast<std::uint32_t>(ParseIntegerOption(cursor, minimum, maximum));
}

std::filesystem::path ReadPath(OptionCursor& cursor) { return Utf8Path(NextOptionValue(cursor)); }

// The array's length decides how many arguments are consumed, three for a std::array<float, 3>.
// Elements are stored as they are parsed, so a failure at the third leaves the first two changed.
template <typename T, std::size_t N>
void ReadFloats(OptionCursor& cursor, std::array<T, N>& values) {
  for (T& value : values) value = ParseFloatOption(cursor);
}

// Declared ahead because the calls form a loop: ParseList applies an option, and the --config
// reader calls ParseList again for the file's tokens.
void ParseList(LaunchOptions& options, const std::vector<std::string>& arguments, const ByteSource& ticket_input,
               bool inside_config);

// A config file's bytes and tokens. They may hold the password, so no copy
// is left behind: the bytes are read without a stream buffer, nothing grows
// after it was filled, and everything is wiped when done, errors included.
struct OptionFile {
  std::string content;
  std::string scratch;
  std::vector<std::string> tokens;
  OptionFile() = default;
  OptionFile(const OptionFile&) = delete;
  OptionFile& operator=(const OptionFile&) = delete;
  ~OptionFile() {
    server::protocol::WipeString(content);
    server::protocol::WipeString(scratch);
    for (std::string& token : tokens) server::protocol::WipeString(token);
  }
};

// A fixed set that ignores the locale and takes any char value, including the negative ones that
// std::isspace must not be given. Counting '\r' as blank lets files with CRLF line ends split like
// those with plain line feeds.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Each line: a first word that becomes "--word", then tokens read like the
// standard quoted-string extractor ('"' delimits, '\' escapes, a quote left
// open drops its token). `take` gets each token in `scratch`.
template <typename Take>
void SplitOptionFile(const std::string& content, std::string& scratch, Take take) {
  std::size_t next = 0;
  while (next < content.size()) {
    const std::size_t found = content.find('\n', next);
    const std::size_t end = found == std::string::npos ? content.size() : found;
    std::size_t i = next;
    // Moves to the following line before this one is examined, so the continue for empty and
    // comment lines and the early break below both resume at the right place.
    next = end + 1;
    const auto skip_blanks = [&] {
      while (i < end && IsBlank(content[i])) ++i;
    };
    const auto plain_word = [&] {
      while (i < end && !IsBlank(content[i])) scratch.push_back(content[i++]);
    };
    skip_blanks();
    // '#' starts a comment only as the first non-blank character. In "port 80 # note" the '#' and
    // "note" become tokens of their own, and ParseList then rejects "#" as an unknown option.
    if (i == end || content[i] == '#') continue;
    // The dashes are added unconditionally, so a line must name its option without them: "port 80"
    // gives "--port" and "80", while "--port 80" gives "----port", which no rule matches.
    scratch.assign("--");
    plain_word();
    // Catches only a line's first word, and does so before any of the file's options are applied.
    // A later token, as in "warp --config x", passes here and is stopped by the inside_config test
    // when the option is applied.
    if (scratch == "--config") throw std::runtime_error("Recursive config is unsupported");
    take();
    for (skip_blanks(); i < end; skip_blanks()) {
      scratch.clear();
      // Outside quotes a backslash is an ordinary character, so an unquoted Windows path needs no
      // doubling. Within quotes it must be doubled, or it vanishes: "C:\new" yields C:new.
      if (content[i] != '"') {
        plain_word();
        take();
        continue;
      }
      // Tracks the closing quote separately from the text, since an empty pair of quotes is a
      // valid token of length zero. For name "A \"B\"" the tokens are --name and A "B".
      bool closed = false;
      for (++i; i < end;) {
        char c = content[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\') {
          if (i == end) break;
          c = content[i++];
        }
        scratch.push_back(c);
      }
      // Leaves the whole line, not just the token. Tokens taken earlier on the line stay in the
      // list, so an option that lost its value this way goes on to read the next line's first
      // token instead.
      if (!closed) break;
      take();
    }
  }
}

void ReadOptionFile(const std::filesystem::path& path, OptionFile& file) {
  std::ifstream in;
  // The request for an unbuffered stream comes before open, because some standard libraries ignore
  // it once a file is open.
  in.rdbuf()->pubsetbuf(nullptr, 0);
  in.open(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open client config");
  std::error_code error;
  const std::uint64_t size = data::FileSize(path, error);
  // Without a usable size the file is read to its end character by character; otherwise one read
  // fills a string sized beforehand.
  if (error || size > file.content.max_size()) {
    file.content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    file.content.resize(static_cast<std::size_t>(size));
    in.read(file.content.data(), static_cast<std::streamsize>(size));
    // Trims to what was really read, so a file that shrank after its size was taken leaves no
    // trailing zero bytes to be parsed as text.
    file.content.resize(static_cast<std::size_t>(in.gcount()));
  }
  // No token is longer than the file; count them first, then copy each once.
  file.scratch.reserve(file.content.size() + 2);
  std::size_t count = 0;
  SplitOptionFile(file.content, file.scratch, [&] { ++count; });
  // Both passes run over the same unchanged content and so yield the same number of tokens.
  // Reserving that number keeps the vector from moving its strings while the second pass fills it.
  file.tokens.reserve(count);
  SplitOptionFile(file.content, file.scratch, [&] { file.tokens.push_back(file.scratch); });
}

// Run mode, connection and the player folders.
bool ApplyConnectionOption(LaunchOptions& options, OptionCursor& cursor, const ByteSource& ticket_input) {
  GameOptions& game = options.game;
  net::ServerConnectionSettings& connection = game.connection_settings;
  const std::string_view name = cursor.option;
  if (name == "--multiplayer") {
    options.multiplayer = true;
  } else if (name == "--local") {
    options.multiplayer = false;
  } else if (name == "--static") {
    // A later --multiplayer or --connect switches multiplayer back on but does not clear this
    // flag.
    options.static_scene = true;
    options.multiplayer = false;
  } else if (name == "--connect") {
    connection.host = NextOptionValue(cursor);
    options.multiplayer = true;
    game.connect_given = true;
  } else if (name == "--port") {
    connection.port = ReadUint32(cursor, 1, 65535);
  } else if (name == "--udp-port") {
    connection.udp_port = ReadUint32(cursor, 1, 65535);
  } else if (name == "--datagram-budget") {
    // The lower bound of 256 rules out negative numbers, so the change to unsigned keeps the
    // value.
    connection.datagram_budget = static_cast<std::uint64_t>(ParseIntegerOption(cursor, 256, 3072));
  } else if (name == "--name") {
    connection.handle = NextOptionValue(cursor);
  } else if (name == "--password") {
    // Clears an earlier password first, because assigning a new string does not by itself
    // overwrite the old characters in memory.
    WipeSecret(connection.password);
    connection.password = NextOptionValue(cursor);
  } else if (name == "--launcher-ticket-stdin") {
    // Takes no argument: the ticket comes from the byte source and is handed the same field that
    // --password fills. The source is passed on into config files too, so the option works there
    // as well.
    TakeLauncherTicket(ticket_input, connection.password);
  } else if (name == "--team") {
    // 0 is accepted besides the 1 and 2 of the help text; it is also the field's default.
    game.team = ReadUint32(cursor, 0, 2);
  } else if (name == "--spawn") {
    game.spawn_vehicle = ReadUint32(cursor, 0, 1);
    // Distinguishes an explicit "--spawn 0" from the default, which is 0 as well.
    game.spawn_given = true;
  } else if (name == "--session-script") {
    game.session_script_file = ReadPath(cursor);
  } else if (name == "--user-dir") {
    game.player_folder = ReadPath(cursor);
  } else if (name == "--keymaps-dir") {
    game.keymaps_folder = ReadPath(cursor);
  } else if (name == "--mods-dir") {
    game.mods_folder = ReadPath(cursor);
  } else if (name == "--mods-config") {
    game.mods_config_file = ReadPath(cursor);
  } else if (name == "--mods-log") {
    game.mods_log_file = ReadPath(cursor);
  } else if (name == "--session-mod") {
    game.session_mod_id = NextOptionValue(cursor);
  } else if (name == "--no-mods") {
    game.no_mods = true;
  } else {
    return false;
  }
  return true;
}

// Presentation, limits and output.
bool ApplyPresentationOption(LaunchOptions& options, OptionCursor& cursor, const ByteSource& ticket_input,
                             bool inside_config) {
  GameOptions& game = options.game;
  const std::string_view name = cursor.option;
  if (name == "--renderer") {
    std::string renderer = NextOptionValue(cursor);
    // Checked before the assignment, so a rejected name leaves the earlier choice intact. The
    // comparison is exact: "D3D11" is refused.
    if (renderer != "d3d9" && renderer != "d3d11" && renderer != "d3d12") {
      throw std::runtime_error("Renderer must be d3d9, d3d11 or d3d12");
    }
    game.renderer_name = std::move(renderer);
  } else if (name == "--warp") {
    options.warp = true;
  } else if (name == "--width") {
    // Stored in the outer LaunchOptions, not in the field of the same name in GameOptions. The
    // same holds for height, frame limit, hidden, warp, and the screenshot, report and trace
    // files.
    options.width = ReadUint32(cursor, 64, 4096);
  } else if (name == "--height") {
    options.height = ReadUint32(cursor, 64, 4096);
  } else if (name == "--hidden") {
    options.hidden = true;
  } else if (name == "--windowed") {
    // Replaces the default of -1, which means the saved preference. No option restores -1, so
    // after --windowed a later option can only switch to fullscreen.
    game.display_mode_override = 0;
  } else if (name == "--fullscreen") {
    game.display_mode_override = 1;
  } else if (name == "--no-vsync") {
    game.vsync = false;
  } else if (name == "--legacy-present") {
    game.legacy_present = true;
  } else if (name == "--frames") {
    // Starts at 1 because 0 stands for no limit. A limit set in a config file can therefore be
    // replaced by a later option, but not removed.
    options.frame_limit = ReadUint32(cursor, 1, 1000000);
  } else if (name == "--duration-ms") {
    // The upper bound is one day: 24 x 3600 x 1000 = 86400000 ms.
    game.duration_limit_ms = ReadUint32(cursor, 1, 86400000);
  } else if (name == "--frame-ms") {
    game.frame_period_ms = ReadUint32(cursor, 1, 1000);
  } else if (name == "--screenshot") {
    options.screenshot_file = ReadPath(cursor);
  } else if (name == "--report") {
    options.report_file = ReadPath(cursor);
  } else if (name == "--trace") {
    options.trace_file = ReadPath(cursor);
  } else if (name == "--profile") {
    game.profile_file = ReadPath(cursor);
  } else if (name == "--profile-delay-ms") {
    game.profile_delay_ms = ReadUint32(cursor, 0, 120000);
  } else if (name == "--profile-seconds") {
    game.profile_seconds = ReadUint32(cursor, 1, 300);
  } else if (name == "--config") {
    // A nested --config could name its own file and never end.
    if (inside_config) throw std::runtime_error("Recursive config is unsupported");
    // Lives in this scope so that its destructor wipes the text after the nested parse, including
    // when reading or parsing throws. The nested cursors hold views into its tokens, so it must
    // outlast that call.
    OptionFile file;
    ReadOptionFile(ReadPath(cursor), file);
    ParseList(options, file.tokens, ticket_input, true);
  } else if (name == "--help") {
    // Only sets a flag. Parsing continues, and a mistake after --help still throws.
    options.help = true;
  } else {
    return false;
  }
  return true;
}

// The local scene.
bool ApplyLocalSceneOption(LaunchOptions& options, OptionCursor& cursor) {
  const std::string_view name = cursor.option;
  if (name == "--data") {
    options.data_folder = ReadPath(cursor);
  } else if (name == "--map") {
    options.map_name = NextOptionValue(cursor);
  } else if (name == "--shape") {
    options.scene_shape_name = NextOptionValue(cursor);
  } else if (name == "--seed") {
    // A double holds every 32-bit integer exactly, so even the largest seed survives the trip
    // through the number parser.
    options.texture_seed = ReadUint32(cursor, 0, 4294967295u);
  } else if (name == "--step-ms") {
    // 0 means real time and cannot be given here; it is in effect only when the option is absent.
    options.local_step_ms = ReadUint32(cursor, 1, 550);
  } else if (name == "--camera-mode") {
    options.camera_mode = ReadUint32(cursor, 0, 2);
  } else if (name == "--input-script") {
    options.input_script_file = ReadPath(cursor);
  } else if (name == "--obstacle") {
    // Filled completely before it is added, so a bad number leaves no half-read obstacle in the
    // list. Repeated --obstacle options accumulate, unlike the options that overwrite an earlier
    // value.
    ObstacleSpec obstacle;
    obstacle.shape = NextOptionValue(cursor);
    for (float* value : {&obstacle.x, &obstacle.y, &obstacle.z, &obstacle.roll, &obstacle.pitch, &obstacle.yaw}) {
      *value = ParseFloatOption(cursor);
    }
    options.obstacles.push_back(std::move(obstacle));
  } else if (name == "--vehicle") {
    ReadFloats(cursor, options.vehicle_position);
    // Set only after all three numbers were read, so the flag never vouches for a partly parsed
    // position.
    options.vehicle_given = true;
  } else if (name == "--euler") {
    ReadFloats(cursor, options.vehicle_angles);
  } else if (name == "--camera") {
    ReadFloats(cursor, options.camera_position);
    options.camera_given = true;
  } else if (name == "--look-at") {
    ReadFloats(cursor, options.look_at);
    options.look_at_given = true;
  } else if (name == "--matrix") {
    // Read in row order, four values to a row, so the fifth argument is the first element of the
    // second row. The values stay doubles and skip the float range check.
    for (double& value : options.camera_matrix) value = ParseNumberOption(cursor);
    options.matrix_given = true;
  } else if (name == "--focal") {
    options.focal_length = ParseNumberOption(cursor);
    options.focal_given = true;
  } else if (name == "--center") {
    options.centre_x = ParseNumberOption(cursor);
    options.centre_y = ParseNumberOption(cursor);
    options.centre_given = true;
  } else if (name == "--near") {
    options.near_plane = ParseFloatOption(cursor);
  } else if (name == "--far") {
    options.far_plane = ParseFloatOption(cursor);
  } else {
    return false;
  }
  return true;
}

// Relies on short-circuit evaluation: the first group that knows the option consumes its values
// and the others are not asked. The throw is reached only for a name that has a row in the table
// but no reader.
void ApplyOption(LaunchOptions& options, OptionCursor& cursor, const ByteSource& ticket_input, bool inside_config) {
  if (!ApplyConnectionOption(options, cursor, ticket_input) &&
      !ApplyPresentationOption(options, cursor, ticket_input, inside_config) &&
      !ApplyLocalSceneOption(options, cursor)) {
    throw OptionError("Unknown option: ", cursor.option);
  }
}

void ParseList(LaunchOptions& options, const std::vector<std::string>& arguments, const ByteSource& ticket_input,
               bool inside_config) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    OptionCursor cursor{arguments, i, arguments[i]};
    const std::optional<std::size_t> values = OptionValueCount(cursor.option);
    // Tests whether a count exists, not whether it is zero: a flag such as --warp has the count 0
    // and passes.
    if (!values) throw OptionError("Unknown option: ", cursor.option);
    ApplyOption(options, cursor, ticket_input, inside_config);
    // The table and the readers must agree: the launcher hand-off relies on it.
    assert(cursor.index == i + *values);
    // Continues from the last value consumed. For "--center 320 240 --help" the cursor goes from 0
    // to 2, i becomes 2, and the loop's increment lands on --help at 3.
    i = cursor.index;
  }
}

}  // namespace

// The table is the first gate for every argument, so a new option needs a row here as well as a
// branch in one of the Apply functions. Names match exactly, including case and dashes.
std::optional<std::size_t> OptionValueCount(std::string_view name) {
  struct Rule {
    std::string_view name;
    std::size_t values;
  };
  // Each count is the number of reads its branch performs: --obstacle has 7 for one shape name and
  // six floats, --center has 2. The assert in ParseList compares the two, but only in builds that
  // keep asserts.
  static constexpr Rule kRules[] = {
      {"--multiplayer", 0},
      {"--local", 0},
      {"--static", 0},
      {"--connect", 1},
      {"--port", 1},
      {"--udp-port", 1},
      {"--datagram-budget", 1},
      {"--name", 1},
      {"--password", 1},
      {"--launcher-ticket-stdin", 0},
      {"--team", 1},
      {"--spawn", 1},
      {"--session-script", 1},
      {"--user-dir", 1},
      {"--keymaps-dir", 1},
      {"--mods-dir", 1},
      {"--mods-config", 1},
      {"--mods-log", 1},
      {"--session-mod", 1},
      {"--no-mods", 0},
      {"--renderer", 1},
      {"--warp", 0},
      {"--width", 1},
      {"--height", 1},
      {"--hidden", 0},
      {"--windowed", 0},
      {"--fullscreen", 0},
      {"--no-vsync", 0},
      {"--legacy-present", 0},
      {"--frames", 1},
      {"--duration-ms", 1},
      {"--frame-ms", 1},
      {"--screenshot", 1},
      {"--report", 1},
      {"--trace", 1},
      {"--profile", 1},
      {"--profile-delay-ms", 1},
      {"--profile-seconds", 1},
      {"--config", 1},
      {"--help", 0},
      {"--data", 1},
      {"--map", 1},
      {"--shape", 1},
      {"--seed", 1},
      {"--step-ms", 1},
      {"--camera-mode", 1},
      {"--input-script", 1},
      {"--obstacle", 7},
      {"--vehicle", 3},
      {"--euler", 3},
      {"--camera", 3},
      {"--look-at", 3},
      {"--matrix", 12},
      {"--focal", 1},
      {"--center", 2},
      {"--near", 1},
      {"--far", 1},
  };
  const auto* rule = std::find_if(std::begin(kRules), std::end(kRules), [&](const Rule& r) { return r.name == name; });
  if (rule == std::end(kRules)) return std::nullopt;
  return rule->values;
}

std::string NextOptionValue(OptionCursor& cursor) {
  // Steps first, since the index still points at the option or at the value read last. The next
  // argument is taken whatever it looks like, which lets negative numbers through but also makes
  // "--name --port" set the name to "--port".
  ++cursor.index;
  if (cursor.index >= cursor.arguments.size()) throw OptionError("Missing value for ", cursor.option);
  return cursor.arguments[cursor.index];
}

// Accepts whatever strtod does, such as "1e3" or "0x10", as long as nothing follows the number.
double ParseNumberOption(OptionCursor& cursor) {
  const std::string text = NextOptionValue(cursor);
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtod sets errno on a range error but does not reset it on success, so a stale ERANGE would
  // otherwise reject a good number.
  errno = 0;
  const double value = std::strtod(begin, &end);
  // Covers an empty value and text that does not begin with a number; strtod then leaves end at
  // the start.
  if (end == begin) throw std::invalid_argument("invalid stod argument");
  if (errno == ERANGE) throw std::out_of_range("stod argument out of range");
  // Rejects trailing characters, as in "12px", and the words "inf" and "nan", which strtod
  // converts without a range error.
  if (*end != '\0' || !std::isfinite(value)) throw OptionError("Invalid number for ", cursor.option);
  return value;
}

float ParseFloatOption(OptionCursor& cursor) {
  const double value = ParseNumberOption(cursor);
  // IEEE narrowing: a value beyond the float range rounds to infinity.
  const float narrowed = static_cast<float>(value);
  // For example, 1e39 is a valid double but exceeds the largest float, about 3.4e38. Very small
  // values are not refused; they may round to zero.
  if (!std::isfinite(narrowed)) throw OptionError("Value out of float range for ", cursor.option);
  return narrowed;
}

std::int64_t ParseIntegerOption(OptionCursor& cursor, std::uint32_t minimum, std::uint32_t maximum) {
  const double value = ParseNumberOption(cursor);
  // Compares as doubles before any conversion, since casting an out-of-range double to an integer
  // is undefined. The last test refuses fractions: "2.5" fails, while "2.0" and "2e0" both give 2.
  if (value < static_cast<double>(minimum) || value > static_cast<double>(maximum) || value != std::trunc(value)) {
    throw OptionError("Value out of range for ", cursor.option);
  }
  return static_cast<std::int64_t>(value);
}

void ParseOptions(LaunchOptions& options, const std::vector<std::string>& arguments) {
  // The temporary source lives until the three-argument call returns, so holding it by reference
  // throughout the parse is valid.
  ParseOptions(options, arguments, StandardInputSource());
}

void ParseOptions(LaunchOptions& options, const std::vector<std::string>& arguments, const ByteSource& ticket_input) {
  ParseList(options, arguments, ticket_input, false);
}

// The view refers to static storage and stays valid after the return. The text is independent of
// the option table and must be edited separately. It contains percent signs, so print it as data,
// not as a printf format.
std::string_view UsageText() {
  static constexpr std::string_view kText =
      "Quorvel standalone client - original asset scene\n"
      "--data DIR --map melee --shape tank_1 --width 960 --height 720\n"
      "--vehicle X Y Z --euler ROLL PITCH YAW (radians)\n"
      "--camera X Y Z --look-at X Y Z\n"
      "--matrix (12 row-major values) --focal N --center X Y --near N --far N\n"
      "--renderer d3d9|d3d11|d3d12 (12 uses D3D11-on-12)\n"
      "--config FILE --seed N --warp --hidden --frames N --screenshot FILE.png --report "
      "FILE.json\n"
      "The default data directory is beside QuorvelClient.exe. Explicit relative paths use the "
      "working directory.\n"
      "Configuration: one option per line without --; quote paths with spaces. Later options "
      "win.\n"
      "Startup opens the original server-address and login screens.\n"
      "--local drives the Tank offline; --static preserves scene inspection.\n"
      "W/S move, A/D strafe, arrows turn, mouse turns/tilts, Q/Z hover thrust, J jump.\n"
      "Numpad +/- adjusts drive thrust. F2 cycles camera, [/] adjusts distance, B toggles "
      "mouse.\n"
      "--camera-mode 0|1|2 --step-ms N --trace FILE.jsonl --input-script FILE.txt\n"
      "Script rows: time_ms turn move strafe jet tilt roll jump (normalized core controls).\n"
      "--obstacle SHAPE X Y Z ROLL PITCH YAW adds an original static model. Escape closes.\n"
      "Multiplayer: --multiplayer for startup UI, or --connect HOST --port PORT --name NAME for "
      "automatic login.\n"
      "--password PASSWORD --team 1|2 --spawn 0|1 (Tank|Scout) --duration-ms N --frame-ms N "
      "--no-vsync\n"
      "connect.ini ([connect] address= port=) beside Quorvel.exe, or beside this executable, "
      "names a server joined at start.\n"
      "--session-script FILE uses real-time command rows.\n"
      "--legacy-present uses the older DX11 presentation path for comparison.\n"
      "--profile NEW_FILE.jsonl --profile-delay-ms 5000 --profile-seconds 15 records complete "
      "multiplayer frames.\n"
      "Native DLL mods: --mods-dir DIR --mods-config FILE --mods-log FILE --session-mod ID "
      "--no-mods\n"
      "Mods are disabled until enabled in client-mods.ini beside the executable.\n"
      "--user-dir DIR keeps preferences, client-mods.ini, its log and mods there instead.\n"
      "Quorvel.exe passes %APPDATA%\\Quorvel to installed copies.\n";
  return kText;
}

}  // namespace quorvel::client

/*
 * Turns the entries of a selection file into running mods and takes them down again. For each
 * entry SelectMods creates a ModRecord, and LoadRecord takes it through package check, manifest,
 * library, descriptor and initialize callback; an exception on the way marks just that record as
 * failed. The records, the log and the session mod pointer live in Impl, which the host functions
 * reach through the record passed as their context. ModHost wraps Impl so that Shutdown runs both
 * when selection throws and when the host is destroyed.
 */
#include "mods/host/mod_host.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "data/asset_file.h"
#include "data/file_paths.h"
#include "mods/host/mod_host_impl.h"
#include "mods/host/sdk_build.h"
#include "net/datagram_errors.h"
#include "net/session/game_session.h"

namespace quorvel::client {
namespace {

// Exactly one name below the folder counts as directly inside: "radar" passes, "radar/bin" has two
// names and fails, and so does a path for which no list comes back.
bool IsDirectlyIn(const std::filesystem::path& folder, const std::filesystem::path& path) {
  const auto names = data::NamesBelow(folder, path);
  return names && names->size() == 1;
}

// The package folder of the record's id: a plain folder inside the mod root.
std::filesystem::path CheckModPackage(const ModRecord& record, const std::filesystem::path& mods_root) {
  const auto root = data::ResolvedPath(mods_root);
  auto package = root / record.id;
  // A link or junction would let a package point anywhere on the disk; the
  // package must be a plain folder that stays inside the mod root.
  if (data::IsLink(package)) throw std::runtime_error("Mod package must be a directory inside the mod root");
  std::error_code status_error;
  // A missing folder is let through here, since there is nothing to resolve; ReadModManifest then
  // fails unless it finds a manifest with the right id.
  const data::PathKind kind = data::KindOfPath(package, status_error);
  if (status_error) throw std::filesystem::filesystem_error("symlink_status", package, status_error);
  if (kind != data::PathKind::kMissing && !IsDirectlyIn(root, data::ResolvedPath(package))) {
    throw std::runtime_error("Mod package must be a directory inside the mod root");
  }
  return package;
}

// Checks the package's mod.ini against the record and the build; the
// library's path, which stays in its package.
std::filesystem::path ReadModManifest(ModRecord& record, const std::filesystem::path& package) {
  // A manifest without a [mod] section is treated as an empty one, and an absent key reads as an
  // empty string. Both cases therefore end in one of the mismatch errors below and need no check
  // of their own.
  const ModIni manifest_file = ReadModIni(package / "mod.ini", false);
  const auto section = manifest_file.find("mod");
  const std::map<std::string, std::string> empty;
  const auto& manifest = section == manifest_file.end() ? empty : section->second;
  const auto key = [&manifest](const char* name) {
    const auto found = manifest.find(name);
    return found == manifest.end() ? std::string() : found->second;
  };
  if (key("id") != record.id) throw std::runtime_error("Manifest id differs from configured id");
  if (key("api") != "2") throw std::runtime_error("Incompatible SDK API");
  if (key("build") != ModSdkBuild()) {
    throw std::runtime_error("Incompatible SDK build; rebuild this mod with this client's SDK/toolchain/configuration");
  }
  // Stored in the record because QueryDescriptor later compares it with the version the library
  // reports. A length of 1 to 64 bytes is accepted.
  record.version = key("version");
  if (record.version.empty() || record.version.size() > 64) {
    throw std::runtime_error("Invalid mod version");
  }
  const std::string dll = key("dll");
  const std::filesystem::path dll_name(dll);
  // The name is joined to the package path, so separators and drive or stream colons are refused
  // before that happens. The extension test is case-sensitive, so "radar.DLL" fails, and a bare
  // ".dll" fails too because std::filesystem gives it no extension.
  if (dll.empty() || dll.find('/') != std::string::npos || dll.find('\\') != std::string::npos ||
      dll.find(':') != std::string::npos || dll == "." || dll == ".." || dll_name.extension() != ".dll") {
    throw std::runtime_error("DLL must be a filename in its package");
  }
  auto library = data::ResolvedPath(package / dll_name);
  if (!IsDirectlyIn(data::ResolvedPath(package), library) || data::IsLink(package / dll_name)) {
    throw std::runtime_error("DLL escapes its package");
  }
  return library;
}

}  // namespace

const char* ModSdkBuild() { return QUORVEL_SDK_BUILD; }

// Copies a string that a mod passes in, reading no further than text[limit]. The limit excludes
// the terminator: with a limit of 3, "abc" is returned and "abcd" throws on its fourth byte. The
// exception is std::invalid_argument, which Guarded reports to the mod as kModApiInvalidArgument.
std::string CopyModString(const char* text, std::size_t limit) {
  if (text == nullptr) throw std::invalid_argument("Null string");
  std::size_t length = 0;
  while (text[length] != '\0') {
    if (length == limit) throw std::invalid_argument("String exceeds SDK limit");
    ++length;
  }
  return std::string(text, length);
}

// The constructing thread becomes the owner thread. Host functions refuse calls from other
// threads, so the host must be created on the thread that will run the mods.
ModHost::Impl::Impl(GameSession& session_in, std::filesystem::path data_folder_in, ModLoader loader_in)
    : session(session_in),
      data_folder(std::move(data_folder_in)),
      loader(std::move(loader_in)),
      owner_thread(std::this_thread::get_id()) {}

ModHost::Impl::~Impl() = default;

// Writes a line such as "[120][radar][warning] text" to stderr and, if it is open, to the mod log.
// Levels other than 1 and 2 are shown as info, so an unknown level from a mod still gets logged.
// With --no-mods the file is never opened and stderr alone gets the line.
void ModHost::Impl::Log(std::string_view source, int level, std::string_view text) {
  const char* level_name = level == 2 ? "error" : level == 1 ? "warning" : "info";
  // Appended piece by piece: GCC 12 at -O3 warns falsely on a chain of operator+.
  std::string line = "[";
  line.append(std::to_string(tick)).append("][").append(source).append("][").append(level_name).append("] ");
  const std::size_t text_start = line.size();
  line.append(text);
  // Control bytes and every byte of a multi-byte character become blanks, so
  // a mod cannot forge or break log lines.
  for (std::size_t i = text_start; i < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte < 32 || byte > 127) line[i] = ' ';
  }
  if (mod_log.is_open() && mod_log.good()) {
    mod_log << line << '\n';
    mod_log.flush();
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void ModHost::Impl::CloseModSocket() {
  if (!mod_socket) return;
  // The counters belong to the socket, so they are read before the reset destroys it and reported
  // afterwards.
  const std::uint64_t dropped = mod_socket->DroppedOverlong();
  const net::IcmpReportCounts reports = mod_socket->IcmpReports();
  mod_socket.reset();
  if (dropped != 0) {
    Log("host", kModLogWarning,
        "Mod socket dropped " + std::to_string(dropped) + " datagrams longer than the receive buffer");
  }
  if (reports.passed_over != 0) {
    Log("host", kModLogInfo, "Mod socket passed over " + std::to_string(reports.passed_over) + " ICMP error reports");
  }
  // A receive stops at the bound whatever it passed over: reports, over-long
  // datagrams or both.
  if (reports.stopped_reads != 0) {
    Log("host", kModLogInfo,
        "Mod socket receives stopped " + std::to_string(reports.stopped_reads) + " times after " +
            std::to_string(net::kMaxSkippedReads) +
            " reads passed over (ICMP error reports or datagrams longer than the receive buffer)");
  }
}

void ModHost::Impl::SelectMods(const ModHostOptions& options) {
  // Shutdown clears selected but leaves shutting_down set, so a host that has been shut down
  // refuses a new selection as well.
  if (selected || shutting_down) throw std::logic_error("Mods are selected once per client process");
  selected = true;
  if (options.no_mods) {
    Log("host", kModLogInfo, "Mods disabled by --no-mods");
    return;
  }
  mod_log.open(options.mod_log, std::ios::app | std::ios::binary);
  if (!mod_log) throw std::runtime_error("Cannot open mod log " + data::PathToUtf8(options.mod_log));
  selection = ReadModIni(options.selection_file, true);
  // The command line option wins; the provider key of the [session] section is consulted just when
  // the option is empty. If both are empty, no session mod is required.
  std::string session_id = options.session_mod_id;
  if (session_id.empty()) {
    const auto section = selection.find("session");
    if (section != selection.end()) {
      const auto provider = section->second.find("provider");
      if (provider != section->second.end()) session_id = provider->second;
    }
  }
  Log("host", kModLogInfo, std::string("SDK build ") + ModSdkBuild());

  const auto mods = selection.find("mods");
  if (mods != selection.end()) {
    // std::map keeps the ids in ascending byte order.
    for (const auto& [id, value] : mods->second) {
      auto owned = std::make_unique<ModRecord>();
      ModRecord& record = *owned;
      record.host = this;
      record.id = id;
      record.is_session_mod = id == session_id;
      // The record is stored before loading starts, so it stays listed even if loading fails. It
      // is held by pointer because the mod keeps its address as the HostApi context, and that
      // address must not move when the list grows.
      records.push_back(std::move(owned));
      try {
        LoadRecord(record, value, options.mods_root);
      } catch (const std::exception& error) {
        record.status = error.what();
        record.failed = true;
      } catch (...) {
        record.status = "Exception during DLL query/initialization";
        record.failed = true;
      }
      Log(record.id, record.failed ? kModLogError : kModLogInfo, record.status);
      // The record is already marked failed here, so guarded host functions refuse calls made from
      // this shutdown callback, though logging still works. The callback must run before the
      // module is released, because its code lives in that library.
      if (record.failed) {
        if (record.initialised) {
          try {
            record.descriptor.shutdown(record.descriptor.user_data);
          } catch (...) {
            Log(record.id, kModLogError, "Exception cleaning up failed initialization");
          }
          record.initialised = false;
        }
        if (session_mod == &record) session_mod = nullptr;
        record.module.reset();
      }
    }
  }
  // An ordinary mod that fails is logged and skipped, but a chosen session mod must be running.
  // One that is disabled, failed or not listed under [mods] ends up here, and the exception makes
  // ModHost::SelectMods shut down the mods already loaded.
  if (!session_id.empty() && (session_mod == nullptr || !session_mod->loaded)) {
    throw std::runtime_error("Selected session mod '" + session_id + "' is unavailable; see mod log");
  }
  if (std::any_of(records.begin(), records.end(), [](const auto& record) { return record->loaded; })) {
    Attach();
  }
}

// Returning normally with loaded still false means disabled; other refusals are exceptions that
// SelectMods turns into the status. The id is validated first because it becomes a folder name.
// Enable values are matched exactly, so "True" is an error.
void ModHost::Impl::LoadRecord(ModRecord& record, const std::string& value, const std::filesystem::path& mods_root) {
  if (!IsValidModId(record.id)) throw std::runtime_error("Invalid mod id");
  if (value == "false" || value == "0") {
    record.status = "disabled";
    return;
  }
  if (value != "true" && value != "1") {
    throw std::runtime_error("Enable value must be true or false");
  }
  const std::filesystem::path library = ReadModManifest(record, CheckModPackage(record, mods_root));
  record.module = loader(library);
  QueryDescriptor(record);
  // A mod's settings come from its own section, such as [mod.radar] for the id "radar". They and
  // the function table are filled in before initialize, which may already call read_setting.
  const auto settings = selection.find("mod." + record.id);
  if (settings != selection.end()) record.settings = settings->second;
  FillHostApi(record);
  // Set before the call, so an initialize that returns non-zero or throws is still followed by the
  // mod's shutdown callback.
  record.initialised = true;
  if (record.descriptor.initialize(record.descriptor.user_data, &record.api) != 0) {
    throw std::runtime_error("Initialization failed");
  }
  record.loaded = true;
  record.status = record.is_session_mod ? "loaded as session provider" : "loaded";
}

// QuorvelModQuery fills the descriptor, which must match the manifest and
// this host; the selected session mod must be able to provide.
void ModHost::Impl::QueryDescriptor(ModRecord& record) {
  auto query = reinterpret_cast<QuorvelModQueryFunction>(record.module->FindExport("QuorvelModQuery"));
  if (query == nullptr) throw std::runtime_error("Missing QuorvelModQuery export");
  record.descriptor = ModDescriptor{};
  // The size goes in as the host's structure size and must come back unchanged, otherwise the
  // fields after it could not be relied on to line up.
  record.descriptor.size = sizeof(ModDescriptor);
  if (query(QUORVEL_MOD_API_VERSION, &record.descriptor) != 0 || record.descriptor.size != sizeof(ModDescriptor) ||
      record.descriptor.api_version != QUORVEL_MOD_API_VERSION) {
    throw std::runtime_error("DLL rejected API or returned incompatible table");
  }
  // A null or over-long string makes CopyModString throw, which fails the record just as a
  // mismatch does.
  if (CopyModString(record.descriptor.id, QUORVEL_MOD_ID_LIMIT) != record.id ||
      CopyModString(record.descriptor.version, QUORVEL_MOD_VERSION_LIMIT) != record.version ||
      CopyModString(record.descriptor.build, QUORVEL_MOD_BUILD_LIMIT) != ModSdkBuild()) {
    throw std::runtime_error("DLL identity/build differs from manifest");
  }
  if (record.descriptor.flags > 1) throw std::runtime_error("Unsupported mod flags");
  if (record.descriptor.initialize == nullptr || record.descriptor.shutdown == nullptr) {
    throw std::runtime_error("Missing initialize/shutdown callback");
  }
  if (record.is_session_mod) {
    if ((record.descriptor.flags & kModFlagSessionProvider) == 0) {
      throw std::runtime_error("Selected mod is not a session provider");
    }
    // Set before initialize runs. If a later step fails, SelectMods clears the pointer again
    // before it releases the module.
    session_mod = &record;
  }
}

// Does nothing unless a selection was started, so the destructor can call it again after a failed
// SelectMods.
void ModHost::Impl::Shutdown() {
  if (!selected) return;
  // The disconnect comes before the flag is set, so code it triggers still sees a host that is not
  // shutting down. Hooks and socket go next, while the mods are still loaded.
  session.Disconnect();
  shutting_down = true;
  Detach();
  CloseModSocket();
  draw_canvas = nullptr;
  draw_assets = nullptr;
  drawing = nullptr;
  // With a, b and c loaded in that order, the callbacks run c, b, a. An exception from one is
  // logged and does not keep the others from running. The records are released after this loop,
  // once the last callback has returned.
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    ModRecord& record = **it;
    if (record.initialised && record.descriptor.shutdown != nullptr) {
      try {
        record.descriptor.shutdown(record.descriptor.user_data);
      } catch (...) {
        Log(record.id, kModLogError, "Exception during shutdown");
      }
    }
    record.initialised = false;
  }
  session_mod = nullptr;
  for (auto& record : records) record.reset();
  records.clear();
  selected = false;
}

ModHost::ModHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ModHost::~ModHost() { impl_->Shutdown(); }

void ModHost::SelectMods(const ModHostOptions& options) {
  try {
    impl_->SelectMods(options);
  } catch (...) {
    // Without this, mods loaded before the error would keep running until the host is destroyed.
    // The exception is passed on to the caller afterwards.
    impl_->Shutdown();
    throw;
  }
}

std::unique_ptr<ModHost> CreateModHost(GameSession& session, std::filesystem::path data_folder) {
  return CreateModHost(session, std::move(data_folder), SystemModLoader());
}

std::unique_ptr<ModHost> CreateModHost(GameSession& session, std::filesystem::path data_folder, ModLoader loader) {
  return std::make_unique<ModHost>(std::make_unique<ModHost::Impl>(session, std::move(data_folder), std::move(loader)));
}

}  // namespace quorvel::client

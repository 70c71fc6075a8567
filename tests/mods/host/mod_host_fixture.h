#pragma once

// Mod packages of the test mods in a temporary folder, a session over an
// in-memory link, and a host that loads them: the real loader under Windows,
// in-process mods natively.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mods/host/mod_host.h"
#include "mods/host/mod_host_impl.h"
#include "net/session/game_session.h"
#include "tests/mods/host/test_mods/test_mod.h"
#include "tests/net/session/session_test_support.h"
#include "tests/support/in_memory_transport.h"
#include "tests/support/unique_temp_path.h"

namespace quorvel::client {

using testing::TestModId;

inline std::string DllName(int variant) { return "test_mod_" + std::to_string(variant) + ".dll"; }

#ifdef _WIN32
// The real loader, with the test mod DLLs built beside this program.
inline ModLoader TestLoader() { return SystemModLoader(); }
inline void PlaceDll(int variant, const std::filesystem::path& package) {
  std::filesystem::copy_file(std::filesystem::path(QUORVEL_TEST_MOD_DIR) / DllName(variant), package / DllName(variant),
                             std::filesystem::copy_options::overwrite_existing);
}
#else
// In-process mods stand in for the libraries: the file name picks the variant.
class FakeLibrary final : public ModLibrary {
 public:
  explicit FakeLibrary(QuorvelModQueryFunction query) : query_(query) {}
  void* FindExport(const char* name) override {
    return std::string(name) == "QuorvelModQuery" ? reinterpret_cast<void*>(query_) : nullptr;
  }

 private:
  QuorvelModQueryFunction query_;
};

template <int... Variants>
inline std::map<std::string, QuorvelModQueryFunction> FakeQueries(std::integer_sequence<int, Variants...>) {
  return {{DllName(Variants), &testing::TestMod<Variants>::Query}...};
}

inline ModLoader TestLoader() {
  return [](const std::filesystem::path& path) -> std::unique_ptr<ModLibrary> {
    static const auto queries = FakeQueries(std::make_integer_sequence<int, testing::kVariantCount>());
    const auto found = queries.find(path.filename().string());
    if (!std::filesystem::is_regular_file(path) || found == queries.end()) {
      throw std::runtime_error("DLL load failed (Windows 126)");
    }
    return std::make_unique<FakeLibrary>(found->second);
  };
}
inline void PlaceDll(int variant, const std::filesystem::path& package) {
  std::ofstream(package / DllName(variant), std::ios::binary) << "MZ";
}
#endif

class ModHostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = quorvel::test_support::UniqueTempPath(
        "mod_host_load_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "mods");
    options_.mods_root = folder_ / "mods";
    options_.selection_file = folder_ / "client-mods.ini";
    options_.mod_log = folder_ / "client-mods.log";
  }
  void TearDown() override {
    host_.reset();
    std::filesystem::remove_all(folder_);
  }

  // A package holding the variant's library and a manifest that matches it.
  void AddMod(int variant, const std::string& manifest_extra = "") {
    AddModIn(options_.mods_root, variant, manifest_extra);
  }
  // The same, laid out in a folder the host may know by another name.
  void AddModIn(const std::filesystem::path& mods_root, int variant, const std::string& manifest_extra = "") {
    const auto package = mods_root / TestModId(variant);
    std::filesystem::create_directories(package);
    PlaceDll(variant, package);
    std::ofstream(package / "mod.ini", std::ios::binary)
        << "[mod]\nid=" << TestModId(variant) << "\napi=2\nbuild=" << ModSdkBuild() << "\nversion=1.0\n"
        << (manifest_extra.empty() ? "dll=" + DllName(variant) + "\n" : manifest_extra);
  }

  void Select(const std::string& selection) {
    std::ofstream(options_.selection_file, std::ios::binary) << selection;
    host_ = CreateModHost(session_, data_folder_, TestLoader());
    host_->SelectMods(options_);
  }

  ModRecord& Record(const std::string& id) {
    for (auto& record : host_->Internals().records) {
      if (record->id == id) return *record;
    }
    throw std::logic_error("no record " + id);
  }

  bool Logged(const std::string& line) {
    const auto lines = LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  std::vector<std::string> LogLines() {
    std::ifstream file(options_.mod_log, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  std::filesystem::path folder_;
  // The host reads the data folder the session plays with (its movement tables).
  std::filesystem::path data_folder_ = testing::SampleDataFolder();
  ModHostOptions options_;
  std::shared_ptr<net::testing::InMemoryLink> link_ = std::make_shared<net::testing::InMemoryLink>();
  GameSession session_{testing::SampleDataFolder(), net::testing::InMemoryTransportFactory(link_)};
  std::unique_ptr<ModHost> host_;
};

}  // namespace quorvel::client

// Loading the whole sample map beside a plain read of the same files into memory, so one
// run gives the ratio of the load to its file traffic.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "data/asset_archive.h"
#include "data/asset_file.h"
#include "data/asset_names.h"
#include "data/land_grid.h"
#include "data/terrain_families.h"
#include "data/map_loader.h"
#include "data/world_assets.h"
#include "tools/sample_data/sample_data_set.h"

namespace {

using namespace quorvel::client::data;

const std::filesystem::path& SampleRoot() {
  static const std::filesystem::path root = [] {
    const auto path = std::filesystem::temp_directory_path() / "quorvel_map_load_benchmark";
    std::filesystem::remove_all(path);
    quorvel::tools::WriteSampleDataFolder(path);
    return path;
  }();
  return root;
}

void BM_LoadWorldAssets(benchmark::State& state) {
  for (auto _ : state) {
    WorldAssets world;
    LoadWorldAssets(world, SampleRoot(), "melee", "tank_2", 1);
    benchmark::DoNotOptimize(world.textures.Generation());
  }
}
BENCHMARK(BM_LoadWorldAssets)->Unit(benchmark::kMillisecond);

// Exactly the files the load opens, read whole.
void BM_RawReadOfTheSameFiles(benchmark::State& state) {
  WorldAssets probe;
  LoadWorldAssets(probe, SampleRoot(), "melee", "tank_2", 1);
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& path : probe.opened_files) {
      const std::vector<std::uint8_t> data = ReadAssetFile(path);
      bytes += data.size();
      benchmark::DoNotOptimize(data.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_RawReadOfTheSameFiles)->Unit(benchmark::kMillisecond);

// The parts of the load, for where its time goes.
void BM_ParseSampleLand(benchmark::State& state) {
  const std::string text = quorvel::tools::SampleLandText();
  for (auto _ : state) benchmark::DoNotOptimize(ParseLand(text).heights.data());
}
BENCHMARK(BM_ParseSampleLand)->Unit(benchmark::kMillisecond);

void BM_ProbeTerrainFamilies(benchmark::State& state) {
  const std::vector<AssetArchive> packs = OpenBitmapPacks(SampleRoot());
  for (auto _ : state) benchmark::DoNotOptimize(LoadTerrainTextureFamilies(packs).families.size());
}
BENCHMARK(BM_ProbeTerrainFamilies)->Unit(benchmark::kMillisecond);

}  // namespace

// Loading the whole sample map beside a plain read of the same files into memory, so one
// run gives the ratio of the load to its file traffic.
//
// Each load frees a whole world (about 300 KB at its peak). glibc hands the top of its heap
// back to the kernel past 128 KB free, so every iteration of a fresh-record load also pays a
// heap shrink (an unmap and TLB flush, slow on a virtual machine) and the page faults to grow
// it again; the raw read's single buffer never crosses that line. The "HeapKept" pair runs both
// sides with the allocator keeping freed memory, so it shows the load's own work.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <filesystem>
#include <vector>

#include "data/asset_archive.h"
#include "data/asset_file.h"
#include "data/asset_names.h"
#include "data/bitmap.h"
#include "data/land_grid.h"
#include "data/map_loader.h"
#include "data/terrain_families.h"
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

// glibc's default trim threshold.
constexpr int kDefaultTrimThreshold = 128 * 1024;

// While alive, freed heap memory stays with the process.
class HeapKept {
 public:
  HeapKept() { mallopt(M_TRIM_THRESHOLD, 1 << 30); }
  ~HeapKept() { mallopt(M_TRIM_THRESHOLD, kDefaultTrimThreshold); }
  HeapKept(const HeapKept&) = delete;
  HeapKept& operator=(const HeapKept&) = delete;
};

void LoadFreshWorlds(benchmark::State& state) {
  for (auto _ : state) {
    WorldAssets world;
    LoadWorldAssets(world, SampleRoot(), "melee", "tank_2", 1);
    benchmark::DoNotOptimize(world.textures.Generation());
  }
}

// Exactly the files the load opens, read whole.
void ReadTheSameFiles(benchmark::State& state) {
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

void BM_LoadWorldAssets(benchmark::State& state) { LoadFreshWorlds(state); }
BENCHMARK(BM_LoadWorldAssets)->Unit(benchmark::kMillisecond);

void BM_RawReadOfTheSameFiles(benchmark::State& state) { ReadTheSameFiles(state); }
BENCHMARK(BM_RawReadOfTheSameFiles)->Unit(benchmark::kMillisecond);

void BM_LoadWorldAssets_HeapKept(benchmark::State& state) {
  const HeapKept kept;
  LoadFreshWorlds(state);
}
BENCHMARK(BM_LoadWorldAssets_HeapKept)->Unit(benchmark::kMillisecond);

void BM_RawReadOfTheSameFiles_HeapKept(benchmark::State& state) {
  const HeapKept kept;
  ReadTheSameFiles(state);
}
BENCHMARK(BM_RawReadOfTheSameFiles_HeapKept)->Unit(benchmark::kMillisecond);

// The parts of the load, for where its time goes; with the heap kept, so each shows its own
// work rather than the kernel's.
void BM_ParseSampleLand(benchmark::State& state) {
  const HeapKept kept;
  const std::string text = quorvel::tools::SampleLandText();
  for (auto _ : state) benchmark::DoNotOptimize(ParseLand(text).heights.data());
}
BENCHMARK(BM_ParseSampleLand)->Unit(benchmark::kMillisecond);

void BM_OpenBitmapPacks(benchmark::State& state) {
  const HeapKept kept;
  for (auto _ : state) benchmark::DoNotOptimize(OpenBitmapPacks(SampleRoot()).size());
}
BENCHMARK(BM_OpenBitmapPacks)->Unit(benchmark::kMillisecond);

// The sky's 32 bitmaps: entry read with its CRC check, then decoded through the palette.
void BM_DecodeSkyBitmaps(benchmark::State& state) {
  const HeapKept kept;
  const std::vector<AssetArchive> packs = OpenBitmapPacks(SampleRoot());
  const Palette palette = DecodePalette(ReadAssetFile(SampleRoot() / "palette0"));
  std::vector<std::string> names;
  for (std::uint32_t n = 1; n <= 32; ++n) names.push_back(NumberedAssetName("aurora", n));
  for (auto _ : state) {
    for (const std::string& name : names) {
      const AssetArchive* pack = FindPackWithEntry(packs, name);
      benchmark::DoNotOptimize(DecodeBitmap(pack->ReadEntry(name), palette).checksum);
    }
  }
}
BENCHMARK(BM_DecodeSkyBitmaps)->Unit(benchmark::kMillisecond);

void BM_ProbeTerrainFamilies(benchmark::State& state) {
  const HeapKept kept;
  const std::vector<AssetArchive> packs = OpenBitmapPacks(SampleRoot());
  for (auto _ : state) benchmark::DoNotOptimize(LoadTerrainTextureFamilies(packs).families.size());
}
BENCHMARK(BM_ProbeTerrainFamilies)->Unit(benchmark::kMillisecond);

}  // namespace

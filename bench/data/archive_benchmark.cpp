// CRC-32 and whole-pack read-and-verify, each beside zlib's crc32 over the same bytes,
// so one run gives the ratio.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "data/asset_archive.h"
#include "data/asset_file.h"
#include "data/crc32.h"
#include "tools/sample_data/sample_data_set.h"
#include "tools/sample_data/stored_zip_writer.h"

namespace {

using quorvel::client::data::AssetArchive;

constexpr std::size_t kPackBytes = 64u << 20;
constexpr std::size_t kEntryBytes = 1u << 20;

const std::vector<std::uint8_t>& Buffer() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(kPackBytes);
    std::uint32_t state = 1;
    for (auto& x : b) {
      state = state * 1664525u + 1013904223u;
      x = static_cast<std::uint8_t>(state >> 24);
    }
    return b;
  }();
  return bytes;
}

// A 64 MiB stored archive of 1 MiB entries.
const std::vector<std::uint8_t>& Pack() {
  static const std::vector<std::uint8_t> pack = [] {
    quorvel::tools::StoredZipWriter zip;
    const auto& bytes = Buffer();
    for (std::size_t i = 0; i * kEntryBytes < bytes.size(); ++i) {
      const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(i * kEntryBytes);
      zip.Add("entry" + std::to_string(i), std::vector<std::uint8_t>(begin, begin + kEntryBytes));
    }
    return zip.Finish();
  }();
  return pack;
}

// The same archive, written once to the temporary folder.
const std::filesystem::path& PackPath() {
  static const std::filesystem::path path = [] {
    const auto p = std::filesystem::temp_directory_path() / "quorvel_bench_pack.zip";
    quorvel::tools::WriteBinaryFile(p, Pack());
    return p;
  }();
  return path;
}

void BM_Crc32_Ours(benchmark::State& state) {
  const auto& bytes = Buffer();
  const auto length = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(quorvel::client::data::Crc32(bytes.data(), length));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
}

void BM_Crc32_Zlib(benchmark::State& state) {
  const auto& bytes = Buffer();
  const auto length = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0L, bytes.data(), static_cast<uInt>(length)));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
}

void BM_Crc32_BitByBit(benchmark::State& state) {
  const auto& bytes = Buffer();
  const auto length = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(quorvel::tools::BitwiseCrc32(bytes.data(), length));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
}

// Open the pack from disk and read and check every entry.
void BM_PackReadAndVerify_Ours(benchmark::State& state) {
  const auto& path = PackPath();
  for (auto _ : state) {
    AssetArchive archive(path);
    for (const auto& [name, offset] : archive.Entries()) benchmark::DoNotOptimize(archive.ReadEntry(name).data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackBytes));
}

// The same file read whole and zlib's crc32 over all of it.
void BM_PackReadAndVerify_RawReadZlibCrc(benchmark::State& state) {
  const auto& path = PackPath();
  for (auto _ : state) {
    const std::vector<std::uint8_t> file = quorvel::client::data::ReadAssetFile(path);
    benchmark::DoNotOptimize(crc32(0L, file.data(), static_cast<uInt>(file.size())));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackBytes));
}

// In memory, apart from the disk: take a copy of the pack, open it and read and check
// every entry, beside a copy of the same bytes and zlib's crc32 over them.
void BM_PackVerifyInMemory_Ours(benchmark::State& state) {
  const auto& pack = Pack();
  for (auto _ : state) {
    AssetArchive archive{std::vector<std::uint8_t>(pack)};
    for (const auto& [name, offset] : archive.Entries()) benchmark::DoNotOptimize(archive.ReadEntry(name).data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackBytes));
}

void BM_PackVerifyInMemory_CopyZlibCrc(benchmark::State& state) {
  const auto& pack = Pack();
  for (auto _ : state) {
    const std::vector<std::uint8_t> copy(pack);
    benchmark::DoNotOptimize(crc32(0L, copy.data(), static_cast<uInt>(copy.size())));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackBytes));
}

BENCHMARK(BM_Crc32_Ours)->Arg(4096)->Arg(64 << 20);
BENCHMARK(BM_Crc32_Zlib)->Arg(4096)->Arg(64 << 20);
BENCHMARK(BM_Crc32_BitByBit)->Arg(64 << 20);
BENCHMARK(BM_PackReadAndVerify_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackReadAndVerify_RawReadZlibCrc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackVerifyInMemory_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackVerifyInMemory_CopyZlibCrc)->Unit(benchmark::kMillisecond);

}  // namespace

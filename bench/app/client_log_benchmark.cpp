// Posting lines to the client log as the session does, into a file written
// unbuffered as client.log is: a flood of bandwidth tier replies (one kind,
// digits apart), a flood of ever new texts, and play's lines (a few a second).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/client_log.h"
#include "app/client_log_state.h"

namespace {

using namespace quorvel::client;

class UnbufferedFile final : public log_state::LogOutput {
 public:
  UnbufferedFile(const std::filesystem::path& path, std::uint64_t& written)
      : file_(std::fopen(path.c_str(), "w")), written_(written) {
    std::setvbuf(file_, nullptr, _IONBF, 0);
  }
  ~UnbufferedFile() override { std::fclose(file_); }
  void Write(std::string_view bytes) override {
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    written_ += bytes.size();
  }
  std::uint64_t Size() override { return static_cast<std::uint64_t>(std::ftell(file_)); }
  log_state::Rotation Rotate() override {
    std::rewind(file_);
    return log_state::Rotation::kMoved;
  }

 private:
  std::FILE* file_;
  std::uint64_t& written_;
};

// Play's clock, as the wall and as the steady clock: a second passes every ten lines.
std::int64_t play_now_ms = 0;
std::int64_t PlayClock() { return play_now_ms; }

void PostLines(benchmark::State& state, const std::vector<std::string>& texts, bool play) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "client_log_benchmark.log";
  play_now_ms = 1791792309000;
  std::uint64_t written = 0;
  const log_state::Clock clock = play ? &PlayClock : nullptr;
  log_state::TurnOn(path.wstring(), std::make_unique<UnbufferedFile>(path, written), {clock, clock});
  std::size_t i = 0;
  for (auto _ : state) {
    WriteLogLine(texts[i % texts.size()]);
    if (play && ++i % 10 == 0) play_now_ms += 1000;
    if (!play) ++i;
  }
  log_state::Finish();
  log_state::TurnOff();
  state.counters["written_bytes_per_line"] = static_cast<double>(written) / static_cast<double>(state.iterations());
  std::filesystem::remove(path);
}

std::vector<std::string> NewTexts() {
  std::vector<std::string> texts;
  for (int i = 0; i < 100000; ++i) {
    std::string text = "Loading ";
    for (int n = i; n != 0 || text.size() == 8; n /= 26) text.push_back(static_cast<char>('a' + n % 26));
    texts.push_back(text);
  }
  return texts;
}

void BM_FloodOfBandwidthTierReplies(benchmark::State& state) {
  std::vector<std::string> texts;
  for (int tier = 0; tier < 5; ++tier) texts.push_back("Bandwidth tier accepted: " + std::to_string(tier));
  PostLines(state, texts, false);
}
BENCHMARK(BM_FloodOfBandwidthTierReplies);

void BM_FloodOfNewTexts(benchmark::State& state) { PostLines(state, NewTexts(), false); }
BENCHMARK(BM_FloodOfNewTexts);

void BM_PlayLines(benchmark::State& state) {
  PostLines(state, {"Connecting to 127.0.0.1:2627", "Loaded melee", "Spawned Tank", "Bandwidth tier accepted: 3"},
            true);
}
BENCHMARK(BM_PlayLines);

}  // namespace

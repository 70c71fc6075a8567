/*
 * Runs the Windows services against the real system: the steady clock, PNG files on disk and the
 * modules of the test process itself. Timer tests read the clock around WaitUntil or count its
 * waits. PNG tests write into a folder of their own and read back with a separate decoder, with
 * COM set up and released around each test.
 */
#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <wrl/client.h>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "renderer/platform_services.h"
#include "tests/support/png_decode_win32.h"
#include "tests/support/unique_temp_path.h"

namespace osk::renderer {
namespace {

using quorvel::test_support::DecodePng;

// WaitUntil takes absolute points on this clock, not durations.
std::int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TEST(FrameTimerTest, NeverReturnsBeforeTheDeadline) {
  FrameTimer timer;
  EXPECT_TRUE(timer.HasTimer());
  // The shortest waits may be over before WaitUntil is even entered; the check below holds then
  // too.
  for (const std::int64_t wait_ns : {50, 150, 999'999, 1'500'000, 4'000'000}) {
    SCOPED_TRACE(wait_ns);
    const std::int64_t deadline = SteadyNanoseconds() + wait_ns;
    timer.WaitUntil(deadline);
    // Only the lower bound is checked, since the scheduler may wake the thread late.
    EXPECT_GE(SteadyNanoseconds(), deadline);
  }
}

TEST(FrameTimerTest, PastDeadlineReturnsAtOnce) {
  FrameTimer timer;
  const std::int64_t start = SteadyNanoseconds();
  for (int i = 0; i < 100; ++i) timer.WaitUntil(start - 1'000'000'000);
  // The clock never runs backwards, so start has been reached by now; a deadline equal to the
  // current time must not wait either.
  timer.WaitUntil(start);
  // Counted, not timed: a loaded machine may stall any call for a while.
  EXPECT_EQ(timer.Waits(), 0u);
}

class WritePngTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    folder_ = quorvel::test_support::UniqueTempPath("quorvel_png_test");
    // Clears leftovers and leaves the folder absent, so WritePng has to create it.
    std::filesystem::remove_all(folder_);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    CoUninitialize();
  }
  std::filesystem::path folder_;
};

// Alpha must stay separate from colour: 0x80FFFFFF would come back as 0x80808080 if it were
// multiplied in.
TEST_F(WritePngTest, RoundTripsEveryChannel) {
  // Bytes R, G, B, A in memory: 0x44332211 is R 0x11, G 0x22, B 0x33, A 0x44.
  const std::vector<std::uint32_t> pixels = {0x44332211u, 0xFF0000FFu, 0xFF00FF00u,
                                             0xFFFF0000u, 0x00000000u, 0x80FFFFFFu};
  // Neither parent folder exists yet.
  const std::filesystem::path path = folder_ / "deeper" / "shot.png";
  WritePng(path, 3, 2, pixels);
  UINT width = 0;
  UINT height = 0;
  EXPECT_EQ(DecodePng(path, width, height), pixels);
  EXPECT_EQ(width, 3u);
  EXPECT_EQ(height, 2u);

  // An existing file is replaced.
  WritePng(path, 1, 1, {0xFF010203u});
  EXPECT_EQ(DecodePng(path, width, height), std::vector<std::uint32_t>{0xFF010203u});
}

TEST_F(WritePngTest, RefusesMismatchedSizes) {
  // Caught by hand because the message is checked, not just the type.
  try {
    WritePng(folder_ / "bad.png", 2, 2, std::vector<std::uint32_t>(3));
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "PNG dimensions do not match pixels");
  }
  // 65536 x 65536 wraps to 0 in 32 bits but not in 64.
  EXPECT_THROW(WritePng(folder_ / "bad.png", 65536, 65536, {}), std::runtime_error);
  // Neither refused call may leave a file behind.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "bad.png"));
}

TEST(LoadedModulesTest, ExecutableFirstThenSystemModules) {
  const std::vector<std::wstring> modules = LoadedModules();
  ASSERT_GE(modules.size(), 2u);
  const std::filesystem::path first(modules[0]);
  EXPECT_EQ(first.parent_path(), ExecutableDirectory());
  EXPECT_EQ(first.extension(), L".exe");
  bool kernel = false;
  for (const std::wstring& module : modules) {
    std::wstring name = std::filesystem::path(module).filename().wstring();
    // Windows file names ignore case, so KERNEL32.DLL must match too. Every Win32 process loads
    // that module.
    for (wchar_t& c : name) c = static_cast<wchar_t>(towlower(c));
    kernel = kernel || name == L"kernel32.dll";
  }
  EXPECT_TRUE(kernel);
}

}  // namespace
}  // namespace osk::renderer

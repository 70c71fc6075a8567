// Runs the real QuorvelClient.exe (built beside this test) as a child process
// with its standard streams on pipes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/options.h"
#include "app/wide_text.h"
#include "renderer/platform_services.h"
#include "tests/app/client_child_process_win32.h"
#include "tests/support/unique_temp_path.h"

namespace quorvel::client {
namespace {

namespace fs = std::filesystem;

// The 24 characters mix letters, digits, an underscore and a dash, and carry no line end. Each
// case adds its own, because a lone LF is accepted while CR LF is refused.
const std::string kTicket = "Q3abcdefghijklmnopqrs_-9";

// The expected text comes from UsageText() linked into the test, so a change to the usage needs no
// edit here. The ticket case shows that --help still works once a well-formed ticket has been
// piped in.
TEST(ClientProcess, HelpPrintsTheUsageTextExactly) {
  struct Case {
    const char* name;
    std::vector<std::wstring> args;
    std::string input;
  };
  const std::vector<Case> cases = {
      {"help alone", {L"--help"}, ""},
      {"help with a run mode starts nothing", {L"--static", L"--help"}, ""},
      {"ticket through standard input", {L"--launcher-ticket-stdin", L"--help"}, kTicket + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = RunClient(c.args, c.input);
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(r.out, UsageText());
    EXPECT_EQ(r.err, "");
  }
}

// Standard output must stay empty on failure, and the whole of standard error is compared, so one
// extra log line fails a row.
TEST(ClientProcess, ErrorsEndWithOneLineOnStandardErrorAndCodeOne) {
  struct Case {
    const char* name;
    std::vector<std::wstring> args;
    std::string input;
    std::string err;
  };
  // The wide argument must come out as UTF-8 bytes: U+00F6 becomes C3 B6. In the surrogate row,
  // --help follows the bad argument and still does not rescue the run.
  const std::vector<Case> cases = {
      {"unknown option", {L"--bogus"}, "", "QuorvelClient: Unknown option: --bogus\n"},
      {"unknown option in UTF-8", {L"--b\u00f6gus"}, "", "QuorvelClient: Unknown option: --b\xc3\xb6gus\n"},
      {"help with a stray argument", {L"--help", L"stray"}, "", "QuorvelClient: Unknown option: stray\n"},
      {"static then multiplayer",
       {L"--static", L"--multiplayer"},
       "",
       "QuorvelClient: Multiplayer uses real-time session scripts; local scene/time options do "
       "not apply\n"},
      {"mods in a local run",
       {L"--local", L"--mods-dir", L"mods"},
       "",
       "QuorvelClient: Native mods run in the multiplayer client, including its startup UI; "
       "--local/--static are separate inspection modes\n"},
      {"unpaired surrogate",
       {L"--name", std::wstring(1, wchar_t(0xD800)), L"--help"},
       "",
       "QuorvelClient: Invalid Unicode argument\n"},
      {"ticket with CR LF",
       {L"--launcher-ticket-stdin", L"--help"},
       kTicket + "\r\n",
       "QuorvelClient: Invalid launcher ticket handoff; relaunch from Quorvel3\n"},
      {"ticket missing",
       {L"--launcher-ticket-stdin", L"--help"},
       "",
       "QuorvelClient: Invalid launcher ticket handoff; relaunch from Quorvel3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = RunClient(c.args, c.input);
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// Started from a shortcut, the client has no standard streams; an error must
// still end the process with code 1 rather than crash while reporting it.
TEST(ClientProcess, ReportsWithoutStandardStreams) {
  struct Case {
    const char* name;
    const wchar_t* argument;
    DWORD exit_code;
  };
  for (const Case& c : {Case{"help", L"--help", 0}, Case{"unknown option", L"--bogus", 1}}) {
    SCOPED_TRACE(c.name);
    const fs::path program = ClientProgram();
    // CreateProcessW may write into the command line, so it needs a mutable buffer. The program
    // path is quoted because it may hold blanks.
    std::wstring command_line = Quote(program.wstring()) + L" " + c.argument;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No handles are inherited and DETACHED_PROCESS withholds the parent's console.
    // CREATE_SUSPENDED holds the child back until ResumeInTestJob has it. A failed start ends the
    // test here, before the unset handles are used.
    ASSERT_TRUE(CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                               DETACHED_PROCESS | CREATE_SUSPENDED, nullptr, nullptr, &startup, &process));
    test_support::ResumeInTestJob(process.hProcess, process.hThread);
    // The wait must come first, since GetExitCodeProcess reports STILL_ACTIVE for a running
    // process.
    test_support::AwaitChild(process.hProcess, program, 60000);
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    EXPECT_EQ(exit_code, c.exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

// On Windows U+1F600 is a surrogate pair in wide text, and must join into the four bytes F0 9F 98
// 80 rather than two separate sequences. A lone half throws even after a valid argument, whereas
// Utf8ToWide must still return some text for a bad byte.
TEST(WideText, ConvertsArgumentsStrictlyAndMessagesLeniently) {
  EXPECT_EQ(ArgumentsToUtf8({L"", L"a\u00e9", L"\U0001F600"}),
            (std::vector<std::string>{"", "a\xc3\xa9", "\xf0\x9f\x98\x80"}));
  EXPECT_THROW(ArgumentsToUtf8({L"ok", std::wstring(1, wchar_t(0xDC00))}), std::runtime_error);
  EXPECT_EQ(Utf8ToWide("a\xc3\xa9"), L"a\u00e9");
  EXPECT_EQ(Utf8ToWide(""), L"");
  EXPECT_FALSE(Utf8ToWide("bad \xff byte").empty());
}

TEST(WideText, WipeWideOverwritesTheWholeCapacity) {
  std::wstring secret = L"a-long-password-held-on-the-heap";
  secret.resize(4);  // the rest of the password stays in the spare capacity
  const wchar_t* storage = secret.data();
  // Both the pointer and the capacity are taken before the wipe, because the string may report
  // other values afterwards.
  const std::size_t capacity = secret.capacity();
  WipeWide(secret);
  EXPECT_TRUE(secret.empty());
  // If the string had moved, the old pointer would dangle and the loop below would read freed
  // memory, so this check has to stop the test.
  ASSERT_EQ(secret.data(), storage);
  for (std::size_t i = 0; i < capacity; ++i) EXPECT_EQ(storage[i], L'\0') << i;
}

// Arguments arrive as strict UTF-8, but an option file may hold any bytes;
// a path that is not UTF-8 must fail rather than name some other file.
TEST(OptionFilePaths, RefuseBytesThatAreNotUtf8) {
  const fs::path file = quorvel::test_support::UniqueTempPath("quorvel_not_utf8.cfg");
  // Binary mode writes the bytes as given, and the wide call opens the path without a code page
  // conversion.
  std::FILE* out = _wfopen(file.c_str(), L"wb");
  ASSERT_NE(out, nullptr);
  // The byte FF never occurs in valid UTF-8, so the quoted path cannot be decoded.
  std::fputs("data \"bad \xff name\"\n", out);
  std::fclose(out);
  LaunchOptions options;
  // The cast lets the UTF-8 path fill a plain string whatever character type u8string uses. The
  // bytes are copied before the temporary is destroyed.
  const std::vector<std::string> args = {"--config", reinterpret_cast<const char*>(file.u8string().c_str())};
  try {
    ParseOptions(options, args, [](char&) { return false; });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    // Failing to open the file would also throw, so that message is ruled out to prove that the
    // content was the cause.
    EXPECT_STRNE(e.what(), "Cannot open client config");
  }
  EXPECT_TRUE(options.data_folder.empty());
  fs::remove(file);
}

// This ties the test to its build layout: the executable must keep this name and sit in a folder
// called bin.
TEST(ExecutableDirectory, IsTheFolderOfThisProgram) {
  const fs::path folder = osk::renderer::ExecutableDirectory();
  EXPECT_TRUE(fs::exists(folder / L"client_process_test.exe"));
  EXPECT_EQ(folder.filename(), L"bin");
}

}  // namespace
}  // namespace quorvel::client

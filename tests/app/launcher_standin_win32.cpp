// Stands in for the launcher: records its command line beside itself.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "data/file_paths.h"

int wmain() {
  const std::filesystem::path folder = quorvel::client::data::ExecutablePath().parent_path();
  const std::wstring line = GetCommandLineW();
  {
    std::ofstream out(folder / L"recorded-command-line.tmp", std::ios::binary);
    out.write(reinterpret_cast<const char*>(line.data()), static_cast<std::streamsize>(line.size() * sizeof(wchar_t)));
  }
  // Renamed when complete, so a reader never sees half a record.
  MoveFileExW((folder / L"recorded-command-line.tmp").c_str(), (folder / L"recorded-command-line.bin").c_str(),
              MOVEFILE_REPLACE_EXISTING);
  return 0;
}

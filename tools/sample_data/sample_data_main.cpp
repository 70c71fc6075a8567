// quorvel_sample_data FOLDER: writes the project's own sample game data into FOLDER, and
// last the version stamp that scripts/sample_data checks.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tools/sample_data/sample_data_set.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: quorvel_sample_data FOLDER\n";
    return 2;
  }
  try {
    quorvel::tools::WriteSampleDataFolder(argv[1]);
    const std::string stamp = std::to_string(quorvel::tools::kSampleDataVersion) + "\n";
    quorvel::tools::WriteBinaryFile(std::filesystem::path(argv[1]) / quorvel::tools::kSampleDataVersionFile,
                                    std::vector<std::uint8_t>(stamp.begin(), stamp.end()));
  } catch (const std::exception& e) {
    std::cerr << "quorvel_sample_data: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

// quorvel_sample_data FOLDER: writes the project's own sample game data into FOLDER.
#include <exception>
#include <iostream>

#include "tools/sample_data/sample_data_set.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: quorvel_sample_data FOLDER\n";
    return 2;
  }
  try {
    quorvel::tools::WriteSampleDataFolder(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "quorvel_sample_data: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

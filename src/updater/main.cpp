// Quenmar-updater: Quenmar-updater <parent_pid> <zip_path> <install_dir>
#include "updater/updater_main.h"

#include <cstdlib>

int main(int argc, char** argv) { return updater::run(argc, argv, std::getenv(updater::TIMINGS_ENV)); }

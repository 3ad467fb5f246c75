// lock_holder ROOT SLUG: takes the build lock of SLUG under data root ROOT,
// prints "locked" and holds it until its standard input reaches end of file.
// Prints "held" and exits 3 when another holder has the lock.
#include <cstdio>
#include <iostream>
#include <string>

#include "dravik/jobs/build_lock.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  try {
    const auto lock = dravik::jobs::build_lock(argv[2], std::filesystem::path(argv[1]));
    std::cout << "locked" << std::endl;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    return 0;
  } catch (const dravik::jobs::BuildLockHeld&) {
    std::cout << "held" << std::endl;
    return 3;
  }
}

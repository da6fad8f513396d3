// naval: the game's executable. Modes and extra flags register themselves with the runner (runner.h),
// so this stays a thin shell.
#include <iostream>
#include <string>
#include <vector>

#include "app/runner.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return naval::runMain(args, std::cout, std::cerr);
}

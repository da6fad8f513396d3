// A scratch folder of this test process's own: ctest runs tests as parallel processes, and a shared
// fixed path lets one process read a file while another is rewriting it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

inline std::string processTempDir(const std::string& tag) {
    auto dir = std::filesystem::temp_directory_path() / ("naval_" + tag + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

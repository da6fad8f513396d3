// A scratch folder of this test process's own: ctest runs tests as parallel processes, and a shared
// fixed path lets one process read a file while another is rewriting it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>

inline std::string processTempDir(const std::string& tag) {
    auto dir = std::filesystem::temp_directory_path() / ("naval_" + tag + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

// A scenes folder of this process holding one tiny scene per name, each with a single object named
// "Scene" + name, so that a test can see which scene a component loaded.
inline std::string stubScenesDir(const std::string& tag, std::initializer_list<const char*> names) {
    const std::filesystem::path dir = processTempDir(tag);
    for (const char* n : names) {
        std::FILE* f = std::fopen((dir / (std::string(n) + ".json")).c_str(), "w");
        if (!f) continue;
        std::fprintf(f, "{\"objects\": [{\"name\": \"Scene%s\"}]}", n);
        std::fclose(f);
    }
    return dir.string();
}

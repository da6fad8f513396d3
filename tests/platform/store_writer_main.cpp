// Helper for the SIGKILL test: store_writer PATH N writes keys k0 .. k<N-1> one by one and prints
// each index only after its write returned, so every printed index must survive a kill.
// Even indices hold the int i * 7 + 1, odd ones the string "第<i>号"; store_test.cpp checks the same rule.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/store.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PATH N\n", argv[0]);
        return 2;
    }
    try {
        auto store = eng::openSqliteStore(argv[1]);
        long n = std::strtol(argv[2], nullptr, 10);
        for (long i = 0; i < n; ++i) {
            std::string key = "k" + std::to_string(i);
            if (i % 2 == 0) {
                store->setInt(key, static_cast<int32_t>(i * 7 + 1));
            } else {
                store->setString(key, "第" + std::to_string(i) + "号");
            }
            std::printf("%ld\n", i);
            std::fflush(stdout);
        }
    } catch (const eng::StoreError& e) {
        std::fprintf(stderr, "store_writer: %s\n", e.what());
        return 1;
    }
    return 0;
}

// A virtual X display for tests that open a window: Xvfb on a display number nobody holds, started here
// and stopped with the object. Mesa draws in it in software.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

class VirtualDisplay {
public:
    // Starts Xvfb with one screen of that size; number() is -1 when it could not.
    explicit VirtualDisplay(const std::string& screen = "1280x720x24") {
        namespace fs = std::filesystem;
        for (int n = 91; n < 400 && number_ < 0; ++n) {
            if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
                fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
                continue;
            const std::string dpy = ":" + std::to_string(n);
            const char* argv[] = {"Xvfb",         dpy.c_str(), "-screen", "0",
                                  screen.c_str(), "-nolisten", "tcp",     nullptr};
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
            pid_t pid = 0;
            const int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
            posix_spawn_file_actions_destroy(&fa);
            if (rc != 0) return;
            for (int i = 0; i < 100; ++i) {
                // Ours only when the server holding the number's lock is the one started here: another
                // test process may have taken the same free number a moment earlier.
                if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) && lockHolder(n) == pid) {
                    pid_ = pid;
                    number_ = n;
                    return;
                }
                if (waitpid(pid, nullptr, WNOHANG) == pid) break;  // lost a race for the number: next one
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (!pid_) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
    }
    ~VirtualDisplay() {
        if (pid_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    int number() const { return number_; }
    std::string name() const { return ":" + std::to_string(number_); }

private:
    static pid_t lockHolder(int n) {
        std::ifstream in("/tmp/.X" + std::to_string(n) + "-lock");
        long pid = 0;
        in >> pid;
        return pid_t(pid);
    }
    pid_t pid_ = 0;
    int number_ = -1;
};

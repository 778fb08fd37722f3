#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "host/window/window.h"

extern char** environ;

namespace {

std::string hostPath(const char* path) {
    std::string p = path ? path : "";
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

// The desktop's opener as a child process of its own: the path is its one
// argument, so nothing in the path is read as a command.
int desktopOpen(const char* path, const char* folder) {
    if (!path || !*path) return 0;
    std::string file = hostPath(path);
    const std::string where = hostPath(folder);
    // The opener starts in the folder: a relative path is made whole first,
    // so that it still names the file it names here.
    if (file[0] != '/') {
        std::error_code error;
        const std::filesystem::path here = std::filesystem::current_path(error);
        if (!error) file = (here / file).string();
    }
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return 0;
    if (!where.empty()) posix_spawn_file_actions_addchdir_np(&actions, where.c_str());
    char program[] = "xdg-open";
    std::string argument = file;
    char* argv[] = {program, argument.data(), nullptr};
    pid_t child = 0;
    const int failed = posix_spawnp(&child, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return 0;
    // The opener ends on its own; its exit is collected aside (or here and
    // now when no thread can be had).
    try {
        std::thread([child] {
            int status = 0;
            waitpid(child, &status, 0);
        }).detach();
    } catch (...) {
        int status = 0;
        waitpid(child, &status, 0);
    }
    return 1;
}

HwFileOpener gOpener = desktopOpen;

}  // namespace

int HwShellOpen(const char* path, const char* folder) { return gOpener(path, folder); }

void HwSetFileOpener(HwFileOpener opener) { gOpener = opener ? opener : desktopOpen; }

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
    const std::string file = hostPath(path);
    const std::string where = hostPath(folder);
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
    // The opener ends on its own; its exit is collected aside.
    std::thread([child] {
        int status = 0;
        waitpid(child, &status, 0);
    }).detach();
    return 1;
}

HwFileOpener gOpener = desktopOpen;

}  // namespace

int HwShellOpen(const char* path, const char* folder) { return gOpener(path, folder); }

void HwSetFileOpener(HwFileOpener opener) { gOpener = opener ? opener : desktopOpen; }

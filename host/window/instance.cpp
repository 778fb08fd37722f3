// The program's own folder and the single-instance lock.
#include "host/window/window.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

struct HwInstanceLock {
    int fd;
};

int HwGetProgramDir(char* out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = '\0';
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return 0;
    path[length] = '\0';
    char* slash = std::strrchr(path, '/');
    if (!slash) return 0;
    const size_t folderLength = static_cast<size_t>(slash - path) + 1;  // with the '/'
    if (folderLength + 1 > size) return 0;
    std::memcpy(out, path, folderLength);
    out[folderLength] = '\0';
    return 1;
}

HwLockResult HwInstanceLockTake(const char* folder, const char* name, HwInstanceLock** lock) {
    if (lock) *lock = nullptr;
    if (!folder || !name || !lock || !*name || std::strchr(name, '/')) return hwLOCKUNAVAILABLE;
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    // O_NOFOLLOW: the lock file is never a link planted to make us create
    // or truncate something else (and we never truncate it anyway).
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return hwLOCKUNAVAILABLE;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? hwLOCKBUSY : hwLOCKUNAVAILABLE;
    }
    *lock = new HwInstanceLock{fd};
    return hwLOCKTAKEN;
}

void HwInstanceLockRelease(HwInstanceLock* lock) {
    if (!lock) return;
    flock(lock->fd, LOCK_UN);
    close(lock->fd);
    delete lock;
}

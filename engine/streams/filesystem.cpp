// The file-system table and its default implementation over the C library's
// buffered files and the directory calls.
//
// Data and code name files Windows-style: backslashes and any letter case
// ("misc\error.log", "MISC\VOSK.WAV"). The default Open turns backslashes
// into slashes and matches every path component without regard to case:
// the exact name first, then a case-folded search of the folder. A new
// file keeps the name as given.

#include "engine/streams/streams.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kPathMax = 4096;

char foldCase(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool equalFolded(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (foldCase(*a) != foldCase(*b)) return false;
    return *a == *b;
}

// '*' matches any run of characters (also none), '?' exactly one; letters
// match in either case.
bool wildcardMatch(const char* pattern, const char* name) {
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern && (*pattern == '?' || foldCase(*pattern) == foldCase(*name))) {
            ++pattern;
            ++name;
        } else if (starPattern) {
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

bool exists(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}

// Appends component to path (which holds length characters, and a '/' at its
// end unless empty). Gives the new length, or 0 when it would not fit.
size_t appendComponent(char* path, size_t length, const char* component, size_t componentLength) {
    if (length + componentLength + 2 > kPathMax) return 0;
    std::memcpy(path + length, component, componentLength);
    length += componentLength;
    path[length] = '\0';
    return length;
}

// Maps a Windows-style name onto the host: '\' becomes '/', and each
// component that does not exist as written is replaced by an entry of its
// folder that equals it without regard to case. A component with no such
// entry stays as written (so a new file keeps its name). Gives false when
// the name is empty or too long.
bool resolvePath(const char* name, char* out) {
    if (!name || !*name) return false;
    const size_t nameLength = std::strlen(name);
    if (nameLength >= kPathMax) return false;

    char work[kPathMax];
    for (size_t i = 0; i <= nameLength; ++i) work[i] = name[i] == '\\' ? '/' : name[i];

    size_t length = 0;
    out[0] = '\0';
    if (work[0] == '/') {
        out[0] = '/';
        out[1] = '\0';
        length = 1;
    }

    bool folderFound = true;  // once a folder is missing, nothing below it is searched
    const char* p = work;
    while (*p) {
        while (*p == '/') ++p;
        if (!*p) break;
        const char* end = std::strchr(p, '/');
        if (!end) end = p + std::strlen(p);
        const size_t componentLength = size_t(end - p);
        const bool last = *end == '\0' || end[std::strspn(end, "/")] == '\0';

        if (length > 0 && out[length - 1] != '/') {
            if (length + 2 > kPathMax) return false;
            out[length++] = '/';
            out[length] = '\0';
        }
        const size_t base = length;
        length = appendComponent(out, base, p, componentLength);
        if (length == 0) return false;

        if (folderFound && !exists(out)) {
            // Search the folder for the component in another letter case.
            char component[kPathMax];
            std::memcpy(component, p, componentLength);
            component[componentLength] = '\0';
            out[base] = '\0';
            DIR* dir = ::opendir(base ? out : ".");
            bool matched = false;
            if (dir) {
                while (dirent* entry = ::readdir(dir)) {
                    if (equalFolded(entry->d_name, component)) {
                        length = appendComponent(out, base, entry->d_name, std::strlen(entry->d_name));
                        matched = length != 0;
                        break;
                    }
                }
                ::closedir(dir);
            }
            if (!matched) {
                length = appendComponent(out, base, component, componentLength);
                if (length == 0) return false;
                folderFound = false;
            }
        }
        if (last) break;
        p = end;
    }
    return length != 0;
}

// ---------------------------------------------------------------- default slots

FILE* asFile(BaFileHandle handle) { return static_cast<FILE*>(handle); }

BaFileHandle defaultOpen(BaFileSystem*, const char* name, int32_t access, int32_t form) {
    if (form != baFILEBINARY && form != baFILETEXT) return nullptr;
    const char* mode;
    switch (access) {
        case baFILEREAD: mode = form == baFILEBINARY ? "rb" : "r"; break;
        case baFILEWRITE: mode = form == baFILEBINARY ? "wb" : "w"; break;
        case baFILEAPPEND: mode = form == baFILEBINARY ? "ab" : "a"; break;
        default: return nullptr;
    }
    char path[kPathMax];
    if (!resolvePath(name, path)) return nullptr;
    FILE* file = std::fopen(path, mode);
    if (!file) return nullptr;
    // A folder is not a file (the C library would open it for reading).
    struct stat st;
    if (::fstat(::fileno(file), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

int defaultClose(BaFileHandle handle) {
    if (!handle) return 0;
    return std::fclose(asFile(handle)) == 0 ? 1 : 0;
}

uint32_t defaultRead(BaFileHandle handle, void* buffer, uint32_t count) {
    if (!handle || !buffer) return 0;
    return uint32_t(std::fread(buffer, 1, count, asFile(handle)));
}

uint32_t defaultWrite(BaFileHandle handle, const void* buffer, uint32_t count) {
    if (!handle || !buffer) return 0;
    return uint32_t(std::fwrite(buffer, 1, count, asFile(handle)));
}

// Lines may end in CR LF or LF; a CR LF end is handed out as LF.
int defaultReadLine(BaFileHandle handle, char* buffer, uint32_t size) {
    if (!handle || !buffer || size < 2) return 0;
    const int limit = size > uint32_t(INT_MAX) ? INT_MAX : int(size);
    FILE* file = asFile(handle);
    if (!std::fgets(buffer, limit, file)) return 0;
    size_t length = std::strlen(buffer);
    if (length >= 2 && buffer[length - 2] == '\r' && buffer[length - 1] == '\n') {
        buffer[length - 2] = '\n';
        buffer[length - 1] = '\0';
    } else if (length >= 1 && buffer[length - 1] == '\r' && length == size_t(limit) - 1) {
        // The buffer filled up on the CR: take its LF along.
        const int next = std::fgetc(file);
        if (next == '\n')
            buffer[length - 1] = '\n';
        else if (next != EOF)
            std::ungetc(next, file);
    }
    return 1;
}

int defaultWriteLine(BaFileHandle handle, const char* text) {
    if (!handle || !text) return 0;
    return std::fputs(text, asFile(handle)) >= 0 ? 1 : 0;
}

int defaultEndOfFile(BaFileHandle handle) {
    if (!handle) return 0;
    return std::feof(asFile(handle)) ? 1 : 0;
}

int defaultSeek(BaFileHandle handle, int32_t origin, int64_t offset) {
    if (!handle) return 0;
    int whence;
    switch (origin) {
        case baSEEKCURRENT: whence = SEEK_CUR; break;
        case baSEEKEND: whence = SEEK_END; break;
        case baSEEKSTART: whence = SEEK_SET; break;
        default: return 0;
    }
    return ::fseeko(asFile(handle), off_t(offset), whence) == 0 ? 1 : 0;
}

int64_t defaultTell(BaFileHandle handle) {
    if (!handle) return -1;
    return int64_t(::ftello(asFile(handle)));
}

// Private part of the find record: the open folder, then the pattern.
constexpr size_t kFindPatternOffset = sizeof(DIR*);
constexpr size_t kFindPatternMax = sizeof(BaFileFind::impl) - kFindPatternOffset;

DIR* findDir(const BaFileFind* find) {
    DIR* dir;
    std::memcpy(&dir, find->impl, sizeof dir);
    return dir;
}

void setFindDir(BaFileFind* find, DIR* dir) { std::memcpy(find->impl, &dir, sizeof dir); }

const char* findPattern(const BaFileFind* find) {
    return reinterpret_cast<const char*>(find->impl + kFindPatternOffset);
}

int32_t entryKind(DIR* dir, const dirent* entry) {
    if (entry->d_type == DT_DIR) return baFINDFOLDER;
    if (entry->d_type == DT_REG) return baFINDFILE;
    // Links and file systems that don't tell: ask for the target.
    struct stat st;
    if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) return baFINDFOLDER;
    return baFINDFILE;
}

// Moves to the next entry that matches; fills the record's name and kind.
int findAdvance(BaFileFind* find) {
    DIR* dir = findDir(find);
    if (!dir) return 0;
    const char* pattern = findPattern(find);
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (!wildcardMatch(pattern, name)) continue;
        std::memset(find->name, 0, sizeof find->name);
        std::memcpy(find->name, name, std::min(std::strlen(name), sizeof find->name - 1));
        find->kind = entryKind(dir, entry);
        return 1;
    }
    return 0;
}

int defaultFindClose(BaFileFind* find) {
    if (!find) return 0;
    DIR* dir = findDir(find);
    setFindDir(find, nullptr);
    if (!dir) return 1;  // nothing open: a search that found nothing ends itself
    return ::closedir(dir) == 0 ? 1 : 0;
}

// The pattern is a folder (optional) followed by a name with '*' and '?'.
int defaultFindFirst(BaFileSystem*, BaFileFind* find, const char* pattern) {
    if (!find) return 0;
    std::memset(find, 0, sizeof *find);
    if (!pattern) return 0;

    const char* slash = nullptr;
    for (const char* p = pattern; *p; ++p)
        if (*p == '\\' || *p == '/') slash = p;
    const char* namePattern = slash ? slash + 1 : pattern;
    const size_t namePatternLength = std::strlen(namePattern);
    if (namePatternLength == 0 || namePatternLength >= kFindPatternMax) return 0;

    char folder[kPathMax];
    if (slash) {
        const size_t folderLength = size_t(slash - pattern) + 1;  // keep the separator: "\" is the root
        if (folderLength >= kPathMax) return 0;
        char given[kPathMax];
        std::memcpy(given, pattern, folderLength);
        given[folderLength] = '\0';
        if (!resolvePath(given, folder)) return 0;
    } else {
        std::strcpy(folder, ".");
    }

    DIR* dir = ::opendir(folder);
    if (!dir) return 0;
    setFindDir(find, dir);
    std::memcpy(find->impl + kFindPatternOffset, namePattern, namePatternLength + 1);
    if (findAdvance(find)) return 1;
    defaultFindClose(find);
    return 0;
}

int defaultFindNext(BaFileFind* find) {
    if (!find) return 0;
    return findAdvance(find);
}

constexpr BaFileSystem kDefaultFileSystem = {
    nullptr,
    defaultTell,
    {nullptr, nullptr},
    defaultOpen,
    defaultClose,
    defaultRead,
    defaultWrite,
    defaultReadLine,
    defaultWriteLine,
    defaultEndOfFile,
    defaultSeek,
    defaultFindFirst,
    defaultFindNext,
    defaultFindClose,
};

}  // namespace

// Holds the defaults from the start, so files work before engine start too.
BaFileSystem _bagFileSystem = kDefaultFileSystem;

BaFileSystem* BaFileSystemGet() { return &_bagFileSystem; }

void BaFileSystemSetDefaults() { _bagFileSystem = kDefaultFileSystem; }

int BaFileNameToHost(const char* name, char* out, size_t size) {
    if (!out || size == 0) return 0;
    char path[kPathMax];
    if (!resolvePath(name, path)) return 0;
    const size_t length = std::strlen(path);
    if (length >= size) return 0;
    std::memcpy(out, path, length + 1);
    return 1;
}

int _baFileSystemOpen() {
    BaFileSystemSetDefaults();
    return 1;
}

void _baFileSystemClose() {}

// A temporary folder for file tests: made under the system's temp folder,
// removed with everything in it when the object goes.
#pragma once

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

class TempFolder {
public:
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the X's in templ with the name
    // it made; if it fails, path_ stays empty, ok() is false and the destructor removes nothing.
    TempFolder() {
        const char* base = getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/kvstreamsXXXXXX";
        if (mkdtemp(templ.data())) path_ = templ;
    }
    ~TempFolder() {
        // Depth order empties a folder before removing it, and the physical walk removes links
        // without following them, so their targets outside survive.
        if (!path_.empty())
            nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    // A copy would remove the same folder a second time, while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    // The folder followed by a name in host form ("a/b").
    std::string host(const std::string& relative) const { return path_ + "/" + relative; }

    bool makeFolder(const std::string& relative) const { return mkdir(host(relative).c_str(), 0755) == 0; }
    bool makeFile(const std::string& relative, const std::string& contents) const {
        FILE* f = std::fopen(host(relative).c_str(), "wb");
        if (!f) return false;
        bool written = std::fwrite(contents.data(), 1, contents.size(), f) == contents.size();
        // fclose comes first so the file is closed even after a short write; its result counts
        // because buffered bytes may fail only then.
        return std::fclose(f) == 0 && written;
    }
    // The whole file, or "<missing>".
    std::string contents(const std::string& relative) const {
        FILE* f = std::fopen(host(relative).c_str(), "rb");
        if (!f) return "<missing>";
        std::string s;
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        std::fclose(f);
        return s;
    }
    bool exists(const std::string& relative) const {
        struct stat st;
        // lstat does not follow links, so a dangling link exists too.
        return lstat(host(relative).c_str(), &st) == 0;
    }

private:
    static int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

    std::string path_;
};

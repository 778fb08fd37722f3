// An environment variable changed for a test and put back as it was (set
// or unset) when the object goes.
#pragma once

#include <stdlib.h>

#include <string>

class ScopedEnv {
public:
    // Kept as it is until set.
    explicit ScopedEnv(const char* name) : name_(name) {
        if (const char* old = getenv(name)) {
            had_ = true;
            old_ = old;
        }
    }
    ScopedEnv(const char* name, const char* value) : ScopedEnv(name) { set(value); }
    ~ScopedEnv() {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // Null unsets it.
    void set(const char* value) const {
        if (value)
            setenv(name_.c_str(), value, 1);
        else
            unsetenv(name_.c_str());
    }
    // The value it had before ("" when it was unset).
    const std::string& before() const { return old_; }

private:
    std::string name_, old_;
    bool had_ = false;
};

/*
 * Sets or removes an environment variable for one scope and restores its earlier state afterwards:
 * the constructor records the old value before changing it, and the destructor sets it back or
 * unsets the variable.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace testsupport {

//! Sets (or, with no value, unsets) an environment variable for its lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            previous_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (previous_)
            setenv(name_.c_str(), previous_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    // Empty when the variable was unset at construction.
    std::optional<std::string> previous_;
};

} // namespace testsupport

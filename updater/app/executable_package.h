#pragma once

#include <cstdint>
#include <vector>

namespace fwup {

// The firmware package carried inside the application's own executable. On Windows it is
// resource 666 of type RT_RCDATA; elsewhere it is appended to the executable file.
class ExecutablePackage
{
public:
    enum class Status {
        LOADED,      // the package's bytes were read
        NOT_PRESENT, // the executable carries no package
        LOAD_FAILED, // it carries one that could not be read
    };

    virtual ~ExecutablePackage() = default;

    // Fills bytes with the package when it returns LOADED.
    virtual Status load(std::vector<std::uint8_t>& bytes) = 0;
};

} // namespace fwup

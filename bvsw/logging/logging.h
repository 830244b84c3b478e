#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Filters of the logging library: levels, modules, focus and disabled source files.
// The state is process-wide, unlocked, and meant to be configured before logging starts.
namespace bvsw::logging {

enum Level : int {
    DBUG = 0,
    INFO = 1,
    SUCC = 2,
    WARN = 3,
    EROR = 4,
    FAIL = 5,
    EVENT = 6,
};

template <typename Enum>
struct EnumTraits;

template <>
struct EnumTraits<Level>
{
    static constexpr Level FIRST = DBUG;
    static constexpr Level LAST = EVENT;
};

constexpr int GLOBAL_MODULE_ID = 0;

// "DBUG" ... "EVENT"; "???INVALID???" for a value outside the enumeration.
const char* levelName(Level level);

// The answer to "is an entry of this level, module and source file wanted?".
// A level outside the enumeration throws std::out_of_range, a null file std::logic_error
// (each after its assertion entry).
bool shouldLog(Level level, int moduleId, const char* file);

// Returns the id of the module, registering it first when it is new. A null name answers -1.
int registerModule(const char* modulename);
// The registered name, or null for an unknown id.
const char* moduleName(int moduleId);
// The id of the library's own module "logging".
int libraryModuleId();

void setLevelEnabled(Level level, bool enabled);
bool isLevelEnabled(Level level);

bool setModuleEnabled(int moduleId, bool enabled);
bool setModuleEnabled(const char* modulename, bool enabled);
bool isModuleEnabled(int moduleId);
bool isModuleEnabled(const char* modulename);

bool setModuleLevelEnabled(int moduleId, Level level, bool enabled);
bool setModuleLevelEnabled(const char* modulename, Level level, bool enabled);
bool isModuleLevelEnabled(int moduleId, Level level);
bool isModuleLevelEnabled(const char* modulename, Level level);

void setUnfocusedLevelEnabled(Level level, bool enabled);
bool focusModule(int moduleId);
bool focusModule(const char* modulename);
void clearFocus();

void setFileEnabled(const char* file, bool enabled);
bool isFileEnabled(const char* file);

// One switch per registered module, and one level mask per module (bit n stands for level n).
std::vector<bool>& enabled_modules();
std::vector<std::uint32_t>& enabled_module_levels();

namespace detail {
// An entry of the library's own module and file ("bvsw/logging/logging"), when the filters allow it.
void libraryMessage(Level level, int line, const std::string& text);
} // namespace detail

} // namespace bvsw::logging

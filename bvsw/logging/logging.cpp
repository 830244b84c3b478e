/*
 * Decides which log entries get through and keeps the switches behind that decision. An entry must
 * pass the switch of its level, then its module's switch and level mask, and finally the list of
 * disabled files. Focusing on one module makes the other registered modules use a separate set of
 * level switches instead of their own masks. A module id is an index into three parallel tables
 * for names, switches and masks, which registerModule extends together. The library reports its
 * own problems through the same filters, under the module "logging". The tables and switches are
 * shared by the whole program and have no lock here.
 */
#include "bvsw/logging/logging.h"

#include "bvsw/logging/console_sink.h"
#include "bvsw/logging/log_entry.h"

#include <array>
#include <set>
#include <stdexcept>
#include <string_view>

namespace bvsw::logging {

namespace {

// The file the library's own entries carry.
constexpr const char* LIBRARY_FILE = "bvsw/logging/logging";
constexpr std::size_t LEVEL_COUNT = 7;
// One bit for each of the seven levels: 127 is binary 1111111.
constexpr std::uint32_t ALL_LEVELS = 127;

using LevelSwitches = std::array<bool, LEVEL_COUNT>;

bool isValidLevel(Level level)
{
    // The cast turns a negative level into a huge number, so one comparison covers both ends of
    // the range.
    return static_cast<unsigned>(level) <= static_cast<unsigned>(EnumTraits<Level>::LAST);
}

// Switch of a level; a level outside the enumeration throws std::out_of_range.
bool& levelSwitch(LevelSwitches& switches, Level level)
{
    return switches.at(static_cast<unsigned>(level));
}

// Like the other tables here, this is a function-local static, so code that logs or registers
// during static initialisation finds it ready.
LevelSwitches& levelSwitches()
{
    static LevelSwitches switches = {true, true, true, true, true, true, true};
    return switches;
}

LevelSwitches& unfocusedLevelSwitches()
{
    // Starts with every level off, so focusing on a module silences the other registered ones
    // until setUnfocusedLevelEnabled turns a level on.
    static LevelSwitches switches = {};
    return switches;
}

std::vector<std::string>& moduleNames()
{
    // "global" takes index 0, matched by the first element of the switch and mask tables.
    static std::vector<std::string> names = {"global"};
    return names;
}

int& focus()
{
    // -1 means that no module is focused; it cannot clash with an id, since ids are indexes.
    static int focusedModule = -1;
    return focusedModule;
}

std::set<std::string, std::less<>>& disabledFiles()
{
    // Holds only the disabled names, so an unknown file counts as enabled. The transparent
    // comparison lets a string_view be looked up without building a string.
    static std::set<std::string, std::less<>> files;
    return files;
}

bool isRegistered(int moduleId)
{
    return static_cast<unsigned>(moduleId) < moduleNames().size();
}

bool maskHasLevel(std::uint32_t mask, Level level)
{
    const unsigned bit = static_cast<unsigned>(level);
    // The range test comes first because shifting a 32-bit mask by 32 or more is undefined. For
    // mask 127 and level 3 the shift gives 15, whose lowest bit is set.
    return bit < 32 && (mask >> bit & 1u) != 0;
}

using detail::libraryMessage;

// Only logs a failed condition and returns, so callers must still handle the bad value themselves.
void assertion(bool condition, const char* conditionText, const char* explanation, int line)
{
    if (!condition)
        libraryMessage(FAIL, line, std::string("ASSERTION FAILURE(") + conditionText + ") " + explanation);
}

// A macro, so that __LINE__ names the line of the checking function.
#define BVSW_CHECK_LEVEL(level)                                                                  \
    assertion(isValidLevel(level), "level >= EnumTraits<Level>::FIRST && level <= EnumTraits<Level>::LAST", \
              "Invalid level", __LINE__)

int findModule(const char* modulename)
{
    const auto& names = moduleNames();
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (names[index] == modulename)
            return static_cast<int>(index);
    }
    return -1;
}

// The library's module and its console sink factory exist from static initialisation on.
const struct LibraryInitialiser
{
    LibraryInitialiser()
    {
        libraryModuleId();
        consoleSinkFactory();
    }
} libraryInitialiser;

} // namespace

const char* levelName(Level level)
{
    // The names must stay in the order of the enumerators, because the level's value is the index.
    static const char* const names[LEVEL_COUNT] = {"DBUG", "INFO", "SUCC", "WARN", "EROR", "FAIL", "EVENT"};
    return isValidLevel(level) ? names[static_cast<unsigned>(level)] : "???INVALID???";
}

std::vector<bool>& enabled_modules()
{
    static std::vector<bool> switches = {true};
    return switches;
}

std::vector<std::uint32_t>& enabled_module_levels()
{
    static std::vector<std::uint32_t> masks = {ALL_LEVELS};
    return masks;
}

void detail::libraryMessage(Level level, int line, const std::string& text)
{
    const int moduleId = libraryModuleId();
    // The filters are asked first, so a library message can be silenced like other entries; the
    // temporary entry is dispatched at the end of this statement.
    if (shouldLog(level, moduleId, LIBRARY_FILE))
        MessageLogEntry(level, moduleId, LIBRARY_FILE, line, 0).stream() << text;
}

int libraryModuleId()
{
    // The static registers the name on the first call only, and later calls return the stored id.
    static const int id = registerModule("logging");
    return id;
}

// The tests run from the level switch to the file list and stop at the first refusal. An id that
// is not registered skips the module and focus tests, leaving only level and file to decide. A
// level outside the enumeration is reported and then throws std::out_of_range at the switch
// lookup.
bool shouldLog(Level level, int moduleId, const char* file)
{
    BVSW_CHECK_LEVEL(level);
    assertion(file != nullptr, "file", "Filename is nullptr", __LINE__);

    if (!levelSwitch(levelSwitches(), level))
        return false;

    if (isRegistered(moduleId)) {
        if (!enabled_modules()[moduleId])
            return false;
        // With module 2 focused, module 2 is judged by its own mask, while module 1 is judged by
        // the unfocused switches and its mask is ignored.
        const bool allowed = (focus() == -1 || focus() == moduleId)
                                 ? maskHasLevel(enabled_module_levels()[moduleId], level)
                                 : levelSwitch(unfocusedLevelSwitches(), level);
        if (!allowed)
            return false;
    }

    // Reached only when the earlier filters let the entry through; a string_view must not be built
    // from a null pointer.
    if (file == nullptr)
        throw std::logic_error("shouldLog: a null file name cannot be looked up");
    const auto& files = disabledFiles();
    return files.find(std::string_view(file)) == files.end();
}

// Registering a known name again returns its existing id and leaves its switches alone. A null
// name gives -1.
int registerModule(const char* modulename)
{
    if (modulename == nullptr)
        return -1;
    const int existing = findModule(modulename);
    if (existing >= 0)
        return existing;

    // The three tables must grow together, since other functions check an id against the names
    // alone and then index the other two.
    moduleNames().emplace_back(modulename);
    enabled_modules().push_back(true);
    enabled_module_levels().push_back(ALL_LEVELS);
    assertion(enabled_modules().size() == enabled_module_levels().size(),
              "enabled_modules().size() == enabled_module_levels().size()", "", __LINE__);
    return static_cast<int>(moduleNames().size() - 1);
}

const char* moduleName(int moduleId)
{
    // The pointer refers to the name table, which a later registration may reallocate.
    return isRegistered(moduleId) ? moduleNames()[moduleId].c_str() : nullptr;
}

void setLevelEnabled(Level level, bool enabled)
{
    // A level outside the enumeration throws std::out_of_range.
    levelSwitch(levelSwitches(), level) = enabled;
}

bool isLevelEnabled(Level level)
{
    BVSW_CHECK_LEVEL(level);
    return levelSwitch(levelSwitches(), level);
}

bool setModuleEnabled(int moduleId, bool enabled)
{
    if (!isRegistered(moduleId))
        return false;
    enabled_modules()[moduleId] = enabled;
    return true;
}

bool setModuleEnabled(const char* modulename, bool enabled)
{
    if (modulename == nullptr)
        return false;
    const int moduleId = findModule(modulename);
    return moduleId >= 0 && setModuleEnabled(moduleId, enabled);
}

bool isModuleEnabled(int moduleId)
{
    assertion(moduleId >= GLOBAL_MODULE_ID, "moduleId >= GLOBAL_MODULE_ID", "Module ID is out of bounds", __LINE__);
    return isRegistered(moduleId) && enabled_modules()[moduleId];
}

bool isModuleEnabled(const char* modulename)
{
    assertion(modulename != nullptr, "modulename", "Module name is null", __LINE__);
    if (modulename == nullptr)
        return false;
    const int moduleId = findModule(modulename);
    return moduleId >= 0 && isModuleEnabled(moduleId);
}

bool setModuleLevelEnabled(int moduleId, Level level, bool enabled)
{
    BVSW_CHECK_LEVEL(level);
    assertion(moduleId >= GLOBAL_MODULE_ID, "moduleId >= GLOBAL_MODULE_ID", "Module ID is out of bounds", __LINE__);
    // This is only a warning; the level is still switched off below.
    if (moduleId == GLOBAL_MODULE_ID && !enabled)
        libraryMessage(WARN, __LINE__, std::string("Disabling ") + levelName(level) + " for 'global' module.");
    if (!isRegistered(moduleId))
        return false;
    // Level 3 has bit 8, so disabling it in a full mask of 127 leaves 119. The modulo keeps the
    // shift within 32 bits.
    const std::uint32_t bit = 1u << (static_cast<unsigned>(level) % 32);
    std::uint32_t& mask = enabled_module_levels()[moduleId];
    mask = enabled ? (mask | bit) : (mask & ~bit);
    return true;
}

bool setModuleLevelEnabled(const char* modulename, Level level, bool enabled)
{
    if (modulename == nullptr)
        return false;
    const int moduleId = findModule(modulename);
    return moduleId >= 0 && setModuleLevelEnabled(moduleId, level, enabled);
}

// Answers for the mask or the unfocused switches alone. The module's own switch and the
// program-wide level switch are not consulted, so shouldLog can still refuse the entry.
bool isModuleLevelEnabled(int moduleId, Level level)
{
    assertion(moduleId >= 0, "moduleId >= 0", "Module ID is out of bounds", __LINE__);
    BVSW_CHECK_LEVEL(level);
    if (!isRegistered(moduleId))
        return false;
    if (focus() == -1 || focus() == moduleId)
        return maskHasLevel(enabled_module_levels()[moduleId], level);
    return levelSwitch(unfocusedLevelSwitches(), level);
}

bool isModuleLevelEnabled(const char* modulename, Level level)
{
    assertion(modulename != nullptr, "modulename", "Module name is null", __LINE__);
    if (modulename == nullptr)
        return false;
    const int moduleId = findModule(modulename);
    return moduleId >= 0 && isModuleLevelEnabled(moduleId, level);
}

void setUnfocusedLevelEnabled(Level level, bool enabled)
{
    levelSwitch(unfocusedLevelSwitches(), level) = enabled;
}

bool focusModule(int moduleId)
{
    if (!isRegistered(moduleId))
        return false;
    const std::string rule(44, '-');
    // The warnings go out before the focus changes; afterwards the "logging" module would itself
    // be subject to the unfocused switches, unless it is the one focused.
    for (int i = 0; i < 3; ++i)
        libraryMessage(WARN, __LINE__, rule);
    libraryMessage(WARN, __LINE__, "DANGER - Focusing logs on only ONE module!");
    libraryMessage(WARN, __LINE__, "Logs for other modules may be LOST.");
    for (int i = 0; i < 3; ++i)
        libraryMessage(WARN, __LINE__, rule);
    focus() = moduleId;
    return true;
}

bool focusModule(const char* modulename)
{
    if (modulename == nullptr)
        return false;
    const int moduleId = findModule(modulename);
    return moduleId >= 0 && focusModule(moduleId);
}

void clearFocus()
{
    // Focusing never altered the module masks, so they apply again as they were.
    focus() = -1;
}

// Names are compared as exact text, so the name must be spelled just as the log statement passes
// it.
void setFileEnabled(const char* file, bool enabled)
{
    if (file == nullptr)
        return;
    if (enabled) {
        // The entry is erased by iterator, because the string_view serves only for the lookup.
        // Enabling a file that was not disabled changes nothing.
        const auto found = disabledFiles().find(std::string_view(file));
        if (found != disabledFiles().end())
            disabledFiles().erase(found);
    } else {
        disabledFiles().emplace(file);
    }
}

bool isFileEnabled(const char* file)
{
    // A null name is answered with false and a warning here, whereas shouldLog can throw for it.
    if (file == nullptr) {
        libraryMessage(WARN, __LINE__, "You've managed to supply a null pointer for the file name");
        return false;
    }
    return disabledFiles().find(std::string_view(file)) == disabledFiles().end();
}

} // namespace bvsw::logging

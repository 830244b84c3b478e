// The only unit that includes <windows.h>: its macros (ERROR among them) clash with names of the
// application. It uses nothing of Qt, so a cross compiler without Qt can check it.
#include "updater/app/windows_executable_package.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace fwup {

ExecutablePackage::Status WindowsExecutablePackage::load(std::vector<std::uint8_t>& bytes)
{
    // Null module: the executable of the running process.
    HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(RESOURCE_ID), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (resource == nullptr)
        return Status::NOT_PRESENT;
    HGLOBAL loaded = LoadResource(nullptr, resource);
    if (loaded == nullptr)
        return Status::LOAD_FAILED;
    const void* data = LockResource(loaded);
    const DWORD size = SizeofResource(nullptr, resource);
    if (data == nullptr || size == 0)
        return Status::LOAD_FAILED;
    const auto* first = static_cast<const std::uint8_t*>(data);
    bytes.assign(first, first + size);
    return Status::LOADED;
}

} // namespace fwup

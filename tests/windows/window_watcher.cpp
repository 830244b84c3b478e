// Starts a Windows program, waits for its first visible top-level window and reports what the
// system knows of the process: the window's class, title and client size, the DPI awareness of
// the process, and the path of every module it has loaded. It can save the window's client area
// as a BMP file. It then closes the window as its close button would (WM_CLOSE) and reports the
// exit code. Plain Win32 and linked statically, so it runs in a Wine prefix where nothing else is.
//   window_watcher [--capture FILE.bmp] PROGRAM [ARGUMENTS...]
// Prints "key: value" lines; exits non-zero when the window does not show or the process does not
// end after the close request.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Search
{
    DWORD processId;
    HWND window;
};

BOOL CALLBACK findWindowOf(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<Search*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && IsWindowVisible(window) && GetWindow(window, GW_OWNER) == nullptr) {
        search->window = window;
        return FALSE;
    }
    return TRUE;
}

std::string utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), result.data(), size, nullptr, nullptr);
    return result;
}

// Quotes one argument for CreateProcessW as the C runtime splits command lines.
std::wstring quoted(const std::wstring& argument)
{
    std::wstring result = L"\"";
    for (wchar_t c : argument) {
        if (c == L'"')
            result += L'\\';
        result += c;
    }
    return result + L"\"";
}

// -1 when the system cannot tell.
int dpiAwarenessOf(HANDLE process)
{
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    if (!shcore)
        return -1;
    using GetAwareness = HRESULT(WINAPI*)(HANDLE, int*);
    auto get = reinterpret_cast<GetAwareness>(reinterpret_cast<void*>(GetProcAddress(shcore, "GetProcessDpiAwareness")));
    int awareness = -1;
    if (!get || get(process, &awareness) != S_OK)
        awareness = -1;
    FreeLibrary(shcore);
    return awareness;
}

bool saveClientArea(HWND window, const std::wstring& path)
{
    RECT client{};
    GetClientRect(window, &client);
    const int width = client.right;
    const int height = client.bottom;
    if (width <= 0 || height <= 0)
        return false;
    HDC source = GetDC(window);
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height; // bottom-up, as BMP files store rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    const bool copied = BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY) != 0;
    GdiFlush();
    bool written = false;
    if (copied) {
        const DWORD imageSize = DWORD(width) * DWORD(height) * 4;
        BITMAPFILEHEADER header{};
        header.bfType = 0x4D42; // "BM"
        header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
        header.bfSize = header.bfOffBits + imageSize;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD done = 0;
            written = WriteFile(file, &header, sizeof(header), &done, nullptr) && done == sizeof(header)
                && WriteFile(file, &info.bmiHeader, sizeof(info.bmiHeader), &done, nullptr)
                && done == sizeof(info.bmiHeader) && WriteFile(file, bits, imageSize, &done, nullptr)
                && done == imageSize;
            CloseHandle(file);
        }
    }
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, source);
    return written;
}

} // namespace

int main()
{
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    int first = 1;
    std::wstring capture;
    if (count > 2 && std::wstring(arguments[1]) == L"--capture") {
        capture = arguments[2];
        first = 3;
    }
    if (first >= count) {
        std::fprintf(stderr, "usage: window_watcher [--capture FILE.bmp] PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    std::wstring commandLine;
    for (int i = first; i < count; ++i)
        commandLine += (i > first ? L" " : L"") + quoted(arguments[i]);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(arguments[first], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::printf("start_error: %lu\n", GetLastError());
        return 1;
    }

    Search search{process.dwProcessId, nullptr};
    for (int waited = 0; waited < 60000 && !search.window; waited += 100) {
        if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0)
            break;
        EnumWindows(findWindowOf, reinterpret_cast<LPARAM>(&search));
    }
    if (!search.window) {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        std::printf("window: none\nexit_code: %lu\n", code);
        TerminateProcess(process.hProcess, 1);
        return 1;
    }
    // Let the first paint and the start-up's imports finish.
    Sleep(2000);

    wchar_t text[256] = {};
    GetClassNameW(search.window, text, 256);
    std::printf("window_class: %s\n", utf8(text).c_str());
    text[0] = 0;
    GetWindowTextW(search.window, text, 256);
    std::printf("window_title: %s\n", utf8(text).c_str());
    RECT client{};
    GetClientRect(search.window, &client);
    std::printf("client_size: %ldx%ld\n", client.right, client.bottom);
    std::printf("dpi_awareness: %d\n", dpiAwarenessOf(process.hProcess));

    std::vector<HMODULE> modules(1024);
    DWORD needed = 0;
    if (EnumProcessModules(process.hProcess, modules.data(), DWORD(modules.size() * sizeof(HMODULE)), &needed)) {
        modules.resize(needed / sizeof(HMODULE));
        for (HMODULE module : modules) {
            wchar_t path[MAX_PATH] = {};
            if (GetModuleFileNameExW(process.hProcess, module, path, MAX_PATH))
                std::printf("module: %s\n", utf8(path).c_str());
        }
    }
    if (!capture.empty())
        std::printf("captured: %s\n", saveClientArea(search.window, capture) ? "yes" : "no");
    std::fflush(stdout);

    PostMessageW(search.window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
        std::printf("exit_code: none\n");
        TerminateProcess(process.hProcess, 1);
        return 1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    std::printf("exit_code: %lu\n", code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

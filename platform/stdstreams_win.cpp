#include "platform/stdstreams.h"

#include <cstdio>

#include <windows.h>

namespace vorlo {

namespace {

bool Connected(DWORD Stream)
{
    const HANDLE handle = ::GetStdHandle(Stream);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

} // namespace

void UseStartingConsole()
{
    if (Connected(STD_OUTPUT_HANDLE) || !::AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    (void)std::freopen("CONOUT$", "w", stdout);
    if (!Connected(STD_ERROR_HANDLE))
        (void)std::freopen("CONOUT$", "w", stderr);
}

} // namespace vorlo

#include "platform/stdstreams.h"

#include <cstdio>

#include <fcntl.h>
#include <io.h>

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
    if (!Connected(STD_OUTPUT_HANDLE) && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
        (void)std::freopen("CONOUT$", "w", stdout);
        if (!Connected(STD_ERROR_HANDLE))
            (void)std::freopen("CONOUT$", "w", stderr);
    }
    // A line ends in a line feed, as on Linux and as vorlo-frim-cli writes it.
    ::_setmode(::_fileno(stdout), _O_BINARY);
}

} // namespace vorlo

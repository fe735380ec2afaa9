/*
 * Test equipment for the tests under Wine, never shipped: preloaded into Wine
 * (LD_PRELOAD), it makes the Linux side's pseudo-terminals behave as the
 * serial lines they stand for.
 *
 * - Modem lines. Wine asks a serial line for them (TIOCMGET) to wait for its
 *   events and cancels WaitCommEvent when that fails, as it does on every
 *   pty; here such a tty answers with every line up and accepts changes.
 * - No controlling terminal. The wineserver opens the devices itself and, as
 *   the leader of a session of its own, would make the first pty it opens its
 *   controlling terminal: a test that cuts the line would then send it SIGHUP
 *   (which Debian's build answers by dumping every object it holds). Every
 *   open here is one with O_NOCTTY.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <unistd.h>

int ioctl(int fd, unsigned long request, ...)
{
    static int (*real)(int, unsigned long, ...);
    va_list list;
    void* argument;
    int result;
    if (!real)
        real = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    va_start(list, request);
    argument = va_arg(list, void*);
    va_end(list);
    result = real(fd, request, argument);
    if (result == 0 || !isatty(fd))
        return result;
    if (request == TIOCMGET) {
        *(int*)argument = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR | TIOCM_CAR;
        return 0;
    }
    if (request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC)
        return 0;
    return result;
}

/* The mode argument exists only when the call creates a file. */
static int open_without_terminal(const char* symbol, const char* path, int flags, va_list list)
{
    int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, symbol);
    int mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE)
        mode = va_arg(list, int);
    return real(path, flags | O_NOCTTY, mode);
}

int open(const char* path, int flags, ...)
{
    va_list list;
    int result;
    va_start(list, flags);
    result = open_without_terminal("open", path, flags, list);
    va_end(list);
    return result;
}

int open64(const char* path, int flags, ...)
{
    va_list list;
    int result;
    va_start(list, flags);
    result = open_without_terminal("open64", path, flags, list);
    va_end(list);
    return result;
}

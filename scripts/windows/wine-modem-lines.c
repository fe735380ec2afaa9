/*
 * Test equipment for the tests under Wine, never shipped: preloaded into Wine
 * (LD_PRELOAD), it gives a pseudo-terminal the modem lines it lacks. Wine asks
 * a serial line for them (TIOCMGET) to wait for its events and cancels
 * WaitCommEvent when that fails, as it does on every pty; here such a tty
 * answers with every line up and accepts changes to them.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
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

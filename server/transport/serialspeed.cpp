// Line speed on Linux ttys. Kept apart: <asm/termbits.h> (termios2) cannot be included in
// the same file as <termios.h>.
#include "server/transport/serialspeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

bool SetSerialSpeed(int fd, uint32_t baud) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    return ioctl(fd, TCSETS2, &t) == 0;
}

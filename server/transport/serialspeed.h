// Baud rates on termios: the standard rates through the B-constants, any other rate through
// the kernel's termios2 interface.
#pragma once

#include <cstdint>

// Sets the line speed of an open tty to `baud`; false when the device refuses it.
bool SetSerialSpeed(int fd, uint32_t baud);

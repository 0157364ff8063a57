/* kestlib.h - the C interface of the client library libKestlib32.so / libKestlib64.so.
 *
 * One shared block between the laser server and its clients: published status, bulk data
 * arrays and a command ring, guarded by one cross-process mutex; event messages between
 * the server and the clients go through message ports. Window handles are passed at the
 * process's pointer width; the library uses their low 32 bits (a message port id).
 *
 * Also the shared helper mvaltostr (text of a value), so that C, C++ and Python clients use
 * one formatting.
 *
 * Result codes (err_... in lasdef.h): 0 done, 256 not mapped / no server / start failed,
 * 257 already registered, 258 no free slot, 259 wrong handle, 260 command ring full,
 * 261 mutex time-out.
 */
#ifndef KESTRAN_CLIENTLIB_KESTLIB_H
#define KESTRAN_CLIENTLIB_KESTLIB_H

/* Relative to this header: works in the source tree and from include/kestran/. */
#include "lasdef/lasdef.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KESTLIB_BUILDING)
#define KESTLIB_API __attribute__((visibility("default")))
#else
#define KESTLIB_API
#endif

/* No exception leaves a function of the library: C++ callers see them noexcept. */
#ifdef __cplusplus
#define KESTLIB_NOEXCEPT noexcept
#else
#define KESTLIB_NOEXCEPT
#endif

/* Registers a client window that also receives the dye-module events. */
KESTLIB_API uint16_t RegisterDyxApplication(uintptr_t hwnd) KESTLIB_NOEXCEPT;

/* Server side: publishes status, posts events, drains the command ring, copies the
 * registration table (operation m->com). Returns 0, -1 (unknown operation or missing buffer),
 * 256 or 261. */
KESTLIB_API int32_t kxcommand(const Tkxmsg* m, void* buf) KESTLIB_NOEXCEPT;

/* Server side: announces the server's window; always 0. */
KESTLIB_API int32_t registerkestran(int32_t key, uintptr_t hwnd) KESTLIB_NOEXCEPT;

/* Appends a command to the ring and wakes the server. For a command code 0xC000 and above
 * the 140-byte data block is read from the address in command.param.l1 (a 32-bit value,
 * sign-extended in 64-bit processes); 64-bit callers use putcommandblock instead. */
KESTLIB_API uint16_t putcommand(const TCommandMsg* c) KESTLIB_NOEXCEPT;

/* Like putcommand, with the address of the 140-byte data block given explicitly. */
KESTLIB_API uint16_t putcommandblock(const TCommandMsg* c, const void* block) KESTLIB_NOEXCEPT;

/* Refreshes and returns this process's private copy of the status (null when not mapped). */
KESTLIB_API tstatusrec* getstatuspointer(void) KESTLIB_NOEXCEPT;

/* Message number of the clients' message "wm_kestranapp32". */
KESTLIB_API uint32_t getmessagenumber(void) KESTLIB_NOEXCEPT;

/* Releases a registered client window. */
KESTLIB_API uint16_t releasedll(uintptr_t hwnd) KESTLIB_NOEXCEPT;

/* Registers a client window; starts the server program. */
KESTLIB_API uint16_t registerapplication(uintptr_t hwnd) KESTLIB_NOEXCEPT;

/* Opens a message port for a client without windows: stores its handle (the value to
 * register) and returns a file descriptor that any event loop can poll, or -1. */
KESTLIB_API int openmessageport(uint32_t* handle) KESTLIB_NOEXCEPT;

/* Reads one message: 1 read, 0 none waiting, -1 error. */
KESTLIB_API int readmessage(int fd, uint32_t* msg, uint32_t* wparam,
                            uint32_t* lparam) KESTLIB_NOEXCEPT;

/* Closes a port opened by openmessageport; other descriptors are left alone. */
KESTLIB_API void closemessageport(int fd) KESTLIB_NOEXCEPT;

/* Fixed-point text of `value` with `y` decimals (at most 18; `a` is not used), rounded to
 * the nearest, with '.' whatever the locale; "NAN", "INF", "-INF" for those. Writes it with
 * its terminating zero into `text` (`size` bytes) and returns its length, or -1 (and an
 * empty text when size > 0) when it does not fit. */
KESTLIB_API int32_t mvaltostr(double value, uint8_t a, uint8_t y, char* text,
                              uint32_t size) KESTLIB_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* KESTRAN_CLIENTLIB_KESTLIB_H */

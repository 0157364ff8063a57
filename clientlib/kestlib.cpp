// The exported C functions of libKestlib32.so / libKestlib64.so: thin wrappers over the
// process's one library instance, which is created when the library is loaded and
// destroyed when it is unloaded. No exception leaves these functions.
#include "clientlib/kestlib.h"

#include "clientlib/kestlib_instance.h"

namespace {

kx::clientlib::KestlibInstance instance;

}  // namespace

extern "C" {

KESTLIB_API uint16_t RegisterDyxApplication(uintptr_t hwnd) noexcept {
    return instance.registerApplication(hwnd, true);
}

KESTLIB_API int32_t kxcommand(const Tkxmsg* m, void* buf) noexcept {
    return instance.command(m, buf);
}

KESTLIB_API int32_t registerkestran(int32_t /*key*/, uintptr_t hwnd) noexcept {
    return instance.registerServer(hwnd);
}

KESTLIB_API uint16_t putcommand(const TCommandMsg* c) noexcept {
    if (!c) return err_dll_no_init;
    // The block's address travels in the 32-bit parameter; a 64-bit process widens it with
    // sign extension, as 32-bit callers' addresses were always passed.
    const void* block = reinterpret_cast<const void*>(static_cast<intptr_t>(c->command.param.l1));
    return instance.putCommand(c, block);
}

KESTLIB_API uint16_t putcommandblock(const TCommandMsg* c, const void* block) noexcept {
    return instance.putCommand(c, block);
}

KESTLIB_API tstatusrec* getstatuspointer(void) noexcept {
    return instance.statusCopy();
}

KESTLIB_API uint32_t getmessagenumber(void) noexcept {
    return kx::clientlib::kClientMessage;
}

KESTLIB_API uint16_t releasedll(uintptr_t hwnd) noexcept {
    return instance.releaseApplication(hwnd);
}

KESTLIB_API uint16_t registerapplication(uintptr_t hwnd) noexcept {
    return instance.registerApplication(hwnd, false);
}

KESTLIB_API int openmessageport(uint32_t* handle) noexcept {
    return instance.openPort(handle);
}

KESTLIB_API int readmessage(int fd, uint32_t* msg, uint32_t* wparam, uint32_t* lparam) noexcept {
    kx::platform::PortMessage m{};
    const int r = instance.readPort(fd, m);
    if (r == 1) {
        if (msg) *msg = m.msg;
        if (wparam) *wparam = m.wparam;
        if (lparam) *lparam = m.lparam;
    }
    return r;
}

KESTLIB_API void closemessageport(int fd) noexcept {
    instance.closePort(fd);
}

}  // extern "C"

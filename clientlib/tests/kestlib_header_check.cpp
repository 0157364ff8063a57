// The library's header as a C++ client sees it: every exported function is noexcept, so that
// no exception can cross the C interface. Built, not run: a fault stops the build.
#include "clientlib/kestlib.h"

static_assert(noexcept(RegisterDyxApplication(0)));
static_assert(noexcept(kxcommand(nullptr, nullptr)));
static_assert(noexcept(registerkestran(0, 0)));
static_assert(noexcept(putcommand(nullptr)));
static_assert(noexcept(putcommandblock(nullptr, nullptr)));
static_assert(noexcept(getstatuspointer()));
static_assert(noexcept(getmessagenumber()));
static_assert(noexcept(releasedll(0)));
static_assert(noexcept(registerapplication(0)));
static_assert(noexcept(openmessageport(nullptr)));
static_assert(noexcept(readmessage(0, nullptr, nullptr, nullptr)));
static_assert(noexcept(closemessageport(0)));

/* The library's header as a C client sees it: it compiles as C11 with every warning, and
 * every exported function has the declared type. Built, not run: a fault stops the build. */
#include "clientlib/kestlib.h"

typedef uint16_t (*handle_fn)(uintptr_t);

static const handle_fn handle_functions[] = {RegisterDyxApplication, releasedll,
                                             registerapplication};
static int32_t (*const kxcommand_fn)(const Tkxmsg*, void*) = kxcommand;
static int32_t (*const registerkestran_fn)(int32_t, uintptr_t) = registerkestran;
static uint16_t (*const putcommand_fn)(const TCommandMsg*) = putcommand;
static uint16_t (*const putcommandblock_fn)(const TCommandMsg*, const void*) = putcommandblock;
static tstatusrec* (*const getstatuspointer_fn)(void) = getstatuspointer;
static uint32_t (*const getmessagenumber_fn)(void) = getmessagenumber;
static int (*const openmessageport_fn)(uint32_t*) = openmessageport;
static int (*const readmessage_fn)(int, uint32_t*, uint32_t*, uint32_t*) = readmessage;
static void (*const closemessageport_fn)(int) = closemessageport;

/* Referenced, so that no pointer above counts as unused. */
const void* kestlib_header_check_c(void);
const void* kestlib_header_check_c(void) {
    static const void* const all[] = {handle_functions,
                                      (const void*)&kxcommand_fn,
                                      (const void*)&registerkestran_fn,
                                      (const void*)&putcommand_fn,
                                      (const void*)&putcommandblock_fn,
                                      (const void*)&getstatuspointer_fn,
                                      (const void*)&getmessagenumber_fn,
                                      (const void*)&openmessageport_fn,
                                      (const void*)&readmessage_fn,
                                      (const void*)&closemessageport_fn};
    return all;
}

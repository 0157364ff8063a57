/* lasdef.h - records, bit masks, command, event and result codes shared by the
 * laser server, the client library and every client through the shared block.
 *
 * Plain packed C: usable from C11, C++20 and Python ctypes. All records are
 * packed (no padding), little-endian; window handles are stored as 32 bits.
 *
 * Arrays whose index starts at 1 in the record descriptions keep their element
 * count here: "array[1..10]" becomes [10] and element i lives at [i-1].
 */
#ifndef KESTRAN_CLIENTLIB_LASDEF_LASDEF_H
#define KESTRAN_CLIENTLIB_LASDEF_LASDEF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Named limits of the shared block. */
enum {
    maxappl = 10,             /* registration slots */
    dllqueuesize = 20,        /* slots of the command ring */
    wDllSendBufferSize = 140, /* bytes of a command's data block */
    kxqueuesize = 100,        /* entries of the server's internal command queue */
    kxqueuegrenz = 80         /* queue fill from which the library refuses commands */
};

/* Anonymous structs inside unions are standard C11; C++ accepts them as a
 * common extension, marked so that pedantic builds stay quiet. */
#if defined(__GNUC__) || defined(__clang__)
#define LASDEF_ANON __extension__
#else
#define LASDEF_ANON
#endif

#pragma pack(push, 1)

/* 4-byte command parameter, seen as bytes, words, a float or an integer. */
typedef union tparam {
    LASDEF_ANON struct { uint8_t B1, B2, B3, B4; };
    LASDEF_ANON struct { uint16_t w1, w2; };
    LASDEF_ANON struct { int16_t i1, i2; };
    float r1;
    int32_t l1;
} tparam;

/* Command code with its parameter. */
typedef struct tcommand {
    uint16_t commandID;
    tparam param;
} tcommand;

/* One slot of the command ring. */
typedef struct TCommandMsg {
    int32_t ApId;       /* requester's window handle (low 32 bits) */
    uint16_t commandnr; /* requester's own running command number */
    tcommand command;
} TCommandMsg;

/* Requester of a command, echoed with every event it caused. */
typedef struct town {
    int32_t handle; /* requester's window handle, 0 = nobody */
    uint16_t msgnr;
    uint16_t command;
} town;

/* Request to kxcommand. */
typedef struct Tkxmsg {
    uint8_t com; /* operation code (dllcom_...) */
    uint8_t msg; /* event code */
    uint16_t dat;
    town own;
} Tkxmsg;

#pragma pack(pop)

#ifdef __cplusplus
}
#endif

#endif

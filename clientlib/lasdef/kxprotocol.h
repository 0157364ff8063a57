/* kxprotocol.h - the one table of the client protocol: every command with its parameter
 * layout and ranges, how the server runs it, what it does to the laser and which events end
 * it; every event with its meaning, its delivery and whether it ends a command; every result
 * of the client library with its meaning; every fault, interlock and warning of the published
 * status with its words. Every program derives from
 * it (the server, the tools, the panel, the Python module through a generator), so a fact
 * written here is written nowhere else. C-compatible, header only.
 *
 * The rows are macro calls, one per line, so that the Python generator can read them as they
 * stand: keep every row on one line and every value a plain number or a name of lasdef.h or
 * of this header. */
#ifndef KESTRAN_KXPROTOCOL_H
#define KESTRAN_KXPROTOCOL_H

#include <stddef.h>
#include <stdint.h>

/* Relative to this header: works in the source tree and from include/kestran/lasdef/. */
#include "lasdef.h"

#ifdef __cplusplus
#define KX_TABLE inline constexpr
#define KX_INLINE inline constexpr
#else
#if defined(__GNUC__)
#define KX_TABLE static const __attribute__((unused))
#else
#define KX_TABLE static const
#endif
#define KX_INLINE static inline
#endif

/* ---------------------------------------------------------------------------------------
 * Kinds
 * ------------------------------------------------------------------------------------- */

/* How a command's value fills the 4-byte parameter: which fields of tparam, in order. */
typedef enum kx_layout {
    kxp_none,   /* no value */
    kxp_B1,     /* B1 */
    kxp_w1,     /* w1 */
    kxp_i1,     /* i1 (signed) */
    kxp_l1,     /* l1 (32-bit integer) */
    kxp_r1,     /* r1 (32-bit float) */
    kxp_B1B2,   /* B1, B2 */
    kxp_w1w2,   /* w1, w2 */
    kxp_B1B2w2, /* B1, B2, w2 */
    kxp_w1B4,   /* w1, B4 */
    kxp_B2w2,   /* B2, w2 */
    kxp_block   /* a 140-byte data block instead of the parameter */
} kx_layout;

/* How the server runs a command when it takes it from the ring. */
typedef enum kx_run {
    kxr_queued,   /* waits in the server's queue for the line */
    kxr_system,   /* runs at once */
    kxr_below185, /* runs at once while the laser's firmware is below 185, else queued */
    kxr_above185, /* runs at once while the laser's firmware is above 185, else queued */
    kxr_library   /* carried out by the client library itself, never reaches the server */
} kx_run;

/* Which state admits a queued command when it comes out of the queue (else event 130). */
typedef enum kx_admission {
    kxa_always,          /* in every state, also offline */
    kxa_dye_module,      /* while a dye-module client is registered */
    kxa_online,          /* while the laser is online, out of boot mode and answering */
    kxa_laser_ready,     /* online, ready, interlock loop closed, no check error */
    kxa_laser_on_idle,   /* online, on, and not firing or in watch mode */
    kxa_energy_released, /* online, ready, energy control released */
    kxa_hv_released,     /* online, ready, high voltage released or in test mode */
    kxa_test_mode,       /* online and the laser in test mode */
    kxa_test_version     /* online and the server's test commands enabled (kxcom_set_testmode) */
} kx_admission;

/* Where a command goes. */
typedef enum kx_device {
    kxd_server, /* a setting or request of the server itself */
    kxd_laser,  /* a request to the laser */
    kxd_dye,    /* a request to the dye module */
    kxd_library /* the client library */
} kx_device;

/* What a command does to the laser or the dye module. A command that changes what they do is
 * sent promptly or refused and dropped, never kept for later; one that makes them safe may
 * wait for the line; reads and server settings may wait. */
typedef enum kx_effect {
    kxe_server,  /* a setting of the server: nothing goes to a device */
    kxe_reads,   /* reads data, changes nothing */
    kxe_changes, /* changes what the laser or dye module does */
    kxe_stops    /* stops firing or makes the laser safe */
} kx_effect;

/* The server's promise for a command that changes what the laser or the dye module does
 * (kxe_changes): it reaches the wire within this many milliseconds of the server taking it
 * from the ring, or the server refuses it (130 at once while the line cannot take it, else
 * 132) and it never goes out. */
enum {
    kx_send_bound_ms = 830 /* milliseconds */
};

/* Flags of a command. */
enum {
    kxf_logger = 0x01, /* also runs while the laser's logger read-out is active */
    kxf_once = 0x02    /* never repeated automatically: a repeat would act twice */
};

/* The answers that end a command successfully: up to two (event, datum) pairs; a datum of
 * KX_ANY_DATUM matches every datum. */
#define KX_ANY_DATUM (-1)
/* Request codes that events 96 carry as datum where an answer depends on them: the EEPROM
 * block read in one part, and the last of its three parts. */
enum {
    kx_request_EEBLOCK = 39, /* the block in one part */
    kx_request_EEBLOCK3 = 42 /* the last of three parts */
};

typedef enum kx_answer {
    kxans_none,             /* no answer at all (handled by the library) */
    kxans_laser,            /* the laser answered */
    kxans_setting,          /* carried out by the server */
    kxans_setting_or_laser, /* carried out by the server, or answered by the laser */
    kxans_comport,          /* the serial port was selected */
    kxans_sd_element,       /* the histogram entry */
    kxans_ee_block,         /* the EEPROM block read in full */
    kxans_dye,              /* the dye module answered */
    kxans_dye_data,         /* the dye module's data arrived */
    kxans_shg_copy,         /* the frequency-doubler table part was copied */
    kxans_dye_status,       /* the dye-module status was published */
    kxans_count
} kx_answer;

/* How an event delivered to a client relates to a command. */
typedef enum kx_ends {
    kxend_none,       /* ends no command (unless a command names it as its answer) */
    kxend_answer,     /* ends the commands that name it as their answer */
    kxend_refused,    /* refuses the command it answers */
    kxend_unknown,    /* the laser did not answer in time: the command's outcome is unknown */
    kxend_server_gone /* the server is ending: no command will be answered any more */
} kx_ends;

/* Where the server delivers an event. */
typedef enum kx_delivery {
    kxdel_none,       /* inside the server only */
    kxdel_status,     /* publish the status, then notify all clients */
    kxdel_all,        /* notify all clients */
    kxdel_requester,  /* publish the status, then notify the requester only */
    kxdel_dye_status, /* publish the status, then notify the dye-module clients */
    kxdel_dye,        /* notify the dye-module clients */
    kxdel_final       /* the server's last publication, to all clients */
} kx_delivery;

/* The outcome of a command as a client sees it from one event. */
typedef enum kx_outcome {
    kxo_pending,    /* this event does not end the command */
    kxo_ok,         /* carried out */
    kxo_refused,    /* refused; nothing was done */
    kxo_unknown,    /* no answer from the laser: the outcome is unknown, read the status */
    kxo_server_gone /* the server ended */
} kx_outcome;

/* A condition of the published status that an operator must see. */
typedef enum kx_condition_kind {
    kxc_fault,     /* a fault: the laser cannot work until it is cleared */
    kxc_interlock, /* a safety interlock is open */
    kxc_warning    /* a warning: the laser may work */
} kx_condition_kind;

/* The status word a condition's bit is in. */
typedef enum kx_status_word {
    kxw_FLAG3,      /* TKestranStatus.FLAG3 */
    kxw_FLAG4,      /* TKestranStatus.FLAG4 */
    kxw_FLAG5,      /* TKestranStatus.FLAG5 */
    kxw_FLAG7,      /* TKestranStatus.FLAG7 */
    kxw_ErrorFlags1 /* TLaserStatus2.ul_ErrorFlags1 */
} kx_status_word;

/* ---------------------------------------------------------------------------------------
 * Rows
 * ------------------------------------------------------------------------------------- */

typedef struct kx_command_row {
    const char* name; /* the lasdef.h name */
    uint16_t code;
    uint8_t layout;    /* kx_layout */
    uint8_t run;       /* kx_run */
    uint8_t admission; /* kx_admission */
    uint8_t device;    /* kx_device */
    uint8_t effect;    /* kx_effect */
    uint8_t answer;    /* kx_answer */
    uint8_t flags;     /* kxf_... */
    /* The accepted range of each field of the layout, in its order, both ends included. */
    double lo[3], hi[3];
} kx_command_row;

typedef struct kx_answer_row {
    uint8_t answer; /* kx_answer */
    uint8_t event[2];
    int16_t datum[2];
} kx_answer_row;

typedef struct kx_event_row {
    const char* name; /* the lasdef.h name */
    uint8_t code;
    uint8_t delivery; /* kx_delivery */
    uint8_t ends;     /* kx_ends */
    uint8_t flags;    /* kxev_... */
    const char* meaning;
} kx_event_row;

/* Flags of an event. */
enum {
    /* The event's owner record carries data in place of the requester's command number and
     * code: it answers the requester's outstanding command of its kind by its handle alone. */
    kxev_owner_data = 0x01
};

/* What each field of a command with several fields stands for, in its layout's order (the
 * names a client's help text gives them); "" past the layout's fields. */
typedef struct kx_roles_row {
    uint16_t code;
    const char* role[3];
} kx_roles_row;

typedef struct kx_alias_row {
    const char* name;
    uint16_t code;
} kx_alias_row;

typedef struct kx_result_row {
    const char* name; /* the lasdef.h name */
    uint16_t code;
    const char* meaning;
} kx_result_row;

typedef struct kx_condition_row {
    uint8_t word; /* kx_status_word */
    uint32_t mask;
    uint8_t kind; /* kx_condition_kind */
    const char* text;
} kx_condition_row;

/* Field ranges: the whole range of a field where a command takes any value of it. */
#define KX_F32_MAX 3.4028234663852886e38
#define KX_I32_MIN (-2147483648.0)
#define KX_I32_MAX 2147483647.0
#define KX_U32_MAX 4294967295.0

#define KX_COMMAND(name, layout, lo1, hi1, lo2, hi2, lo3, hi3, run, admission, device, effect,  \
                   answer, flags)                                                               \
    {                                                                                           \
#name, name, layout, run, admission, device, effect, answer, flags, {lo1, lo2, lo3 }, { \
            hi1, hi2, hi3                                                                       \
        }                                                                                       \
    }
#define KX_ANSWER(answer, ev1, d1, ev2, d2) \
    {                                       \
        answer, {ev1, ev2}, {               \
            d1, d2                          \
        }                                   \
    }
#define KX_EVENT(name, delivery, ends, flags, meaning) \
    { #name, name, delivery, ends, flags, meaning }
#define KX_ROLES(name, r1, r2, r3) \
    {                              \
        name, {                    \
            r1, r2, r3             \
        }                          \
    }
#define KX_ALIAS(name) \
    { #name, name }
#define KX_CONDITION(word, mask, kind, text) \
    { word, mask, kind, text }
#define KX_RESULT(name, meaning) \
    { #name, name, meaning }

/* clang-format off */

/* Every command, sorted by code. Columns: name, layout, range of field 1, 2, 3 (low, high),
 * how it runs, admission, device, effect, answer, flags. */
KX_TABLE kx_command_row kx_commands[] = {
    KX_COMMAND(kxcom_Set_comport,            kxp_B1,     0, 59,         0, 0,     0, 0,     kxr_system,   kxa_always,          kxd_server,  kxe_server,  kxans_comport,          0),
    KX_COMMAND(kxcom_tx_enable,              kxp_B1,     0, 1,          0, 0,     0, 0,     kxr_system,   kxa_always,          kxd_server,  kxe_server,  kxans_setting,          kxf_logger),
    KX_COMMAND(kxcom_Set_autosave,           kxp_B1,     0, 1,          0, 0,     0, 0,     kxr_system,   kxa_always,          kxd_server,  kxe_server,  kxans_setting,          kxf_logger),
    KX_COMMAND(kxcom_set_timer1,             kxp_i1,     10, 32767,     0, 0,     0, 0,     kxr_system,   kxa_always,          kxd_server,  kxe_server,  kxans_setting,          kxf_logger),
    KX_COMMAND(kxcom_set_timer2,             kxp_i1,     10, 32767,     0, 0,     0, 0,     kxr_system,   kxa_always,          kxd_server,  kxe_server,  kxans_setting,          kxf_logger),
    KX_COMMAND(kxcom_ONLINE,                 kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_always,          kxd_laser,   kxe_changes, kxans_laser,            0),
    KX_COMMAND(kxcom_OFFLINE,                kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_always,          kxd_laser,   kxe_changes, kxans_laser,            0),
    KX_COMMAND(kxcom_LASER_ON,               kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_laser_ready,     kxd_laser,   kxe_changes, kxans_laser,            0),
    KX_COMMAND(kxcom_LASER_OFF,              kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_always,          kxd_laser,   kxe_stops,   kxans_laser,            0),
    KX_COMMAND(kxcom_BURST,                  kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_laser_on_idle,   kxd_laser,   kxe_changes, kxans_laser,            kxf_once),
    KX_COMMAND(kxcom_REPETITION,             kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_laser_on_idle,   kxd_laser,   kxe_changes, kxans_laser,            0),
    KX_COMMAND(kxcom_OFF,                    kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_always,          kxd_laser,   kxe_stops,   kxans_laser,            0),
    KX_COMMAND(kxcom_SEND_FREQUENCY,         kxp_B1,     0, 200,        0, 0,     0, 0,     kxr_queued,   kxa_online,          kxd_laser,   kxe_changes, kxans_laser,            0),
    KX_COMMAND(kxcom_SEND_QUANTITY,          kxp_w1,     0, 65535,      0, 0,     0, 0,     kxr_queued,   kxa_online,          kxd_laser,   kxe_changes, kxans_laser,            0),
    KX_COMMAND(kxcom_WatchMode,              kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_laser_on_idle,   kxd_laser,   kxe_changes, kxans_laser,            0),
    KX_COMMAND(kxcom_NEW_FILL,               kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_online,          kxd_laser,   kxe_changes, kxans_laser,            kxf_once),
    KX_COMMAND(kxcom_send_counter,           kxp_l1,     0, 16777215,   0, 0,     0, 0,     kxr_queued,   kxa_online,          kxd_laser,   kxe_changes, kxans_laser,            0),
    KX_COMMAND(kxcom_EXTTRIG,                kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_laser_on_idle,   kxd_laser,   kxe_changes, kxans_laser,            0),
    KX_COMMAND(kxcom_GASMODE,                kxp_B1B2,   2, 3,          0, 15,    0, 0,     kxr_queued,   kxa_online,          kxd_laser,   kxe_changes, kxans_laser,            0),
    KX_COMMAND(kxcom_SET_ENERGY_CORRFACT,    kxp_r1,     0.25, 3,       0, 0,     0, 0,     kxr_below185, kxa_online,          kxd_laser,   kxe_changes, kxans_setting_or_laser, 0),
    KX_COMMAND(kxcom_ENERGY_ON,              kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_energy_released, kxd_laser,   kxe_changes, kxans_laser,            0),
    KX_COMMAND(kxcom_ENERGY_OFF,             kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_energy_released, kxd_laser,   kxe_changes, kxans_laser,            0),
    KX_COMMAND(kxcom_RESET_PEM_ERROR,        kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_energy_released, kxd_laser,   kxe_changes, kxans_laser,            0),
    KX_COMMAND(kxcom_INC_HV,                 kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_hv_released,     kxd_laser,   kxe_changes, kxans_laser,            kxf_once),
    KX_COMMAND(kxcom_DEC_HV,                 kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_hv_released,     kxd_laser,   kxe_changes, kxans_laser,            kxf_once),
    KX_COMMAND(kxcom_SET_HV,                 kxp_B1,     0, 100,        0, 0,     0, 0,     kxr_queued,   kxa_hv_released,     kxd_laser,   kxe_changes, kxans_laser,            0),
    KX_COMMAND(kxcom_INC_ENERGY,             kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_energy_released, kxd_laser,   kxe_changes, kxans_laser,            kxf_once),
    KX_COMMAND(kxcom_DEC_ENERGY,             kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_energy_released, kxd_laser,   kxe_changes, kxans_laser,            kxf_once),
    KX_COMMAND(kxcom_SET_ENERGY,             kxp_r1,     0, 512,        0, 0,     0, 0,     kxr_queued,   kxa_energy_released, kxd_laser,   kxe_changes, kxans_laser,            0),
    KX_COMMAND(kxcom_Energy_Calwindow,       kxp_none,   0, 0,          0, 0,     0, 0,     kxr_system,   kxa_always,          kxd_server,  kxe_server,  kxans_setting,          kxf_logger),
    KX_COMMAND(kxcom_OpenShutter,            kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_laser_ready,     kxd_laser,   kxe_changes, kxans_laser,            0),
    KX_COMMAND(kxcom_CloseShutter,           kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_laser_ready,     kxd_laser,   kxe_stops,   kxans_laser,            0),
    KX_COMMAND(kxcom_ClearSD,                kxp_none,   0, 0,          0, 0,     0, 0,     kxr_system,   kxa_always,          kxd_server,  kxe_server,  kxans_setting,          0),
    KX_COMMAND(kxcom_SetSDInterval,          kxp_l1,     1, 100000,     0, 0,     0, 0,     kxr_system,   kxa_always,          kxd_server,  kxe_server,  kxans_setting,          0),
    KX_COMMAND(kxcom_GetSDElement,           kxp_B1,     0, 255,        0, 0,     0, 0,     kxr_system,   kxa_always,          kxd_server,  kxe_reads,   kxans_sd_element,       0),
    KX_COMMAND(kxcom_ClearEnergyDeviation,   kxp_none,   0, 0,          0, 0,     0, 0,     kxr_system,   kxa_always,          kxd_server,  kxe_server,  kxans_setting,          0),
    KX_COMMAND(kxcom_RESET_ENERGY_CORRFACT,  kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_online,          kxd_laser,   kxe_changes, kxans_laser,            0),
    KX_COMMAND(kxcom_set_GetPemDataMode,     kxp_B1,     0, 1,          0, 0,     0, 0,     kxr_system,   kxa_always,          kxd_server,  kxe_server,  kxans_setting,          0),
    KX_COMMAND(kxcom_HideBootmodeWarning,    kxp_B1,     0, 1,          0, 0,     0, 0,     kxr_system,   kxa_always,          kxd_server,  kxe_server,  kxans_setting,          kxf_logger),
    KX_COMMAND(kxcom_BREAK1,                 kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_test_mode,       kxd_laser,   kxe_changes, kxans_laser,            kxf_once),
    KX_COMMAND(kxcom_BREAK2,                 kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_test_mode,       kxd_laser,   kxe_changes, kxans_laser,            kxf_once),
    KX_COMMAND(kxcom_BREAK3,                 kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_test_mode,       kxd_laser,   kxe_changes, kxans_laser,            kxf_once),
    KX_COMMAND(kxcom_test,                   kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_test_version,    kxd_server,  kxe_changes, kxans_setting,          kxf_once),
    KX_COMMAND(kxcom_prot_open,              kxp_none,   0, 0,          0, 0,     0, 0,     kxr_system,   kxa_always,          kxd_server,  kxe_server,  kxans_setting,          kxf_logger),
    KX_COMMAND(kxcom_prot_close,             kxp_none,   0, 0,          0, 0,     0, 0,     kxr_system,   kxa_always,          kxd_server,  kxe_server,  kxans_setting,          kxf_logger),
    KX_COMMAND(kxcom_prot_clear,             kxp_none,   0, 0,          0, 0,     0, 0,     kxr_system,   kxa_always,          kxd_server,  kxe_server,  kxans_setting,          kxf_logger),
    KX_COMMAND(kxcom_prot_enable,            kxp_B1,     0, 1,          0, 0,     0, 0,     kxr_system,   kxa_always,          kxd_server,  kxe_server,  kxans_setting,          kxf_logger),
    KX_COMMAND(kxcom_kestran_load,           kxp_none,   0, 0,          0, 0,     0, 0,     kxr_library,  kxa_always,          kxd_library, kxe_server,  kxans_none,             0),
    KX_COMMAND(kxcom_close,                  kxp_none,   0, 0,          0, 0,     0, 0,     kxr_system,   kxa_always,          kxd_server,  kxe_server,  kxans_setting,          kxf_logger),
    KX_COMMAND(kxcom_commcheck,              kxp_B1,     0, 1,          0, 0,     0, 0,     kxr_system,   kxa_always,          kxd_server,  kxe_server,  kxans_setting,          0),
    KX_COMMAND(kxcom_prot_sys,               kxp_B1,     0, 1,          0, 0,     0, 0,     kxr_system,   kxa_always,          kxd_server,  kxe_server,  kxans_setting,          0),
    KX_COMMAND(kxcom_sernocontrol,           kxp_B1,     0, 255,        0, 0,     0, 0,     kxr_system,   kxa_always,          kxd_server,  kxe_server,  kxans_setting,          0),
    KX_COMMAND(kxcom_OpenSparkGapAdjustment, kxp_none,   0, 0,          0, 0,     0, 0,     kxr_above185, kxa_online,          kxd_server,  kxe_server,  kxans_setting,          kxf_logger),
    KX_COMMAND(kxcom_setdebug,               kxp_B1B2,   0, 255,        0, 1,     0, 0,     kxr_queued,   kxa_always,          kxd_server,  kxe_server,  kxans_setting,          kxf_logger),
    KX_COMMAND(kxcom_TESTGASMODE,            kxp_B2w2,   8, 11,         0, 65535, 0, 0,     kxr_queued,   kxa_online,          kxd_laser,   kxe_changes, kxans_laser,            0),
    KX_COMMAND(kxcom_set_testmode,           kxp_none,   0, 0,          0, 0,     0, 0,     kxr_system,   kxa_always,          kxd_server,  kxe_server,  kxans_setting,          kxf_logger),
    KX_COMMAND(kxcom_set_service_mode,       kxp_B1,     0, 1,          0, 0,     0, 0,     kxr_system,   kxa_always,          kxd_server,  kxe_changes, kxans_setting,          0),
    KX_COMMAND(kxcom_SET_HV_TM,              kxp_B1,     0, 255,        0, 0,     0, 0,     kxr_queued,   kxa_online,          kxd_laser,   kxe_changes, kxans_laser,            kxf_once),
    KX_COMMAND(kxcom_BREAK4,                 kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_test_mode,       kxd_laser,   kxe_changes, kxans_laser,            kxf_once),
    KX_COMMAND(kxcom_AttenuatorSetPos,       kxp_w1,     0, 65535,      0, 0,     0, 0,     kxr_queued,   kxa_online,          kxd_laser,   kxe_changes, kxans_laser,            0),
    KX_COMMAND(kxcom_AttenuatorSetRatio,     kxp_r1,     0, 100,        0, 0,     0, 0,     kxr_queued,   kxa_online,          kxd_laser,   kxe_changes, kxans_laser,            0),
    KX_COMMAND(kxcom_AttenuatorSetEnergy,    kxp_r1,     0, 512,        0, 0,     0, 0,     kxr_queued,   kxa_online,          kxd_laser,   kxe_changes, kxans_laser,            0),
    KX_COMMAND(kxcom_AttenuatorInit,         kxp_w1,     0, 65535,      0, 0,     0, 0,     kxr_queued,   kxa_online,          kxd_laser,   kxe_changes, kxans_laser,            0),
    KX_COMMAND(kxcom_ReadEE,                 kxp_B1,     0, 255,        0, 0,     0, 0,     kxr_queued,   kxa_online,          kxd_laser,   kxe_reads,   kxans_laser,            0),
    KX_COMMAND(kxcom_ReadEE2,                kxp_w1w2,   0, 65535,      0, 255,   0, 0,     kxr_queued,   kxa_online,          kxd_laser,   kxe_reads,   kxans_laser,            0),
    KX_COMMAND(kxcom_UpdateCounterEE,        kxp_B1,     0, 255,        0, 0,     0, 0,     kxr_queued,   kxa_online,          kxd_laser,   kxe_changes, kxans_laser,            kxf_once),
    KX_COMMAND(kxcom_ResetService,           kxp_w1,     0, 65535,      0, 0,     0, 0,     kxr_queued,   kxa_online,          kxd_laser,   kxe_changes, kxans_laser,            0),
    KX_COMMAND(kxcom_ResetNewFillCount,      kxp_w1,     0, 65535,      0, 0,     0, 0,     kxr_queued,   kxa_online,          kxd_laser,   kxe_changes, kxans_laser,            0),
    KX_COMMAND(kxcom_GetEEBlock,             kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_online,          kxd_laser,   kxe_reads,   kxans_ee_block,         0),
    KX_COMMAND(kxcom_GetEEBlock2,            kxp_w1,     0, 65535,      0, 0,     0, 0,     kxr_queued,   kxa_online,          kxd_laser,   kxe_reads,   kxans_ee_block,         0),
    KX_COMMAND(kxcom_SetGasSelect,           kxp_w1B4,   0, 65535,      0, 255,   0, 0,     kxr_queued,   kxa_online,          kxd_laser,   kxe_changes, kxans_laser,            0),
    /* kxcom_WriteEE: B1 the EEPROM address, B2 the client's access code, w2 the word; the frame is
     * aW, the server's byte code, the access code, the address, the word (kx_field_roles). */
    KX_COMMAND(kxcom_WriteEE,                kxp_B1B2w2, 0, 255,        0, 255,   0, 65535, kxr_queued,   kxa_online,          kxd_laser,   kxe_changes, kxans_laser,            0),
    KX_COMMAND(kxcom_GetRelease,             kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_always,          kxd_server,  kxe_reads,   kxans_setting,          0),
    KX_COMMAND(kxcom_SetEnergycorrfact,      kxp_r1,     0.01, 5.12,    0, 0,     0, 0,     kxr_queued,   kxa_online,          kxd_laser,   kxe_changes, kxans_laser,            0),
    KX_COMMAND(ZrlCom_GetLoggerData,         kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_online,          kxd_laser,   kxe_reads,   kxans_laser,            0),
    KX_COMMAND(DyxCom_SetWaveLength,         kxp_r1,     0, KX_F32_MAX, 0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetShutter,            kxp_B1,     0, 255,        0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetGetPositions,       kxp_B1,     0, 1,          0, 0,     0, 0,     kxr_system,   kxa_dye_module,      kxd_server,  kxe_server,  kxans_setting,          kxf_logger),
    KX_COMMAND(DyxCom_GetPositions,          kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_reads,   kxans_dye,              0),
    KX_COMMAND(DyxCom_SetEnergyKorrfactor,   kxp_r1,     -KX_F32_MAX, KX_F32_MAX, 0, 0, 0, 0, kxr_queued, kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_StoreShgPos,           kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetDyeIdx,             kxp_B1,     0, 255,        0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetKivGridConstant,    kxp_r1,     -KX_F32_MAX, KX_F32_MAX, 0, 0, 0, 0, kxr_queued, kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetKivCalibration,     kxp_r1,     -KX_F32_MAX, KX_F32_MAX, 0, 0, 0, 0, kxr_queued, kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetPosKIV,             kxp_l1,     KX_I32_MIN, KX_I32_MAX, 0, 0, 0, 0, kxr_queued,  kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_setPosSHG,             kxp_l1,     KX_I32_MIN, KX_I32_MAX, 0, 0, 0, 0, kxr_queued,  kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetMode,               kxp_B1,     0, 255,        0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetSHGScanMode,        kxp_B1,     0, 255,        0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_StartSHGAutoScan,      kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              kxf_once),
    KX_COMMAND(DyxCom_SetServiceMode,        kxp_B1,     0, 255,        0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetSHGScanDir,         kxp_B1,     0, 255,        0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_ClearShgArray,         kxp_w1,     0, 65535,      0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetKivGridKorFactor,   kxp_r1,     -KX_F32_MAX, KX_F32_MAX, 0, 0, 0, 0, kxr_queued, kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_ResetEnKorArray,       kxp_w1,     0, 65535,      0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetKivCorrection,      kxp_r1,     -KX_F32_MAX, KX_F32_MAX, 0, 0, 0, 0, kxr_queued, kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetConfiguration,      kxp_l1,     0, KX_U32_MAX, 0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetTrgFrequency,       kxp_w1,     0, 65535,      0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetTrgQuantity,        kxp_l1,     0, KX_U32_MAX, 0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetTrgRepetition,      kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetTrgBurst,           kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              kxf_once),
    KX_COMMAND(DyxCom_SetTrgOff,             kxp_none,   0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_stops,   kxans_dye,              0),
    KX_COMMAND(DyxCom_SetGetService,         kxp_B1,     0, 1,          0, 0,     0, 0,     kxr_system,   kxa_dye_module,      kxd_server,  kxe_server,  kxans_setting,          kxf_logger),
    KX_COMMAND(DyxCom_SetServiceIdx,         kxp_B1,     0, 255,        0, 0,     0, 0,     kxr_system,   kxa_dye_module,      kxd_server,  kxe_server,  kxans_setting,          kxf_logger),
    KX_COMMAND(DyxCom_SetServicePos,         kxp_l1,     KX_I32_MIN, KX_I32_MAX, 0, 0, 0, 0, kxr_queued,  kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetServiceRegP,        kxp_r1,     -KX_F32_MAX, KX_F32_MAX, 0, 0, 0, 0, kxr_queued, kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetServiceRegI,        kxp_r1,     -KX_F32_MAX, KX_F32_MAX, 0, 0, 0, 0, kxr_queued, kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetServiceRegD,        kxp_r1,     -KX_F32_MAX, KX_F32_MAX, 0, 0, 0, 0, kxr_queued, kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetServiceRegState,    kxp_B1,     0, 255,        0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetBootMode,           kxp_l1,     0, KX_U32_MAX, 0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_ResetDyeList,          kxp_w1,     0, 65535,      0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetUPrg,               kxp_w1w2,   0, 65535,      0, 255,   0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              kxf_once),
    KX_COMMAND(DyxCom_GetSHGArray,           kxp_w1w2,   400, 810,      1, 64,    0, 0,     kxr_queued,   kxa_dye_module,      kxd_server,  kxe_reads,   kxans_shg_copy,         0),
    KX_COMMAND(DyxCom_GetData,               kxp_w1w2,   0, 65535,      0, 128,   0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_reads,   kxans_dye_data,         0),
    KX_COMMAND(DyxCom_SHGArrayReload,        kxp_w1,     0, 65535,      0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_reads,   kxans_dye_status,       0),
    KX_COMMAND(DyxCom_SetSHGArray,           kxp_block,  0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetDyeProperties,      kxp_block,  0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetDyeNameArray,       kxp_block,  0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetEnKorrArray,        kxp_block,  0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetData,               kxp_block,  0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetSerialNumber,       kxp_block,  0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(DyxCom_SetVersionString,      kxp_block,  0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_dye_module,      kxd_dye,     kxe_changes, kxans_dye,              0),
    KX_COMMAND(ZrlCom_SetEE,                 kxp_block,  0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_online,          kxd_laser,   kxe_changes, kxans_laser,            0),
    KX_COMMAND(ZrlCom_LoggerService,         kxp_block,  0, 0,          0, 0,     0, 0,     kxr_queued,   kxa_online,          kxd_laser,   kxe_changes, kxans_laser,            0),
};

/* The field roles of every command whose parameter has several fields, sorted by code.
 * Columns: name, role of field 1, 2, 3. */
KX_TABLE kx_roles_row kx_field_roles[] = {
    KX_ROLES(kxcom_GASMODE,        "kind (2 or 3)",           "value of the kind",       ""),
    KX_ROLES(kxcom_setdebug,       "memory address",          "poll it (1) or not (0)",  ""),
    KX_ROLES(kxcom_TESTGASMODE,    "test gas mode (8 to 11)", "pressure",                ""),
    KX_ROLES(kxcom_ReadEE2,        "EEPROM address",          "byte count",              ""),
    KX_ROLES(kxcom_SetGasSelect,   "access code",             "gas index",               ""),
    KX_ROLES(kxcom_WriteEE,        "EEPROM address",          "access code",             "word value"),
    KX_ROLES(DyxCom_SetUPrg,       "value 1",                 "value 2",                 ""),
    KX_ROLES(DyxCom_GetSHGArray,   "first wavelength, nm",    "count",                   ""),
    KX_ROLES(DyxCom_GetData,       "start address",           "byte count",              ""),
};

/* Second names of commands. */
KX_TABLE kx_alias_row kx_aliases[] = {
    KX_ALIAS(kxcom_SetFrequency),
    KX_ALIAS(kxcom_SetQuantity),
};

/* The answers that end a command successfully, by kx_answer. */
KX_TABLE kx_answer_row kx_answers[] = {
    KX_ANSWER(kxans_none,             0,                     KX_ANY_DATUM,       0,           KX_ANY_DATUM),
    KX_ANSWER(kxans_laser,            event_RX_OK,           KX_ANY_DATUM,       0,           KX_ANY_DATUM),
    KX_ANSWER(kxans_setting,          event_syscommand_OK,   KX_ANY_DATUM,       0,           KX_ANY_DATUM),
    KX_ANSWER(kxans_setting_or_laser, event_syscommand_OK,   KX_ANY_DATUM,       event_RX_OK, KX_ANY_DATUM),
    KX_ANSWER(kxans_comport,          event_set_comport,     KX_ANY_DATUM,       0,           KX_ANY_DATUM),
    KX_ANSWER(kxans_sd_element,       event_getSDElement,    KX_ANY_DATUM,       0,           KX_ANY_DATUM),
    KX_ANSWER(kxans_ee_block,         event_RX_OK,           kx_request_EEBLOCK, event_RX_OK, kx_request_EEBLOCK3),
    KX_ANSWER(kxans_dye,              event_Dyx_RX_OK,       KX_ANY_DATUM,       0,           KX_ANY_DATUM),
    KX_ANSWER(kxans_dye_data,         event_Dyx_GetData,     KX_ANY_DATUM,       0,           KX_ANY_DATUM),
    KX_ANSWER(kxans_shg_copy,         event_Dyx_GetSHGArray, KX_ANY_DATUM,       0,           KX_ANY_DATUM),
    KX_ANSWER(kxans_dye_status,       event_Dyx_GetStatus,   KX_ANY_DATUM,       0,           KX_ANY_DATUM),
};

/* Every event, sorted by code. Columns: name, delivery, how it ends a command, flags,
 * meaning. */
KX_TABLE kx_event_row kx_events[] = {
    KX_EVENT(event_blink1,                         kxdel_status,     kxend_none,        0,               "blink signal 1 changed phase"),
    KX_EVENT(event_blink2,                         kxdel_all,        kxend_none,        0,               "blink signal 2 changed phase"),
    KX_EVENT(event_getWUtime,                      kxdel_status,     kxend_none,        0,               "laser warm-up time received"),
    KX_EVENT(event_getRelease,                     kxdel_status,     kxend_none,        0,               "laser release data received"),
    KX_EVENT(event_getVersion,                     kxdel_status,     kxend_none,        0,               "laser version received"),
    KX_EVENT(event_Get_Kestran_status,             kxdel_status,     kxend_none,        0,               "laser status received"),
    KX_EVENT(event_get_system_status,              kxdel_status,     kxend_none,        0,               "server settings changed"),
    KX_EVENT(event_getSerNo,                       kxdel_status,     kxend_none,        0,               "laser serial number received"),
    KX_EVENT(event_getcrc16,                       kxdel_status,     kxend_none,        0,               "laser checksum received"),
    KX_EVENT(event_TX_Flash_on,                    kxdel_all,        kxend_none,        0,               "laser line: transmission started"),
    KX_EVENT(event_TX_Flash_off,                   kxdel_all,        kxend_none,        0,               "laser line: transmission indicator off"),
    KX_EVENT(event_RX_Flash_on,                    kxdel_all,        kxend_none,        0,               "laser line: reception started"),
    KX_EVENT(event_RX_Flash_off,                   kxdel_all,        kxend_none,        0,               "laser line: reception indicator off"),
    KX_EVENT(event_RX_Timeout_on,                  kxdel_all,        kxend_none,        0,               "laser line: no answer"),
    KX_EVENT(event_RX_Timeout_off,                 kxdel_all,        kxend_none,        0,               "laser line: answers again"),
    KX_EVENT(event_RX_offline,                     kxdel_all,        kxend_none,        0,               "laser line went offline"),
    KX_EVENT(event_RX_online,                      kxdel_all,        kxend_none,        0,               "laser line back online"),
    KX_EVENT(event_set_comport,                    kxdel_status,     kxend_answer,      0,               "serial port selected"),
    KX_EVENT(event_RX_OK,                          kxdel_requester,  kxend_answer,      0,               "the laser carried out the command"),
    KX_EVENT(event_syscommand_OK,                  kxdel_requester,  kxend_answer,      0,               "carried out by the server"),
    KX_EVENT(event_command_queued,                 kxdel_requester,  kxend_none,        0,               "queued"),
    KX_EVENT(event_kestran_closed,                 kxdel_final,      kxend_server_gone, 0,               "the server is ending"),
    KX_EVENT(event_getEE,                          kxdel_requester,  kxend_none,        kxev_owner_data, "EEPROM value received"),
    KX_EVENT(event_getEE2,                         kxdel_all,        kxend_none,        0,               "EEPROM value received"),
    KX_EVENT(event_getLoggerData,                  kxdel_none,       kxend_none,        0,               "logger data received"),
    KX_EVENT(event_getLoggerDataError,             kxdel_none,       kxend_none,        0,               "logger data error"),
    KX_EVENT(event_getSD,                          kxdel_status,     kxend_none,        0,               "energy statistics updated"),
    KX_EVENT(event_SDCleared,                      kxdel_all,        kxend_none,        0,               "energy statistics cleared"),
    KX_EVENT(event_getSDElement,                   kxdel_requester,  kxend_answer,      kxev_owner_data, "energy histogram entry"),
    KX_EVENT(event_EnDevCleared,                   kxdel_all,        kxend_none,        0,               "energy deviation cleared"),
    KX_EVENT(event_getPemData,                     kxdel_all,        kxend_none,        0,               "energy-monitor readings received"),
    KX_EVENT(event_RX_Error,                       kxdel_requester,  kxend_unknown,     0,               "no answer from the laser; outcome unknown"),
    KX_EVENT(event_error_nosupport,                kxdel_all,        kxend_none,        0,               "laser type not supported"),
    KX_EVENT(event_error_command_fail,             kxdel_requester,  kxend_refused,     0,               "refused: not admitted in the present state or value out of range"),
    KX_EVENT(event_error_unknow_command,           kxdel_requester,  kxend_refused,     0,               "unknown command"),
    KX_EVENT(event_error_command_busy,             kxdel_requester,  kxend_refused,     0,               "busy: could not be carried out now"),
    KX_EVENT(event_error_command_queue,            kxdel_requester,  kxend_refused,     0,               "the server's command queue is full"),
    KX_EVENT(event_error_getstatus,                kxdel_all,        kxend_none,        0,               "reply error on a status request"),
    KX_EVENT(event_Dyx_GetStatus,                  kxdel_dye_status, kxend_answer,      0,               "dye-module status received"),
    KX_EVENT(event_Dyx_GetVersion,                 kxdel_dye_status, kxend_none,        0,               "dye-module version received"),
    KX_EVENT(event_Dyx_TX_Flash_on,                kxdel_dye,        kxend_none,        0,               "dye line: transmission started"),
    KX_EVENT(event_Dyx_TX_Flash_off,               kxdel_dye,        kxend_none,        0,               "dye line: transmission indicator off"),
    KX_EVENT(event_Dyx_RX_Flash_on,                kxdel_dye,        kxend_none,        0,               "dye line: reception started"),
    KX_EVENT(event_Dyx_RX_Flash_off,               kxdel_dye,        kxend_none,        0,               "dye line: reception indicator off"),
    KX_EVENT(event_Dyx_RX_Timeout_on,              kxdel_dye,        kxend_none,        0,               "dye line: no answer"),
    KX_EVENT(event_Dyx_RX_Timeout_off,             kxdel_dye,        kxend_none,        0,               "dye line: answers again"),
    KX_EVENT(event_Dyx_RX_offline,                 kxdel_dye,        kxend_none,        0,               "dye line went offline"),
    KX_EVENT(event_Dyx_RX_online,                  kxdel_dye,        kxend_none,        0,               "dye line back online"),
    KX_EVENT(event_Dyx_RX_OK,                      kxdel_dye,        kxend_answer,      0,               "the dye module carried out the command"),
    KX_EVENT(event_Dyx_Rx_Error,                   kxdel_dye,        kxend_refused,     0,               "the dye module refused the command"),
    KX_EVENT(event_Dyx_GetData,                    kxdel_requester,  kxend_answer,      0,               "dye-module data received"),
    KX_EVENT(event_Dyx_GetSHGArray,                kxdel_requester,  kxend_answer,      0,               "frequency-doubler table part copied"),
    KX_EVENT(event_Dyx_SHGArrayLoaded,             kxdel_dye_status, kxend_none,        0,               "frequency-doubler table received"),
    KX_EVENT(event_Dyx_DyeNameArrayLoaded,         kxdel_dye_status, kxend_none,        0,               "dye name table received"),
    KX_EVENT(event_Dyx_DyePropertiesArrayLoaded,   kxdel_dye_status, kxend_none,        0,               "dye property table received"),
    KX_EVENT(event_Dyx_EnergyKorrArrayLoaded,      kxdel_dye_status, kxend_none,        0,               "energy correction table received"),
};

/* The client library's results other than 0 (done), with their meaning. */
KX_TABLE kx_result_row kx_results[] = {
    KX_RESULT(err_dll_no_init,             "no laser server: the shared block is not mapped or the server is not running"),
    KX_RESULT(err_appl_already_registered, "already registered"),
    KX_RESULT(err_appl_register_full,      "the server's client table is full"),
    KX_RESULT(err_appl_register_wrongId,   "not registered"),
    KX_RESULT(err_command_queue_full,      "the command queue is full"),
    KX_RESULT(err_appl_Mutextimeout,       "the shared block's mutex timed out"),
};

/* Every fault, interlock and warning the status reports, in the order an operator reads them.
 * A condition reported in both records has a row for each, with the same words. The heater
 * check bit (mask_heatcheck) is no fault: the controllers report it in normal operation. */
KX_TABLE kx_condition_row kx_conditions[] = {
    KX_CONDITION(kxw_FLAG5,       mask_houserror,         kxc_interlock, "housing open"),
    KX_CONDITION(kxw_ErrorFlags1, maskN_EnclosureError,   kxc_interlock, "housing open"),
    KX_CONDITION(kxw_FLAG5,       mask_fronterror,        kxc_interlock, "safety interlock open"),
    KX_CONDITION(kxw_ErrorFlags1, maskN_Remote,           kxc_interlock, "safety interlock open"),
    KX_CONDITION(kxw_FLAG5,       mask_comperror,         kxc_interlock, "temperature limit tripped"),
    KX_CONDITION(kxw_ErrorFlags1, maskN_IL_TempError,     kxc_interlock, "temperature limit tripped"),
    KX_CONDITION(kxw_FLAG3,       mask_FlashMode,         kxc_fault,     "controller in boot mode"),
    KX_CONDITION(kxw_FLAG5,       mask_staterror,         kxc_fault,     "status check error"),
    KX_CONDITION(kxw_ErrorFlags1, maskN_StaticalError,    kxc_fault,     "status check error"),
    KX_CONDITION(kxw_FLAG4,       mask_opererror,         kxc_fault,     "operation time-out"),
    KX_CONDITION(kxw_ErrorFlags1, maskN_OperationError,   kxc_fault,     "operation time-out"),
    KX_CONDITION(kxw_FLAG4,       mask_presserror,        kxc_fault,     "gas pressure fault"),
    KX_CONDITION(kxw_FLAG4,       mask_fillfail,          kxc_fault,     "gas fill failed"),
    KX_CONDITION(kxw_FLAG4,       mask_HVcharfail,        kxc_fault,     "HV charging fault"),
    KX_CONDITION(kxw_FLAG4,       mask_thyrafail,         kxc_fault,     "heating fault"),
    KX_CONDITION(kxw_FLAG4,       mask_HVtoohigh,         kxc_fault,     "HV too high"),
    KX_CONDITION(kxw_FLAG4,       mask_hvtempfail,        kxc_fault,     "HV supply fault"),
    KX_CONDITION(kxw_ErrorFlags1, maskN_HvSupplyError,    kxc_fault,     "HV supply fault"),
    KX_CONDITION(kxw_ErrorFlags1, maskN_PowerError1,      kxc_fault,     "power switch damaged"),
    KX_CONDITION(kxw_ErrorFlags1, maskN_PowerError2,      kxc_fault,     "power supply too weak"),
    KX_CONDITION(kxw_FLAG7,       mask_temperror,         kxc_fault,     "overtemperature"),
    KX_CONDITION(kxw_ErrorFlags1, maskN_TempError1,       kxc_fault,     "overtemperature"),
    KX_CONDITION(kxw_ErrorFlags1, maskN_TempError2,       kxc_fault,     "overtemperature 2"),
    KX_CONDITION(kxw_FLAG5,       mask_pemerror,          kxc_fault,     "energy monitor error"),
    KX_CONDITION(kxw_ErrorFlags1, maskN_PemError,         kxc_fault,     "energy monitor error"),
    KX_CONDITION(kxw_FLAG5,       mask_CPUerror,          kxc_fault,     "controller CPU error"),
    KX_CONDITION(kxw_ErrorFlags1, maskN_CpuError,         kxc_fault,     "controller CPU error"),
    KX_CONDITION(kxw_FLAG7,       mask_eeerror,           kxc_fault,     "EEPROM error"),
    KX_CONDITION(kxw_ErrorFlags1, maskN_EeError,          kxc_fault,     "EEPROM error"),
    KX_CONDITION(kxw_ErrorFlags1, maskN_EE2Error,         kxc_fault,     "second EEPROM error"),
    KX_CONDITION(kxw_ErrorFlags1, maskN_ClockError,       kxc_fault,     "clock error"),
    KX_CONDITION(kxw_ErrorFlags1, maskN_StepperError,     kxc_fault,     "attenuator stepper fault"),
    KX_CONDITION(kxw_FLAG5,       mask_gastempfail,       kxc_warning,   "gas temperature high"),
    KX_CONDITION(kxw_ErrorFlags1, maskN_TempWarning1,     kxc_warning,   "gas temperature high"),
    KX_CONDITION(kxw_ErrorFlags1, maskN_TempWarning2,     kxc_warning,   "temperature warning"),
    KX_CONDITION(kxw_FLAG5,       mask_presslow,          kxc_warning,   "gas pressure low"),
    KX_CONDITION(kxw_FLAG3,       mask_ChangeScrubber,    kxc_warning,   "scrubber change due"),
    KX_CONDITION(kxw_FLAG3,       mask_inspection,        kxc_warning,   "inspection due"),
};

/* clang-format on */

#define KX_COUNT(table) (sizeof(table) / sizeof((table)[0]))

/* ---------------------------------------------------------------------------------------
 * Lookups and rules
 * ------------------------------------------------------------------------------------- */

/* The row of a command code, or NULL. */
KX_INLINE const kx_command_row* kx_find_command(uint16_t code) {
    for (size_t i = 0; i < KX_COUNT(kx_commands); ++i)
        if (kx_commands[i].code == code) return &kx_commands[i];
    return NULL;
}

/* The row of a library result, or NULL (also for 0, done). */
KX_INLINE const kx_result_row* kx_find_result(uint16_t code) {
    for (size_t i = 0; i < KX_COUNT(kx_results); ++i)
        if (kx_results[i].code == code) return &kx_results[i];
    return NULL;
}

/* The field roles of a command code, or NULL (a command with at most one field). */
KX_INLINE const kx_roles_row* kx_find_roles(uint16_t code) {
    for (size_t i = 0; i < KX_COUNT(kx_field_roles); ++i)
        if (kx_field_roles[i].code == code) return &kx_field_roles[i];
    return NULL;
}

/* The row of an event code, or NULL. */
KX_INLINE const kx_event_row* kx_find_event(uint8_t code) {
    for (size_t i = 0; i < KX_COUNT(kx_events); ++i)
        if (kx_events[i].code == code) return &kx_events[i];
    return NULL;
}

/* How many fields a layout has (0 for none and block). */
KX_INLINE int kx_layout_fields(uint8_t layout) {
    switch (layout) {
        case kxp_B1:
        case kxp_w1:
        case kxp_i1:
        case kxp_l1:
        case kxp_r1:
            return 1;
        case kxp_B1B2:
        case kxp_w1w2:
        case kxp_w1B4:
        case kxp_B2w2:
            return 2;
        case kxp_B1B2w2:
            return 3;
        default:
            return 0;
    }
}

/* Whether a field of a layout holds a real number (else an integer). */
KX_INLINE int kx_field_is_real(uint8_t layout) {
    return layout == kxp_r1;
}

/* Whether a value fits field i (0..2) of a command: a number inside the field's range, and a
 * whole number unless the field is real. Clients check every value with it before they
 * encode it, so that nothing wraps or is cut on its way to the laser. */
KX_INLINE int kx_value_fits(const kx_command_row* c, int i, double v) {
    if (i < 0 || i >= kx_layout_fields(c->layout)) return 0;
    if (kx_field_is_real(c->layout)) {
        /* Compared as the 32-bit float that carries it, with the ends as such floats. */
        if (!(v >= -KX_F32_MAX && v <= KX_F32_MAX)) return 0; /* also NaN */
        const double f = (double)(float)v;
        return f >= (double)(float)c->lo[i] && f <= (double)(float)c->hi[i];
    }
    if (!(v >= c->lo[i] && v <= c->hi[i])) return 0;
    return v == (double)(int64_t)v;
}

/* Field i (0..2) of a parameter, by the command's layout. A 32-bit field whose range goes
 * above the signed limit is read unsigned. */
KX_INLINE double kx_param_field(const kx_command_row* c, const tparam* p, int i) {
    switch (c->layout) {
        case kxp_B1:
            return p->B1;
        case kxp_w1:
            return p->w1;
        case kxp_i1:
            return p->i1;
        case kxp_l1:
            return c->hi[0] > KX_I32_MAX ? (double)(uint32_t)p->l1 : (double)p->l1;
        case kxp_r1:
            return p->r1;
        case kxp_B1B2:
            return i == 0 ? p->B1 : p->B2;
        case kxp_w1w2:
            return i == 0 ? p->w1 : p->w2;
        case kxp_B1B2w2:
            return i == 0 ? p->B1 : i == 1 ? p->B2 : p->w2;
        case kxp_w1B4:
            return i == 0 ? p->w1 : p->B4;
        case kxp_B2w2:
            return i == 0 ? p->B2 : p->w2;
        default:
            return 0;
    }
}

/* Writes field i (0..2) of a parameter; the value must fit (kx_value_fits). */
KX_INLINE void kx_param_set_field(const kx_command_row* c, tparam* p, int i, double v) {
    switch (c->layout) {
        case kxp_B1:
            p->B1 = (uint8_t)v;
            break;
        case kxp_w1:
            p->w1 = (uint16_t)v;
            break;
        case kxp_i1:
            p->i1 = (int16_t)v;
            break;
        case kxp_l1:
            p->l1 = v > KX_I32_MAX ? (int32_t)(uint32_t)v : (int32_t)v;
            break;
        case kxp_r1:
            p->r1 = (float)v;
            break;
        case kxp_B1B2:
            if (i == 0)
                p->B1 = (uint8_t)v;
            else
                p->B2 = (uint8_t)v;
            break;
        case kxp_w1w2:
            if (i == 0)
                p->w1 = (uint16_t)v;
            else
                p->w2 = (uint16_t)v;
            break;
        case kxp_B1B2w2:
            if (i == 0)
                p->B1 = (uint8_t)v;
            else if (i == 1)
                p->B2 = (uint8_t)v;
            else
                p->w2 = (uint16_t)v;
            break;
        case kxp_w1B4:
            if (i == 0)
                p->w1 = (uint16_t)v;
            else
                p->B4 = (uint8_t)v;
            break;
        case kxp_B2w2:
            if (i == 0)
                p->B2 = (uint8_t)v;
            else
                p->w2 = (uint16_t)v;
            break;
        default:
            break;
    }
}

/* Whether every field of a parameter lies in its command's range (the server's check of what
 * a client put into the ring). */
KX_INLINE int kx_param_in_range(const kx_command_row* c, const tparam* p) {
    for (int i = 0; i < kx_layout_fields(c->layout); ++i)
        if (!kx_value_fits(c, i, kx_param_field(c, p, i))) return 0;
    return 1;
}

/* What one event delivered to a command's requester (with the requester's command number)
 * says about that command. c may be NULL for a code that names no command: then any answer
 * event ends it. */
KX_INLINE kx_outcome kx_command_outcome(const kx_command_row* c, uint8_t event, int datum) {
    const kx_event_row* e = kx_find_event(event);
    if (c) {
        const kx_answer_row* a = &kx_answers[c->answer];
        for (int i = 0; i < 2; ++i) {
            if (a->event[i] != 0 && a->event[i] == event &&
                (a->datum[i] == KX_ANY_DATUM || a->datum[i] == datum))
                return kxo_ok;
        }
    }
    if (!e) return kxo_pending;
    switch (e->ends) {
        case kxend_answer:
            return c ? kxo_pending : kxo_ok;
        case kxend_refused:
            return kxo_refused;
        case kxend_unknown:
            return kxo_unknown;
        case kxend_server_gone:
            return kxo_server_gone;
        default:
            return kxo_pending;
    }
}

/* Whether an event that reached a client concerns its outstanding command with number nr
 * and code `code`, from the event's owner record (msgnr, command). */
KX_INLINE int kx_event_concerns(uint8_t event, uint16_t msgnr, uint16_t command, uint16_t nr,
                                uint16_t code) {
    const kx_event_row* e = kx_find_event(event);
    if (e && ((e->flags & kxev_owner_data) || e->ends == kxend_server_gone)) return 1;
    return msgnr == nr && command == code;
}

/* Whether a condition's bit is set in the published status. */
KX_INLINE int kx_condition_active(const kx_condition_row* c, const TKestranStatus* k,
                                  const TLaserStatus2* s2) {
    switch (c->word) {
        case kxw_FLAG3:
            return (k->FLAG3 & c->mask) != 0;
        case kxw_FLAG4:
            return (k->FLAG4 & c->mask) != 0;
        case kxw_FLAG5:
            return (k->FLAG5 & c->mask) != 0;
        case kxw_FLAG7:
            return (k->FLAG7 & c->mask) != 0;
        case kxw_ErrorFlags1:
            return ((uint32_t)s2->ul_ErrorFlags1 & c->mask) != 0;
        default:
            return 0;
    }
}

/* Whether two texts are equal. */
KX_INLINE int kx_same_text(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

/* The active conditions, each text once, in the table's order: writes up to max rows into out
 * and returns how many are active in all. */
KX_INLINE size_t kx_active_conditions(const TKestranStatus* k, const TLaserStatus2* s2,
                                      const kx_condition_row** out, size_t max) {
    size_t n = 0;
    for (size_t i = 0; i < KX_COUNT(kx_conditions); ++i) {
        const kx_condition_row* c = &kx_conditions[i];
        if (!kx_condition_active(c, k, s2)) continue;
        int seen = 0;
        for (size_t j = 0; j < i && !seen; ++j)
            seen = kx_same_text(kx_conditions[j].text, c->text) &&
                   kx_condition_active(&kx_conditions[j], k, s2);
        if (seen) continue;
        if (n < max) out[n] = c;
        ++n;
    }
    return n;
}

#endif /* KESTRAN_KXPROTOCOL_H */

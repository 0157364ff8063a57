/* lasdef_c_test.c - run-time checks of the shared records from a C11 program: the views of
 * the parameter unions, the little-endian byte image of packed fields at odd offsets, the
 * extent of the whole block, the code constants in case labels (a duplicate code would not
 * compile), the protocol table's lookups and the capability table as a C client reads them.
 * Exits nonzero on the first failed check group. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "clientlib/lasdef/lasdef.h"
#include "clientlib/lasdef/kxcaps.h"
#include "clientlib/lasdef/kxprotocol.h"

/* Count of failed checks across all groups. CHECK only increments it, so every group runs to its
   end and main decides the exit status from the total. */
static int failures = 0;

/* Prints the file, the line and the condition's source text on stderr, then counts the failure
   without returning, so later checks in the same group still run. The do/while(0) wrapper makes
   the macro a single statement that stays correct after an unbraced if. */
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

/* Expands to one case label that returns the argument's spelling. The # operator stringizes the
   name as written, not its value. An alias sharing a listed value therefore returns the listed
   name: kxcom_SetFrequency gives "kxcom_SEND_FREQUENCY". Two listed names with the same value make
   duplicate case labels and stop the build. */
#define LASDEF_NAME(code) \
    case code:            \
        return #code;

/* Name of a command code; every code is a case label of its own. */
static const char* command_name(unsigned code) {
    /* Each listed code has exactly one case. Aliases of listed codes must stay out of this list,
       since their value would repeat a label. */
    switch (code) {
        LASDEF_NAME(kxcom_take_commands)
        LASDEF_NAME(kxcom_new_app)
        LASDEF_NAME(kxcom_kestran_load)
        LASDEF_NAME(kxcom_Set_comport)
        LASDEF_NAME(kxcom_tx_enable)
        LASDEF_NAME(kxcom_Set_autosave)
        LASDEF_NAME(kxcom_set_timer1)
        LASDEF_NAME(kxcom_set_timer2)
        LASDEF_NAME(kxcom_Energy_Calwindow)
        LASDEF_NAME(kxcom_HideBootmodeWarning)
        LASDEF_NAME(kxcom_prot_open)
        LASDEF_NAME(kxcom_prot_close)
        LASDEF_NAME(kxcom_prot_clear)
        LASDEF_NAME(kxcom_prot_enable)
        LASDEF_NAME(kxcom_close)
        LASDEF_NAME(kxcom_commcheck)
        LASDEF_NAME(kxcom_prot_sys)
        LASDEF_NAME(kxcom_sernocontrol)
        LASDEF_NAME(kxcom_setdebug)
        LASDEF_NAME(kxcom_set_testmode)
        LASDEF_NAME(kxcom_set_service_mode)
        LASDEF_NAME(DyxCom_SetGetPositions)
        LASDEF_NAME(DyxCom_SetGetService)
        LASDEF_NAME(DyxCom_SetServiceIdx)
        LASDEF_NAME(kxcom_SET_ENERGY_CORRFACT)
        LASDEF_NAME(kxcom_ClearSD)
        LASDEF_NAME(kxcom_SetSDInterval)
        LASDEF_NAME(kxcom_GetSDElement)
        LASDEF_NAME(kxcom_ClearEnergyDeviation)
        LASDEF_NAME(kxcom_set_GetPemDataMode)
        LASDEF_NAME(kxcom_GetRelease)
        LASDEF_NAME(kxcom_OpenSparkGapAdjustment)
        LASDEF_NAME(kxcom_ONLINE)
        LASDEF_NAME(kxcom_OFFLINE)
        LASDEF_NAME(kxcom_LASER_ON)
        LASDEF_NAME(kxcom_LASER_OFF)
        LASDEF_NAME(kxcom_BURST)
        LASDEF_NAME(kxcom_REPETITION)
        LASDEF_NAME(kxcom_OFF)
        LASDEF_NAME(kxcom_SEND_FREQUENCY)
        LASDEF_NAME(kxcom_SEND_QUANTITY)
        LASDEF_NAME(kxcom_WatchMode)
        LASDEF_NAME(kxcom_NEW_FILL)
        LASDEF_NAME(kxcom_send_counter)
        LASDEF_NAME(kxcom_EXTTRIG)
        LASDEF_NAME(kxcom_GASMODE)
        LASDEF_NAME(kxcom_ENERGY_ON)
        LASDEF_NAME(kxcom_ENERGY_OFF)
        LASDEF_NAME(kxcom_RESET_PEM_ERROR)
        LASDEF_NAME(kxcom_INC_HV)
        LASDEF_NAME(kxcom_DEC_HV)
        LASDEF_NAME(kxcom_SET_HV)
        LASDEF_NAME(kxcom_INC_ENERGY)
        LASDEF_NAME(kxcom_DEC_ENERGY)
        LASDEF_NAME(kxcom_SET_ENERGY)
        LASDEF_NAME(kxcom_OpenShutter)
        LASDEF_NAME(kxcom_CloseShutter)
        LASDEF_NAME(kxcom_RESET_ENERGY_CORRFACT)
        LASDEF_NAME(kxcom_BREAK1)
        LASDEF_NAME(kxcom_BREAK2)
        LASDEF_NAME(kxcom_BREAK3)
        LASDEF_NAME(kxcom_test)
        LASDEF_NAME(kxcom_TESTGASMODE)
        LASDEF_NAME(kxcom_SET_HV_TM)
        LASDEF_NAME(kxcom_BREAK4)
        LASDEF_NAME(kxcom_AttenuatorSetPos)
        LASDEF_NAME(kxcom_AttenuatorSetRatio)
        LASDEF_NAME(kxcom_AttenuatorSetEnergy)
        LASDEF_NAME(kxcom_AttenuatorInit)
        LASDEF_NAME(kxcom_ReadEE)
        LASDEF_NAME(kxcom_ReadEE2)
        LASDEF_NAME(kxcom_UpdateCounterEE)
        LASDEF_NAME(kxcom_ResetService)
        LASDEF_NAME(kxcom_ResetNewFillCount)
        LASDEF_NAME(kxcom_GetEEBlock)
        LASDEF_NAME(kxcom_GetEEBlock2)
        LASDEF_NAME(kxcom_SetGasSelect)
        LASDEF_NAME(kxcom_WriteEE)
        LASDEF_NAME(kxcom_SetEnergycorrfact)
        LASDEF_NAME(ZrlCom_GetLoggerData)
        LASDEF_NAME(DyxCom_SetWaveLength)
        LASDEF_NAME(DyxCom_SetShutter)
        LASDEF_NAME(DyxCom_GetPositions)
        LASDEF_NAME(DyxCom_SetEnergyKorrfactor)
        LASDEF_NAME(DyxCom_StoreShgPos)
        LASDEF_NAME(DyxCom_SetDyeIdx)
        LASDEF_NAME(DyxCom_SetKivGridConstant)
        LASDEF_NAME(DyxCom_SetKivCalibration)
        LASDEF_NAME(DyxCom_SetPosKIV)
        LASDEF_NAME(DyxCom_setPosSHG)
        LASDEF_NAME(DyxCom_SetMode)
        LASDEF_NAME(DyxCom_SetSHGScanMode)
        LASDEF_NAME(DyxCom_StartSHGAutoScan)
        LASDEF_NAME(DyxCom_SetServiceMode)
        LASDEF_NAME(DyxCom_SetSHGScanDir)
        LASDEF_NAME(DyxCom_ClearShgArray)
        LASDEF_NAME(DyxCom_SetKivGridKorFactor)
        LASDEF_NAME(DyxCom_ResetEnKorArray)
        LASDEF_NAME(DyxCom_SetKivCorrection)
        LASDEF_NAME(DyxCom_SetConfiguration)
        LASDEF_NAME(DyxCom_SetTrgFrequency)
        LASDEF_NAME(DyxCom_SetTrgQuantity)
        LASDEF_NAME(DyxCom_SetTrgRepetition)
        LASDEF_NAME(DyxCom_SetTrgBurst)
        LASDEF_NAME(DyxCom_SetTrgOff)
        LASDEF_NAME(DyxCom_SetServicePos)
        LASDEF_NAME(DyxCom_SetServiceRegP)
        LASDEF_NAME(DyxCom_SetServiceRegI)
        LASDEF_NAME(DyxCom_SetServiceRegD)
        LASDEF_NAME(DyxCom_SetServiceRegState)
        LASDEF_NAME(DyxCom_SetBootMode)
        LASDEF_NAME(DyxCom_ResetDyeList)
        LASDEF_NAME(DyxCom_SetUPrg)
        LASDEF_NAME(DyxCom_GetSHGArray)
        LASDEF_NAME(DyxCom_GetData)
        LASDEF_NAME(DyxCom_SHGArrayReload)
        LASDEF_NAME(DyxCom_SetSHGArray)
        LASDEF_NAME(DyxCom_SetDyeProperties)
        LASDEF_NAME(DyxCom_SetDyeNameArray)
        LASDEF_NAME(DyxCom_SetEnKorrArray)
        LASDEF_NAME(DyxCom_SetData)
        LASDEF_NAME(DyxCom_SetSerialNumber)
        LASDEF_NAME(DyxCom_SetVersionString)
        LASDEF_NAME(ZrlCom_SetEE)
        LASDEF_NAME(ZrlCom_LoggerService)
        default:
            /* Any code not listed, such as 0xC000, yields NULL instead of a name. */
            return NULL;
    }
}

/* Name of an event code; every code is a case label of its own. */
static const char* event_name(unsigned code) {
    /* Same scheme as command_name, over the event codes. */
    switch (code) {
        LASDEF_NAME(event_blink1)
        LASDEF_NAME(event_blink2)
        LASDEF_NAME(event_getWUtime)
        LASDEF_NAME(event_getRelease)
        LASDEF_NAME(event_getVersion)
        LASDEF_NAME(event_Get_Kestran_status)
        LASDEF_NAME(event_get_system_status)
        LASDEF_NAME(event_getSerNo)
        LASDEF_NAME(event_getcrc16)
        LASDEF_NAME(event_TX_Flash_on)
        LASDEF_NAME(event_TX_Flash_off)
        LASDEF_NAME(event_RX_Flash_on)
        LASDEF_NAME(event_RX_Flash_off)
        LASDEF_NAME(event_RX_Timeout_on)
        LASDEF_NAME(event_RX_Timeout_off)
        LASDEF_NAME(event_RX_offline)
        LASDEF_NAME(event_RX_online)
        LASDEF_NAME(event_set_comport)
        LASDEF_NAME(event_RX_OK)
        LASDEF_NAME(event_syscommand_OK)
        LASDEF_NAME(event_command_queued)
        LASDEF_NAME(event_kestran_closed)
        LASDEF_NAME(event_getEE)
        LASDEF_NAME(event_getEE2)
        LASDEF_NAME(event_getLoggerData)
        LASDEF_NAME(event_getLoggerDataError)
        LASDEF_NAME(event_getSD)
        LASDEF_NAME(event_SDCleared)
        LASDEF_NAME(event_getSDElement)
        LASDEF_NAME(event_EnDevCleared)
        LASDEF_NAME(event_getPemData)
        LASDEF_NAME(event_RX_Error)
        LASDEF_NAME(event_error_nosupport)
        LASDEF_NAME(event_error_command_fail)
        LASDEF_NAME(event_error_unknow_command)
        LASDEF_NAME(event_error_command_busy)
        LASDEF_NAME(event_error_command_queue)
        LASDEF_NAME(event_error_getstatus)
        LASDEF_NAME(event_Dyx_GetStatus)
        LASDEF_NAME(event_Dyx_GetVersion)
        LASDEF_NAME(event_Dyx_TX_Flash_on)
        LASDEF_NAME(event_Dyx_TX_Flash_off)
        LASDEF_NAME(event_Dyx_RX_Flash_on)
        LASDEF_NAME(event_Dyx_RX_Flash_off)
        LASDEF_NAME(event_Dyx_RX_Timeout_on)
        LASDEF_NAME(event_Dyx_RX_Timeout_off)
        LASDEF_NAME(event_Dyx_RX_offline)
        LASDEF_NAME(event_Dyx_RX_online)
        LASDEF_NAME(event_Dyx_RX_OK)
        LASDEF_NAME(event_Dyx_Rx_Error)
        LASDEF_NAME(event_Dyx_GetData)
        LASDEF_NAME(event_Dyx_GetSHGArray)
        LASDEF_NAME(event_Dyx_SHGArrayLoaded)
        LASDEF_NAME(event_Dyx_DyeNameArrayLoaded)
        LASDEF_NAME(event_Dyx_DyePropertiesArrayLoaded)
        LASDEF_NAME(event_Dyx_EnergyKorrArrayLoaded)
        default:
            /* Unknown event codes, including 0, give NULL. */
            return NULL;
    }
}

/* Bytes [off, off + n) of an object equal the little-endian encoding of value. */
static int le_bytes_equal(const void* obj, size_t off, unsigned long long value, size_t n) {
    /* A byte pointer, so the comparison reads the object's memory image whatever the field types
       are. */
    const unsigned char* p = (const unsigned char*)obj + off;
    for (size_t i = 0; i < n; ++i) {
        /* Byte i must equal bits 8*i to 8*i+7 of value. For value 0xCAFE and n 2 that means p[0]
           == 0xFE and p[1] == 0xCA. n may be at most 8, since a shift by 64 or more is undefined
           for a 64-bit value. */
        if (p[i] != (unsigned char)((value >> (8 * i)) & 0xFFu)) return 0;
    }
    /* An n of zero compares nothing and reports a match. */
    return 1;
}

/* Checks that every view of the 4-byte parameter union reads the same bytes in little-endian
   order. */
static void check_param_views(void) {
    tparam p;
    /* 0x8403C201 splits into bytes 01 C2 03 84 and halves 0xC201 and 0x8403. As signed 16-bit
       values those are 49665 - 65536 = -15871 and 33795 - 65536 = -31741. */
    p.l1 = 0x8403C201;
    CHECK(p.B1 == 0x01 && p.B2 == 0xC2 && p.B3 == 0x03 && p.B4 == 0x84);
    CHECK(p.w1 == 0xC201 && p.w2 == 0x8403);
    CHECK(p.i1 == (int16_t)-15871 && p.i2 == (int16_t)-31741);
    /* 1.0f has the bit pattern 0x3F800000, so the low half w1 reads zero and B4 reads 0x3F. */
    p.r1 = 1.0f;
    CHECK(p.l1 == 0x3F800000 && p.B4 == 0x3F && p.w1 == 0);

    tconv c;
    /* Zeroing first leaves data[1] at 0, so after the byte and half-word writes the 32-bit view
       reads exactly 0xBEEF0011. */
    memset(&c, 0, sizeof c);
    c.w2 = 0xBEEF;
    c.B1 = 0x11;
    CHECK(c.data[0] == 0x11 && c.data[2] == 0xEF && c.data[3] == 0xBE);
    CHECK(c.l1 == (int32_t)0xBEEF0011u);
}

/* Writes fields at their packed offsets and compares the raw bytes with little-endian images built
   by hand. */
static void check_odd_offsets(void) {
    TCommandMsg m;
    memset(&m, 0, sizeof m);
    m.ApId = 0x11223344;
    m.commandnr = 0x0102;
    m.command.commandID = kxcom_LASER_ON;
    m.command.param.w1 = 0xA5A6;
    /* ApId appears as 44 33 22 11 at 0, commandnr as 02 01 at 4 and the command code low byte
       first at 6. The parameter follows at 8, and its upper two bytes stay zero from the memset. */
    const unsigned char expected[12] = {0x44, 0x33, 0x22, 0x11, 0x02, 0x01,
                                        0x12, 0x10, 0xA6, 0xA5, 0x00, 0x00};
    CHECK(memcmp(&m, expected, sizeof expected) == 0);

    TKestranStatus k;
    memset(&k, 0, sizeof k);
    k.HVvaluereal = 2.5f;      /* 0x40200000 at 25 */
    k.CRC16 = 0xCAFE;          /* at 45 */
    k.ul_EnergyIndex = 100000; /* at 81 */
    /* The 4-byte comparison below includes the terminating zero that strcpy writes. */
    strcpy(k.GasType, "ArF");
    CHECK(le_bytes_equal(&k, 25, 0x40200000u, 4));
    CHECK(le_bytes_equal(&k, 45, 0xCAFEu, 2));
    CHECK(le_bytes_equal(&k, 81, 100000u, 4));
    CHECK(memcmp((const unsigned char*)&k + 136, "ArF", 4) == 0);

    TDyxStatus d;
    memset(&d, 0, sizeof d);
    d.uc_RegMotIdx = 3;
    d.f_RegU = -1.0f; /* 0xBF800000 at 4471 */
    d.ui_Test6 = 0x1234;
    /* The dye array starts at 1161 with 43-byte entries. Entry 49 therefore starts at 1161 + 2107
       = 3268, its Data at 3300 and ui_SHGEndWave at 3300 + 9 = 3309. */
    d.ax_DyeArray[49].Data.ui_SHGEndWave = 0x0708; /* last dye entry ends at 3311 */
    CHECK(((const unsigned char*)&d)[4423] == 3);
    CHECK(le_bytes_equal(&d, 4471, 0xBF800000u, 4));
    CHECK(le_bytes_equal(&d, 4487, 0x1234u, 2));
    CHECK(le_bytes_equal(&d, 3309, 0x0708u, 2));

    tZRL_EE_Daten1 e;
    memset(&e, 0, sizeof e);
    e.ul_HvCtrlOffsetShift = 0xDEADBEEFu;
    e.f_NewVersion = 2.59; /* double at 2113 */
    unsigned long long bits = 0;
    /* The double's bytes are copied out rather than rebuilt from a literal, so the check compares
       the exact image of 2.59 stored at 2113. This relies on the field being 8 bytes wide, which
       the layout check asserts. */
    memcpy(&bits, &e.f_NewVersion, sizeof bits);
    CHECK(le_bytes_equal(&e, 2209, 0xDEADBEEFu, 4));
    CHECK(le_bytes_equal(&e, 2113, bits, 8));
}

static void check_whole_block(void) {
    /* Room for the whole mapping: the block plus the 10000 bytes past it, 1422058 in all as the
       layout check asserts. calloc zeroes it, so untouched bytes compare as zero. */
    unsigned char* raw = (unsigned char*)calloc(1, sizeof(tdaten) + 10000);
    CHECK(raw != NULL);
    /* Stops after recording the failure, since the writes below would go through a null pointer. */
    if (raw == NULL) return;
    tdaten* b = (tdaten*)raw;
    b->appl[maxappl - 1] = 0xAABBCCDDu;                              /* slot 10 at abs 40 */
    b->DyxFlag[maxappl - 1] = 1;                                     /* slot 10 at abs 11019 */
    /* Slots count from 0, so the last of the 20 queue slots is 19 and starts 12 * 19 = 228 bytes
       into the ring. */
    b->queue.commandqueue[dllqueuesize - 1].ApId = 7;                /* slot 19 at 7970 + 228 */
    /* RecBuf slot 19 starts at 8210 + 140 * 19 = 10870, so its byte 139 is 11009, the last byte of
       the queue area. */
    b->queue.RecBuf[dllqueuesize - 1][wDllSendBufferSize - 1] = 'x'; /* ends at 11009 */
    /* Index 100000 is the last of the 100001 floats: 11020 + 4 * 100000 = 411020. */
    b->EnergyArray[100000] = 1.0f;                                   /* at 411020 */
    /* Logger entries are 16 bytes after a 2-byte count, so the offset is 2 + 4095 * 16 + 15 =
       65537. */
    b->LogData.Data.Data[4095].aub[15] = 0x5A;                       /* at 1312057 + 65537 */
    /* 1312057 + 100000 = 1412057, one below sizeof(tdaten). */
    b->LogData.aub[100000] = 0x77;                                   /* last byte of tdaten */
    CHECK(le_bytes_equal(raw, 40, 0xAABBCCDDu, 4));
    CHECK(raw[11019] == 1);
    CHECK(le_bytes_equal(raw, 7970 + 228, 7u, 4));
    CHECK(raw[11009] == 'x');
    CHECK(le_bytes_equal(raw, 411020, 0x3F800000u, 4));
    CHECK(raw[1312057 + 65537] == 0x5A);
    CHECK(raw[1412057] == 0x77);
    free(raw);
}

/* The literal codes 0xE830 and 236 pin the numeric values, independently of the names in the
   header. */
static void check_codes(void) {
    CHECK(strcmp(command_name(kxcom_LASER_ON), "kxcom_LASER_ON") == 0);
    CHECK(strcmp(command_name(kxcom_SetFrequency), "kxcom_SEND_FREQUENCY") == 0);
    CHECK(strcmp(command_name(0xE830), "ZrlCom_LoggerService") == 0);
    /* No listed command code has the value 0xC000, so the lookup must return NULL. */
    CHECK(command_name(0xC000) == NULL);
    CHECK(strcmp(event_name(event_RX_OK), "event_RX_OK") == 0);
    CHECK(strcmp(event_name(236), "event_Dyx_EnergyKorrArrayLoaded") == 0);
    CHECK(event_name(0) == NULL);
}

/* The capability table from C, as a client reads it: the version byte of TKestranStatus and
 * the release number of TLaserStatus2 (a float). */
static void check_caps(void) {
    /* Only the raw version byte and the float release feed the capability computation. Both are
       read from zeroed records, as a client would read them. */
    TKestranStatus k;
    TLaserStatus2 s2;
    memset(&k, 0, sizeof k);
    memset(&s2, 0, sizeof s2);
    k.Version = 190;
    s2.fVersion = 2.58F;
    /* Version byte 190 with release 2.58 must set knownVersion, generation189 and pemData, and
       leave logger clear. */
    kx_laser_caps c = kx_laser_caps_of(k.Version, s2.fVersion);
    CHECK(c.knownVersion && c.generation189 && c.pemData && !c.logger);
    /* With the same version byte, release 2.57 clears pemData while secondTemperature stays set. */
    s2.fVersion = 2.57F;
    c = kx_laser_caps_of(k.Version, s2.fVersion);
    CHECK(!c.pemData && c.secondTemperature);
    /* A version byte of exactly 185 sets neither systemBelow185 nor systemAbove185. */
    c = kx_laser_caps_of(185, 0.0);
    CHECK(!c.systemBelow185 && !c.systemAbove185 && c.statusCycleT && !c.attenuatorStatus);
}

/* The protocol table's lookups from C: the field roles of the EEPROM word write. */
static void check_protocol_lookups(void) {
    /* kx_find_roles returns the row for a command code, or NULL when the table has none. The guard
       below keeps a NULL result away from strcmp. */
    const kx_roles_row* r = kx_find_roles(kxcom_WriteEE);
    CHECK(r != NULL);
    if (r) {
        CHECK(strcmp(r->role[0], "EEPROM address") == 0);
        CHECK(strcmp(r->role[1], "access code") == 0);
        CHECK(strcmp(r->role[2], "word value") == 0);
    }
    /* A command without role entries must give NULL. */
    CHECK(kx_find_roles(kxcom_SET_HV) == NULL);
}

/* Runs every group in this order whatever failed earlier. It prints one summary line before
   returning EXIT_FAILURE. */
int main(void) {
    check_protocol_lookups();
    check_param_views();
    check_odd_offsets();
    check_whole_block();
    check_codes();
    check_caps();
    if (failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

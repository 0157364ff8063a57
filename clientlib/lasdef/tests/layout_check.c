/* layout_check.c - compile-time check of the shared records: the size of every record and
 * the offset and size of every field, as the shared block's byte layout fixes them. Compiled
 * as C11 and, through layout_check.cpp, as C++20; a layout fault stops the build. */
#include <stddef.h>

#include "clientlib/lasdef/lasdef.h"

#ifdef __cplusplus
/* The C++ spelling. Both forms take a constant condition and a message, so the same check lines
   build as C11 and as C++20. */
#define LASDEF_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
/* The C11 keyword form of the same assertion. */
#define LASDEF_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* sizeof does not evaluate its operand, so the member access through a null pointer only names the
   field's type and reads nothing. */
#define LASDEF_FIELD_SIZE(rec, field) sizeof(((rec*)0)->field)
/* The message names the record, so a failed build points straight at it. */
#define LASDEF_CHECK_SIZE(rec, size) LASDEF_STATIC_ASSERT(sizeof(rec) == (size), "size of " #rec)
/* offsetof also accepts a nested designator such as command.commandID, used for TCommandMsg below. */
#define LASDEF_CHECK_OFFSET(rec, field, off) \
    LASDEF_STATIC_ASSERT(offsetof(rec, field) == (off), "offset of " #rec "." #field)
/* Expands to two assertions, offset then size, joined by the inner semicolon; the call site
   supplies the last one. */
#define LASDEF_CHECK_FIELD(rec, field, off, size) \
    LASDEF_CHECK_OFFSET(rec, field, off);         \
    LASDEF_STATIC_ASSERT(LASDEF_FIELD_SIZE(rec, field) == (size), "size of " #rec "." #field)

/* Absolute offset in the mapping of a field of the published status. */
#define LASDEF_STATUS_ABS(field) (offsetof(tdaten, status) + offsetof(tstatusrec, field))

/* tdaten */
LASDEF_CHECK_SIZE(tdaten, 1412058);
/* The fields follow one another with no gap: 0 + 4 = 4, 4 + 40 = 44, 44 + 6844 = 6888, and so on
   up to LogData at 1312057, whose 100001 bytes end at 1412058, the asserted size. */
LASDEF_CHECK_FIELD(tdaten, kxhand, 0, 4);
LASDEF_CHECK_FIELD(tdaten, appl, 4, 40);
/* 6844 is the size of tstatusrec asserted below, so the published status is embedded whole. */
LASDEF_CHECK_FIELD(tdaten, status, 44, 6844);
LASDEF_CHECK_FIELD(tdaten, LaserStatus2, 6888, 1024);
LASDEF_CHECK_FIELD(tdaten, info, 7912, 54);
LASDEF_CHECK_FIELD(tdaten, queue, 7966, 3044);
LASDEF_CHECK_FIELD(tdaten, DyxFlag, 11010, 10);
/* 400004 bytes are 100001 four-byte floats, indices 0 to 100000. */
LASDEF_CHECK_FIELD(tdaten, EnergyArray, 11020, 400004);
/* Exactly twice the EnergyArray's extent. */
LASDEF_CHECK_FIELD(tdaten, TimeLine, 411024, 800008);
LASDEF_CHECK_FIELD(tdaten, EnHistArray, 1211032, 1024);
LASDEF_CHECK_FIELD(tdaten, EEBuffer, 1212056, 100001);
/* Same 100001-byte extent as EEBuffer, ending the record. */
LASDEF_CHECK_FIELD(tdaten, LogData, 1312057, 100001);

/* tstatusrec */
LASDEF_CHECK_SIZE(tstatusrec, 6844);
/* Same chaining rule: each offset is the previous offset plus the previous size, ending with
   PointerArray at 5820 + 1024 = 6844. */
LASDEF_CHECK_FIELD(tstatusrec, size, 0, 2);
LASDEF_CHECK_FIELD(tstatusrec, initstat, 2, 1);
LASDEF_CHECK_FIELD(tstatusrec, queuefill, 3, 1);
LASDEF_CHECK_FIELD(tstatusrec, anzapp64, 4, 2);
LASDEF_CHECK_FIELD(tstatusrec, anzapp32, 6, 2);
LASDEF_CHECK_FIELD(tstatusrec, anzdock64, 8, 2);
LASDEF_CHECK_FIELD(tstatusrec, anzdock32, 10, 2);
/* Three 50-byte version areas, the size asserted for tchararray and tVersion. */
LASDEF_CHECK_FIELD(tstatusrec, dll64ver, 12, 50);
LASDEF_CHECK_FIELD(tstatusrec, dll32ver, 62, 50);
LASDEF_CHECK_FIELD(tstatusrec, kestranver, 112, 50);
/* 145 and 4489 are the sizes asserted below for TKestranStatus and TDyxStatus, so these fields
   hold whole records. */
LASDEF_CHECK_FIELD(tstatusrec, kestran, 162, 145);
LASDEF_CHECK_FIELD(tstatusrec, DYX, 307, 4489);
LASDEF_CHECK_FIELD(tstatusrec, InfoArray, 4796, 1024);
/* Fixed at 1024 bytes whatever the pointer width; tPointerArray's 48 or 96 bytes are stored inside
   it. */
LASDEF_CHECK_FIELD(tstatusrec, PointerArray, 5820, 1024);

/* tVersion */
LASDEF_CHECK_SIZE(tVersion, 50);
/* 33 + 12 + 4 + 1 = 50. */
LASDEF_CHECK_FIELD(tVersion, VersionStr, 0, 33);
LASDEF_CHECK_FIELD(tVersion, dummy, 33, 12);
/* A four-byte field straight after 45 bytes, so the record has no alignment padding. */
LASDEF_CHECK_FIELD(tVersion, NewVersion, 45, 4);
LASDEF_CHECK_FIELD(tVersion, OldVersion, 49, 1);

/* tinforec */
LASDEF_CHECK_SIZE(tinforec, 54);
/* 1 + 1 + 2 + 50 = 54. */
LASDEF_CHECK_FIELD(tinforec, anzapp, 0, 1);
LASDEF_CHECK_FIELD(tinforec, anzappDyx, 1, 1);
LASDEF_CHECK_FIELD(tinforec, anzdock, 2, 2);
LASDEF_CHECK_FIELD(tinforec, dllver, 4, 50);

/* tdllqueuerec */
LASDEF_CHECK_SIZE(tdllqueuerec, 3044);
/* Two 16-bit ring indices come first, then the two rings. */
LASDEF_CHECK_FIELD(tdllqueuerec, queuein, 0, 2);
LASDEF_CHECK_FIELD(tdllqueuerec, queueout, 2, 2);
/* 240 bytes hold 20 command messages of 12 bytes. */
LASDEF_CHECK_FIELD(tdllqueuerec, commandqueue, 4, 240);
/* 2800 bytes hold 20 data blocks of 140 bytes, one per command slot. */
LASDEF_CHECK_FIELD(tdllqueuerec, RecBuf, 244, 2800);

/* TCommandMsg */
LASDEF_CHECK_SIZE(TCommandMsg, 12);
/* 4 + 2 + 6 = 12. */
LASDEF_CHECK_FIELD(TCommandMsg, ApId, 0, 4);
LASDEF_CHECK_FIELD(TCommandMsg, commandnr, 4, 2);
LASDEF_CHECK_FIELD(TCommandMsg, command, 6, 6);
/* Nested designators pin the command code at 6 and the 4-byte parameter union at 8 of the message. */
LASDEF_CHECK_FIELD(TCommandMsg, command.commandID, 6, 2);
LASDEF_CHECK_FIELD(TCommandMsg, command.param, 8, 4);

/* TKestranStatus */
LASDEF_CHECK_SIZE(TKestranStatus, 145);
/* Eight single-byte flags open the record, so Frequency starts at 8. */
LASDEF_CHECK_FIELD(TKestranStatus, FLAG1, 0, 1);
LASDEF_CHECK_FIELD(TKestranStatus, FLAG2, 1, 1);
LASDEF_CHECK_FIELD(TKestranStatus, FLAG3, 2, 1);
LASDEF_CHECK_FIELD(TKestranStatus, FLAG4, 3, 1);
LASDEF_CHECK_FIELD(TKestranStatus, FLAG5, 4, 1);
LASDEF_CHECK_FIELD(TKestranStatus, FLAG6, 5, 1);
LASDEF_CHECK_FIELD(TKestranStatus, FLAG7, 6, 1);
LASDEF_CHECK_FIELD(TKestranStatus, FLAG8, 7, 1);
LASDEF_CHECK_FIELD(TKestranStatus, Frequency, 8, 2);
LASDEF_CHECK_FIELD(TKestranStatus, QUANTITY, 10, 2);
LASDEF_CHECK_FIELD(TKestranStatus, Counter, 12, 4);
LASDEF_CHECK_FIELD(TKestranStatus, Watchcounter, 16, 2);
LASDEF_CHECK_FIELD(TKestranStatus, Pressure, 18, 1);
LASDEF_CHECK_FIELD(TKestranStatus, PressDig, 19, 1);
/* A float at 20, right after the single bytes at 18 and 19. */
LASDEF_CHECK_FIELD(TKestranStatus, Pressreal, 20, 4);
LASDEF_CHECK_FIELD(TKestranStatus, HVvalue, 24, 1);
/* A float at odd offset 25, right after the one-byte HVvalue at 24. Default alignment would move
   it to 28, so this assert fails unless the record is packed. */
LASDEF_CHECK_FIELD(TKestranStatus, HVvaluereal, 25, 4);
LASDEF_CHECK_FIELD(TKestranStatus, Energybyte, 29, 1);
LASDEF_CHECK_FIELD(TKestranStatus, Energyreal, 30, 4);
LASDEF_CHECK_FIELD(TKestranStatus, EnergySoll, 34, 1);
LASDEF_CHECK_FIELD(TKestranStatus, Energysollreal, 35, 4);
LASDEF_CHECK_FIELD(TKestranStatus, FLAG9, 39, 1);
LASDEF_CHECK_FIELD(TKestranStatus, Energydirect, 40, 1);
LASDEF_CHECK_FIELD(TKestranStatus, Energycorrfact, 41, 4);
/* A 16-bit field at odd offset 45. */
LASDEF_CHECK_FIELD(TKestranStatus, CRC16, 45, 2);
LASDEF_CHECK_FIELD(TKestranStatus, Temperature, 47, 4);
LASDEF_CHECK_FIELD(TKestranStatus, Energydirectreal, 51, 4);
LASDEF_CHECK_FIELD(TKestranStatus, NewFillCycles, 55, 2);
LASDEF_CHECK_FIELD(TKestranStatus, GasTypeIdx, 57, 1);
LASDEF_CHECK_FIELD(TKestranStatus, ServiceIdx, 58, 1);
LASDEF_CHECK_FIELD(TKestranStatus, EnHistDeviation, 59, 4);
LASDEF_CHECK_FIELD(TKestranStatus, EnHistMean, 63, 4);
LASDEF_CHECK_FIELD(TKestranStatus, EnHistCount, 67, 4);
LASDEF_CHECK_FIELD(TKestranStatus, EnHistInterval, 71, 4);
LASDEF_CHECK_FIELD(TKestranStatus, EnHistActCount, 75, 4);
LASDEF_CHECK_FIELD(TKestranStatus, ui_RemainTime, 79, 2);
LASDEF_CHECK_FIELD(TKestranStatus, ul_EnergyIndex, 81, 4);
/* Each is asserted at four bytes, so unlike tPointerArray these do not follow the process's
   pointer width. */
LASDEF_CHECK_FIELD(TKestranStatus, paf_EnergyArray, 85, 4);
LASDEF_CHECK_FIELD(TKestranStatus, paf_TimeLine, 89, 4);
LASDEF_CHECK_FIELD(TKestranStatus, paf_EnHistArray, 93, 4);
LASDEF_CHECK_FIELD(TKestranStatus, paf_EEBuffer, 97, 4);
LASDEF_CHECK_FIELD(TKestranStatus, internal1, 101, 2);
LASDEF_CHECK_FIELD(TKestranStatus, SerialNumber, 103, 4);
LASDEF_CHECK_FIELD(TKestranStatus, sernocontrol, 107, 1);
LASDEF_CHECK_FIELD(TKestranStatus, debugbyte, 108, 1);
LASDEF_CHECK_FIELD(TKestranStatus, CRC16Ref, 109, 2);
LASDEF_CHECK_FIELD(TKestranStatus, comport, 111, 1);
LASDEF_CHECK_FIELD(TKestranStatus, Time, 112, 1);
LASDEF_CHECK_FIELD(TKestranStatus, Version, 113, 1);
LASDEF_CHECK_FIELD(TKestranStatus, releasebyte, 114, 1);
LASDEF_CHECK_FIELD(TKestranStatus, lastype1, 115, 1);
LASDEF_CHECK_FIELD(TKestranStatus, lastype2, 116, 1);
/* Three text fields end the record: 117 + 9 = 126, 126 + 10 = 136, 136 + 9 = 145. */
LASDEF_CHECK_FIELD(TKestranStatus, Release, 117, 9);
LASDEF_CHECK_FIELD(TKestranStatus, LaserType, 126, 10);
LASDEF_CHECK_FIELD(TKestranStatus, GasType, 136, 9);

/* TLaserStatus2 */
LASDEF_CHECK_SIZE(TLaserStatus2, 175);
/* Fills the first 175 of the 1024 bytes of tdaten's LaserStatus2 area. */
LASDEF_CHECK_FIELD(TLaserStatus2, O_uc_AttenuatorStatus, 0, 1);
LASDEF_CHECK_FIELD(TLaserStatus2, O_uc_dummy1, 1, 1);
LASDEF_CHECK_FIELD(TLaserStatus2, O_ui_AttenuatorSetPos, 2, 2);
LASDEF_CHECK_FIELD(TLaserStatus2, O_ui_AttenuatorActPos, 4, 2);
LASDEF_CHECK_FIELD(TLaserStatus2, O_f_AttenuatorRatio, 6, 4);
/* fVersion at 10 is the float release the C test passes to kx_laser_caps_of. */
LASDEF_CHECK_FIELD(TLaserStatus2, fVersion, 10, 4);
LASDEF_CHECK_FIELD(TLaserStatus2, ac_VerText, 14, 10);
LASDEF_CHECK_FIELD(TLaserStatus2, ul_SerialNumber, 24, 4);
LASDEF_CHECK_FIELD(TLaserStatus2, ui_PEM_SerialNumber, 28, 2);
/* Four 32-bit flag words at 30, 34, 38 and 42; bit 31 of the first lands in byte 33. */
LASDEF_CHECK_FIELD(TLaserStatus2, ul_StatusFlags1, 30, 4);
LASDEF_CHECK_FIELD(TLaserStatus2, ul_StatusFlags2, 34, 4);
LASDEF_CHECK_FIELD(TLaserStatus2, ul_ErrorFlags1, 38, 4);
LASDEF_CHECK_FIELD(TLaserStatus2, ul_ErrorFlags2, 42, 4);
LASDEF_CHECK_FIELD(TLaserStatus2, uc_LaserType1, 46, 1);
LASDEF_CHECK_FIELD(TLaserStatus2, uc_LaserType2, 47, 1);
LASDEF_CHECK_FIELD(TLaserStatus2, uc_ProzMode, 48, 1);
LASDEF_CHECK_FIELD(TLaserStatus2, uc_reserved1, 49, 1);
/* Six filler bytes, so 50 + 6 places ui_Frequency at 56. */
LASDEF_CHECK_FIELD(TLaserStatus2, dummy1, 50, 6);
LASDEF_CHECK_FIELD(TLaserStatus2, ui_Frequency, 56, 2);
LASDEF_CHECK_FIELD(TLaserStatus2, ui_Quantity, 58, 2);
LASDEF_CHECK_FIELD(TLaserStatus2, ui_Burstcounter, 60, 2);
LASDEF_CHECK_FIELD(TLaserStatus2, ul_PulseCounter, 62, 4);
LASDEF_CHECK_FIELD(TLaserStatus2, dummy2, 66, 8);
LASDEF_CHECK_FIELD(TLaserStatus2, f_Energyreal, 74, 4);
LASDEF_CHECK_FIELD(TLaserStatus2, f_Energydirectreal, 78, 4);
LASDEF_CHECK_FIELD(TLaserStatus2, uc_HVperCent, 82, 1);
LASDEF_CHECK_FIELD(TLaserStatus2, dummy3, 83, 9);
LASDEF_CHECK_FIELD(TLaserStatus2, f_LaserVoltage, 92, 4);
LASDEF_CHECK_FIELD(TLaserStatus2, f_Temperature1, 96, 4);
LASDEF_CHECK_FIELD(TLaserStatus2, f_Temperature2, 100, 4);
LASDEF_CHECK_FIELD(TLaserStatus2, dummy4, 104, 8);
LASDEF_CHECK_FIELD(TLaserStatus2, ui_AttenuatorSetPos, 112, 2);
LASDEF_CHECK_FIELD(TLaserStatus2, ui_AttenuatorActPos, 114, 2);
LASDEF_CHECK_FIELD(TLaserStatus2, f_AttenuatorRatio, 116, 4);
LASDEF_CHECK_FIELD(TLaserStatus2, uc_AttenuatorStatus, 120, 1);
LASDEF_CHECK_FIELD(TLaserStatus2, dummy5, 121, 9);
/* 130 + 34 = 164. */
LASDEF_CHECK_FIELD(TLaserStatus2, ac_LasTypeText, 130, 34);
LASDEF_CHECK_FIELD(TLaserStatus2, ui_LoggerEvents, 164, 2);
LASDEF_CHECK_FIELD(TLaserStatus2, ui_ActLogReadingCount, 166, 2);
LASDEF_CHECK_FIELD(TLaserStatus2, ui_ActYear, 168, 1);
LASDEF_CHECK_FIELD(TLaserStatus2, ui_ActMon, 169, 1);
LASDEF_CHECK_FIELD(TLaserStatus2, ui_ActDay, 170, 1);
LASDEF_CHECK_FIELD(TLaserStatus2, uc_ActHour, 171, 1);
LASDEF_CHECK_FIELD(TLaserStatus2, uc_ActMin, 172, 1);
LASDEF_CHECK_FIELD(TLaserStatus2, uc_ActSec, 173, 1);
/* 174 + 1 = 175, the record's size. */
LASDEF_CHECK_FIELD(TLaserStatus2, uc_reserved2, 174, 1);

/* TDyxStatus */
LASDEF_CHECK_SIZE(TDyxStatus, 4489);
LASDEF_CHECK_FIELD(TDyxStatus, ul_DyxWinStatus, 0, 4);
LASDEF_CHECK_FIELD(TDyxStatus, uc_DyxMode, 4, 1);
LASDEF_CHECK_FIELD(TDyxStatus, uc_DyeIdx, 5, 1);
LASDEF_CHECK_FIELD(TDyxStatus, ul_StatusFlags, 6, 4);
LASDEF_CHECK_FIELD(TDyxStatus, ul_ErrorFlags, 10, 4);
LASDEF_CHECK_FIELD(TDyxStatus, ul_WarningFlags, 14, 4);
LASDEF_CHECK_FIELD(TDyxStatus, f_EnergieAvg, 18, 4);
LASDEF_CHECK_FIELD(TDyxStatus, f_EnergieAct, 22, 4);
LASDEF_CHECK_FIELD(TDyxStatus, f_SetWaveLength, 26, 4);
LASDEF_CHECK_FIELD(TDyxStatus, f_KIVGridConstant, 30, 4);
LASDEF_CHECK_FIELD(TDyxStatus, f_KIVWaveToPosFactor, 34, 4);
LASDEF_CHECK_FIELD(TDyxStatus, f_KIVWaveOffset, 38, 4);
LASDEF_CHECK_FIELD(TDyxStatus, f_EnergyKorrFact, 42, 4);
LASDEF_CHECK_FIELD(TDyxStatus, ui_KIV_IGR_Counter, 46, 2);
LASDEF_CHECK_FIELD(TDyxStatus, ui_KIV_PosSet, 48, 2);
LASDEF_CHECK_FIELD(TDyxStatus, ui_SHG_IGR_Counter, 50, 2);
LASDEF_CHECK_FIELD(TDyxStatus, ui_SHG_PosSet, 52, 2);
LASDEF_CHECK_FIELD(TDyxStatus, f_KIVGridKorFactor, 54, 4);
LASDEF_CHECK_FIELD(TDyxStatus, lres1, 58, 4);
LASDEF_CHECK_FIELD(TDyxStatus, ul_KIV_IGR_Counter, 62, 4);
LASDEF_CHECK_FIELD(TDyxStatus, ul_KIV_PosSet, 66, 4);
LASDEF_CHECK_FIELD(TDyxStatus, lres4, 70, 4);
LASDEF_CHECK_FIELD(TDyxStatus, lres5, 74, 4);
LASDEF_CHECK_FIELD(TDyxStatus, lres6, 78, 4);
LASDEF_CHECK_FIELD(TDyxStatus, lres7, 82, 4);
LASDEF_CHECK_FIELD(TDyxStatus, lres8, 86, 4);
/* Five bytes at 90 and one at 95 bring the next 4-byte field to 96. */
LASDEF_CHECK_FIELD(TDyxStatus, auc_DyeRequestList, 90, 5);
LASDEF_CHECK_FIELD(TDyxStatus, chres1, 95, 1);
LASDEF_CHECK_FIELD(TDyxStatus, lres9, 96, 4);
LASDEF_CHECK_FIELD(TDyxStatus, lres10, 100, 4);
LASDEF_CHECK_FIELD(TDyxStatus, lres11, 104, 4);
LASDEF_CHECK_FIELD(TDyxStatus, lres12, 108, 4);
LASDEF_CHECK_FIELD(TDyxStatus, lres13, 112, 4);
LASDEF_CHECK_FIELD(TDyxStatus, uc_TRIGGER_Mode, 116, 1);
LASDEF_CHECK_FIELD(TDyxStatus, chres2, 117, 1);
LASDEF_CHECK_FIELD(TDyxStatus, ui_TRIGGER_Frequency, 118, 2);
LASDEF_CHECK_FIELD(TDyxStatus, ul_TRIGGER_Counts, 120, 4);
LASDEF_CHECK_FIELD(TDyxStatus, ul_TRIGGER_ActCounter, 124, 4);
LASDEF_CHECK_FIELD(TDyxStatus, lres14, 128, 4);
LASDEF_CHECK_FIELD(TDyxStatus, lres15, 132, 4);
LASDEF_CHECK_FIELD(TDyxStatus, lres16, 136, 4);
LASDEF_CHECK_FIELD(TDyxStatus, lres17, 140, 4);
LASDEF_CHECK_FIELD(TDyxStatus, lres18, 144, 4);
LASDEF_CHECK_FIELD(TDyxStatus, lres19, 148, 4);
LASDEF_CHECK_FIELD(TDyxStatus, lres20, 152, 4);
LASDEF_CHECK_FIELD(TDyxStatus, lres21, 156, 4);
LASDEF_CHECK_FIELD(TDyxStatus, uc_wVersion, 160, 1);
LASDEF_CHECK_FIELD(TDyxStatus, uc_wSubVersion, 161, 1);
LASDEF_CHECK_FIELD(TDyxStatus, ul_Configuration, 162, 4);
LASDEF_CHECK_FIELD(TDyxStatus, auc_VersionsString, 166, 33);
/* 140 bytes, the size of TSendBuffer. */
LASDEF_CHECK_FIELD(TDyxStatus, auc_ReceiveBuffer, 199, 140);
/* 339 + 822 = 1161, where the dye array begins. */
LASDEF_CHECK_FIELD(TDyxStatus, DYX_SHG_DataArray, 339, 822);
/* 2150 bytes hold 50 tx_DyeDescription entries of 43 bytes. */
LASDEF_CHECK_FIELD(TDyxStatus, ax_DyeArray, 1161, 2150);
/* 3311 + 212 = 3523. */
LASDEF_CHECK_FIELD(TDyxStatus, ax_EnKorrArray, 3311, 212);
LASDEF_CHECK_FIELD(TDyxStatus, auc_SerialNoString, 3523, 33);
/* Reserve runs to 3556 + 867 = 4423, where the single-byte and 4-byte fields resume. */
LASDEF_CHECK_FIELD(TDyxStatus, Reserve, 3556, 867);
LASDEF_CHECK_FIELD(TDyxStatus, uc_RegMotIdx, 4423, 1);
LASDEF_CHECK_FIELD(TDyxStatus, uc_RegMasterState, 4424, 1);
LASDEF_CHECK_FIELD(TDyxStatus, uc_RegMode, 4425, 1);
LASDEF_CHECK_FIELD(TDyxStatus, uc_RegStatus, 4426, 1);
/* 4-byte fields from odd offset 4427 on, in steps of 4, up to f_RegU at 4471. */
LASDEF_CHECK_FIELD(TDyxStatus, l_RegIGR_Counter, 4427, 4);
LASDEF_CHECK_FIELD(TDyxStatus, l_RegPosSet, 4431, 4);
LASDEF_CHECK_FIELD(TDyxStatus, l_RegThetaSet, 4435, 4);
LASDEF_CHECK_FIELD(TDyxStatus, f_RegOmegaAct, 4439, 4);
LASDEF_CHECK_FIELD(TDyxStatus, f_RegOmegaMove, 4443, 4);
LASDEF_CHECK_FIELD(TDyxStatus, f_RegKRegP, 4447, 4);
LASDEF_CHECK_FIELD(TDyxStatus, f_RegKRegI, 4451, 4);
LASDEF_CHECK_FIELD(TDyxStatus, f_RegKRegD, 4455, 4);
LASDEF_CHECK_FIELD(TDyxStatus, f_RegRegP, 4459, 4);
LASDEF_CHECK_FIELD(TDyxStatus, f_RegRegI, 4463, 4);
LASDEF_CHECK_FIELD(TDyxStatus, f_RegI, 4467, 4);
LASDEF_CHECK_FIELD(TDyxStatus, f_RegU, 4471, 4);
/* Seven 16-bit fields follow; ui_Test6 at 4487 ends the record at 4489. */
LASDEF_CHECK_FIELD(TDyxStatus, ui_RegPwmOut, 4475, 2);
LASDEF_CHECK_FIELD(TDyxStatus, ui_Test1, 4477, 2);
LASDEF_CHECK_FIELD(TDyxStatus, ui_Test2, 4479, 2);
LASDEF_CHECK_FIELD(TDyxStatus, ui_Test3, 4481, 2);
LASDEF_CHECK_FIELD(TDyxStatus, ui_Test4, 4483, 2);
LASDEF_CHECK_FIELD(TDyxStatus, ui_Test5, 4485, 2);
LASDEF_CHECK_FIELD(TDyxStatus, ui_Test6, 4487, 2);

/* tZRL_EE_SendData */
LASDEF_CHECK_SIZE(tZRL_EE_SendData, 134);
/* 1 + 2 + 1 + 1 + 1 + 128 = 134, within one 140-byte data block. */
LASDEF_CHECK_FIELD(tZRL_EE_SendData, sel, 0, 1);
/* A 16-bit field at odd offset 1. */
LASDEF_CHECK_FIELD(tZRL_EE_SendData, pw, 1, 2);
LASDEF_CHECK_FIELD(tZRL_EE_SendData, mode, 3, 1);
LASDEF_CHECK_FIELD(tZRL_EE_SendData, com, 4, 1);
LASDEF_CHECK_FIELD(tZRL_EE_SendData, count, 5, 1);
/* 128 bytes, the size of tconv. */
LASDEF_CHECK_FIELD(tZRL_EE_SendData, data, 6, 128);

/* tZRL_EE_Daten1 */
LASDEF_CHECK_SIZE(tZRL_EE_Daten1, 2213);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, select, 0, 4);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, address, 4, 2);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, count, 6, 2);
/* 8 + 2049 = 2057, so the named settings after the buffer start at an odd offset. */
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, buffer, 8, 2049);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, uc_24OnTime, 2057, 1);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, uc_dummy1, 2058, 1);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, uc_ComTimeOut, 2059, 1);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, uc_HvOffsetMinVal, 2060, 1);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, uc_PWMVal, 2061, 1);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, ui_Config1, 2062, 2);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, ui_TrgMaxFrequency, 2064, 2);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, ui_Frequency, 2066, 2);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, ui_BurstCounterReload, 2068, 2);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, ul_PulseCounter, 2070, 4);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, ul_SerialNumber, 2074, 4);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, ac_LasTypeText, 2078, 33);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, uc_AutoShutterOnCountReload, 2111, 1);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, uc_AutoShutterOffTimeReload, 2112, 1);
/* An 8-byte double at odd offset 2113. */
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, f_NewVersion, 2113, 8);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, ui_AutoShutterOnPeriodTime, 2121, 2);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, ui_EnergyCorrFactor, 2123, 2);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, f_EnergyAVGFactor, 2125, 4);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, uc_PEM_CRC_Error_Inc, 2129, 1);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, uc_PEM_LostPem_Error_Inc, 2130, 1);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, uc_PEM_LostPulse_Error_Inc, 2131, 1);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, uc_PEM_CRC_Error_Max, 2132, 1);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, uc_PEM_LostPem_Error_Max, 2133, 1);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, uc_PEM_LostPulse_Error_Max, 2134, 1);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, uc_TemperatureWarning, 2135, 1);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, uc_TemperatureError, 2136, 1);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, ui_PemSerialNumRef, 2137, 2);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, ui_PEM_SerialNumber, 2139, 2);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, ui_EnergyCorrLowX, 2141, 2);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, ui_EnergyCorrLowY, 2143, 2);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, ui_EnergyCorrHighX, 2145, 2);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, ui_EnergyCorrHighY, 2147, 2);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, i_EnergyCorrOffset, 2149, 2);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, uc_HvSetOffset, 2151, 1);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, i_AttenuationPos, 2152, 2);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, uc_ShutterVoltageLevelPerCent, 2154, 1);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, uc_MinCorrFreq, 2155, 1);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, uc_MaxCorrFreq, 2156, 1);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, ui_HvCtrlLowTimeMaxOffsetInc, 2157, 2);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, ui_Config2, 2159, 2);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, uc_VoltageMin, 2161, 1);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, uc_VoltageMinError_Max, 2162, 1);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, uc_VoltageMinError_Inc, 2163, 1);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, uc_dummy2, 2164, 1);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, ui_BurstPause, 2165, 2);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, ul_TotalCounter1Diff, 2167, 4);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, ul_TotalCounter2Diff, 2171, 4);
/* Two more doubles, at 2175 and 2183. */
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, f_TotalCounter1, 2175, 8);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, f_TotalCounter2, 2183, 8);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, ui_ExtTriggerTimeOut, 2191, 2);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, ui_24VStandbyTimeReload, 2193, 2);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, uc_StepperOffset, 2195, 1);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, ui_LoggerEvents, 2196, 2);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, ui_HvCtrlLowTimeMinOffsetInc, 2198, 2);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, uc_MidCorrFreq, 2200, 1);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, ul_HvCtrlOffsetDecay, 2201, 4);
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, ul_LCU_Sernum, 2205, 4);
/* 2209 + 4 = 2213, the record's size. */
LASDEF_CHECK_FIELD(tZRL_EE_Daten1, ul_HvCtrlOffsetShift, 2209, 4);

/* Records placed inside other records, at their absolute offsets in the mapping. */
LASDEF_CHECK_SIZE(tappl, 40);
LASDEF_CHECK_SIZE(tchararray, 50);
/* One byte for each of the 10 application slots. */
LASDEF_CHECK_SIZE(tDyxFlags, 10);
LASDEF_CHECK_SIZE(tEnergyArray, 400004);
LASDEF_CHECK_SIZE(tTimeLine, 800008);
LASDEF_CHECK_SIZE(tEnHistArray, 1024);
LASDEF_CHECK_SIZE(tEEBuffer, 100001);
LASDEF_CHECK_SIZE(tInfoArray, 1024);
LASDEF_CHECK_SIZE(TSendBuffer, 140);
/* The mapping is the block plus 10000 bytes: 1412058 + 10000 = 1422058. */
LASDEF_STATIC_ASSERT(sizeof(tdaten) + 10000 == 1422058, "mapping size");
LASDEF_STATIC_ASSERT(LASDEF_STATUS_ABS(size) == 44, "status at abs 44");
/* 44 + 112 = 156. */
LASDEF_STATIC_ASSERT(LASDEF_STATUS_ABS(kestranver) == 156, "kestranver at abs 156");
/* 44 + 162 = 206. */
LASDEF_STATIC_ASSERT(LASDEF_STATUS_ABS(kestran) == 206, "kestran at abs 206");
/* 44 + 307 = 351. */
LASDEF_STATIC_ASSERT(LASDEF_STATUS_ABS(DYX) == 351, "DYX at abs 351");
/* 44 + 4796 = 4840. */
LASDEF_STATIC_ASSERT(LASDEF_STATUS_ABS(InfoArray) == 4840, "InfoArray at abs 4840");
/* 44 + 5820 = 5864. */
LASDEF_STATIC_ASSERT(LASDEF_STATUS_ABS(PointerArray) == 5864, "PointerArray at abs 5864");
/* 206 + 136 = 342. */
LASDEF_STATIC_ASSERT(LASDEF_STATUS_ABS(kestran) + offsetof(TKestranStatus, GasType) == 342,
                     "kestran.GasType at abs 342");
/* 351 + 4423 = 4774. */
LASDEF_STATIC_ASSERT(LASDEF_STATUS_ABS(DYX) + offsetof(TDyxStatus, uc_RegMotIdx) == 4774,
                     "DYX.uc_RegMotIdx at abs 4774");
/* 7912 + 4 = 7916. */
LASDEF_STATIC_ASSERT(offsetof(tdaten, info) + offsetof(tinforec, dllver) == 7916,
                     "info.dllver at abs 7916");
/* 7966 + 4 = 7970. */
LASDEF_STATIC_ASSERT(offsetof(tdaten, queue) + offsetof(tdllqueuerec, commandqueue) == 7970,
                     "commandqueue at abs 7970");
/* 7966 + 244 = 8210. */
LASDEF_STATIC_ASSERT(offsetof(tdaten, queue) + offsetof(tdllqueuerec, RecBuf) == 8210,
                     "RecBuf at abs 8210");

/* Elements of the arrays, at the positions the layout gives for slot i (counted from 1) or
 * slot k (counted from 0). */
LASDEF_STATIC_ASSERT(offsetof(tdaten, appl) + 9 * sizeof(uint32_t) == 4 * 10, "appl slot 10");
/* Slot i counted from 1 is byte 11009 + i, so slot 10 is 11010 + 9 = 11019. */
LASDEF_STATIC_ASSERT(offsetof(tdaten, DyxFlag) + 9 == 11009 + 10, "DyxFlag slot 10");
/* Slot k counted from 0 starts at 7970 + 12 * k, so slot 19 starts at 8198. */
LASDEF_STATIC_ASSERT(offsetof(tdaten, queue) + offsetof(tdllqueuerec, commandqueue) +
                             19 * sizeof(TCommandMsg) ==
                         7970 + 12 * 19,
                     "commandqueue slot 19");
/* 8210 + 140 * 19 = 10870; its 140 bytes end at 11010, the end of the queue area. */
LASDEF_STATIC_ASSERT(offsetof(tdaten, queue) + offsetof(tdllqueuerec, RecBuf) +
                             19 * sizeof(TSendBuffer) ==
                         8210 + 140 * 19,
                     "RecBuf slot 19");
/* 40 bytes / 4 = 10 slots. */
LASDEF_STATIC_ASSERT(sizeof(((tdaten*)0)->appl) / sizeof(uint32_t) == maxappl, "maxappl slots");
LASDEF_STATIC_ASSERT(sizeof(((tdaten*)0)->DyxFlag) == maxappl, "one DyxFlag per slot");
/* 240 / 12 = 20 slots. */
LASDEF_STATIC_ASSERT(sizeof(((tdllqueuerec*)0)->commandqueue) / sizeof(TCommandMsg) == dllqueuesize,
                     "dllqueuesize slots");
/* The data-block constant must equal 140. */
LASDEF_STATIC_ASSERT(sizeof(TSendBuffer) == wDllSendBufferSize, "data block size");
/* The threshold must stay strictly below the capacity. */
LASDEF_STATIC_ASSERT(kxqueuegrenz < kxqueuesize, "library refuses before the queue is full");

/* Command parameter and owner records. */
LASDEF_CHECK_SIZE(tparam, 4);
/* Every view starts at byte 0, so the views overlap. */
LASDEF_CHECK_FIELD(tparam, B1, 0, 1);
LASDEF_CHECK_FIELD(tparam, B2, 1, 1);
LASDEF_CHECK_FIELD(tparam, B3, 2, 1);
LASDEF_CHECK_FIELD(tparam, B4, 3, 1);
/* w1 and i1 cover bytes 0 and 1; w2 and i2 cover bytes 2 and 3; r1 and l1 cover all four. */
LASDEF_CHECK_FIELD(tparam, w1, 0, 2);
LASDEF_CHECK_FIELD(tparam, w2, 2, 2);
LASDEF_CHECK_FIELD(tparam, i1, 0, 2);
LASDEF_CHECK_FIELD(tparam, i2, 2, 2);
LASDEF_CHECK_FIELD(tparam, r1, 0, 4);
LASDEF_CHECK_FIELD(tparam, l1, 0, 4);
/* 2 + 4 = 6, with the 4-byte union starting at offset 2. */
LASDEF_CHECK_SIZE(tcommand, 6);
LASDEF_CHECK_FIELD(tcommand, commandID, 0, 2);
LASDEF_CHECK_FIELD(tcommand, param, 2, 4);
/* 4 + 2 + 2 = 8. */
LASDEF_CHECK_SIZE(town, 8);
LASDEF_CHECK_FIELD(town, handle, 0, 4);
LASDEF_CHECK_FIELD(town, msgnr, 4, 2);
LASDEF_CHECK_FIELD(town, command, 6, 2);
/* 1 + 1 + 2 + 8 = 12, with a town record at 4. */
LASDEF_CHECK_SIZE(Tkxmsg, 12);
LASDEF_CHECK_FIELD(Tkxmsg, com, 0, 1);
LASDEF_CHECK_FIELD(Tkxmsg, msg, 1, 1);
LASDEF_CHECK_FIELD(Tkxmsg, dat, 2, 2);
LASDEF_CHECK_FIELD(Tkxmsg, own, 4, 8);

/* Dye table records. */
LASDEF_CHECK_SIZE(tx_DyeDescData, 11);
/* 1 + 5 * 2 = 11, and each 16-bit field sits at an odd offset. */
LASDEF_CHECK_FIELD(tx_DyeDescData, uc_Used, 0, 1);
LASDEF_CHECK_FIELD(tx_DyeDescData, ui_StartWave, 1, 2);
LASDEF_CHECK_FIELD(tx_DyeDescData, ui_EndWave, 3, 2);
LASDEF_CHECK_FIELD(tx_DyeDescData, ui_PeakWave, 5, 2);
LASDEF_CHECK_FIELD(tx_DyeDescData, ui_SHGStartWave, 7, 2);
LASDEF_CHECK_FIELD(tx_DyeDescData, ui_SHGEndWave, 9, 2);
/* 32 + 11 = 43. */
LASDEF_CHECK_SIZE(tx_DyeDescription, 43);
LASDEF_CHECK_FIELD(tx_DyeDescription, Designator, 0, 32);
LASDEF_CHECK_FIELD(tx_DyeDescription, Data, 32, 11);

/* Areas written in place: energy-monitor readings and logger data. */
LASDEF_CHECK_SIZE(tPemDataRec, 204);
/* 1 + 1 + 202 = 204, within the 1024-byte tInfoArray. */
LASDEF_CHECK_FIELD(tPemDataRec, AllCount, 0, 1);
LASDEF_CHECK_FIELD(tPemDataRec, Count, 1, 1);
LASDEF_CHECK_FIELD(tPemDataRec, Data, 2, 202);
LASDEF_CHECK_SIZE(tLoggerUnion, 16);
LASDEF_CHECK_SIZE(tLoggerStruct, 65538);
LASDEF_CHECK_FIELD(tLoggerStruct, uiAnzEvents, 0, 2);
/* aub and Data overlay the same 65536 bytes from offset 2: 4096 entries of 16 bytes. */
LASDEF_CHECK_FIELD(tLoggerStruct, aub, 2, 65536);
LASDEF_CHECK_FIELD(tLoggerStruct, Data, 2, 65536);
LASDEF_CHECK_SIZE(tLogData, 100001);
/* aub spans all 100001 bytes; Data overlays only the first 65538. */
LASDEF_CHECK_FIELD(tLogData, aub, 0, 100001);
LASDEF_CHECK_FIELD(tLogData, Data, 0, 65538);
/* 175 <= 1024. */
LASDEF_STATIC_ASSERT(sizeof(TLaserStatus2) <= sizeof(((tdaten*)0)->LaserStatus2),
                     "TLaserStatus2 fits its area");
LASDEF_STATIC_ASSERT(sizeof(tPemDataRec) <= sizeof(tInfoArray), "tPemDataRec fits InfoArray");
/* 2213 <= 100001. */
LASDEF_STATIC_ASSERT(sizeof(tZRL_EE_Daten1) <= sizeof(tEEBuffer), "EEPROM image fits EEBuffer");

/* Per-process pointer table: twelve pointers of the process's width. */
LASDEF_CHECK_SIZE(tPointerArray, 12 * sizeof(void*));
/* 12 * 4 = 48 or 12 * 8 = 96. */
LASDEF_STATIC_ASSERT(sizeof(void*) == 4 ? sizeof(tPointerArray) == 48 : sizeof(tPointerArray) == 96,
                     "tPointerArray 48 bytes in 32-bit, 96 in 64-bit processes");
/* The i-th pointer sits at i times the pointer width; for example paf_LogData is at 10 * 8 = 80 in
   a 64-bit process and at 40 in a 32-bit one. */
LASDEF_CHECK_OFFSET(tPointerArray, paf_LaserStatus2, 0 * sizeof(void*));
LASDEF_CHECK_OFFSET(tPointerArray, paf_InfoArray, 1 * sizeof(void*));
LASDEF_CHECK_OFFSET(tPointerArray, paf_EnergyArray, 2 * sizeof(void*));
LASDEF_CHECK_OFFSET(tPointerArray, paf_TimeLine, 3 * sizeof(void*));
LASDEF_CHECK_OFFSET(tPointerArray, paf_EEBufferold, 4 * sizeof(void*));
LASDEF_CHECK_OFFSET(tPointerArray, paf_EnHistArray, 5 * sizeof(void*));
LASDEF_CHECK_OFFSET(tPointerArray, pdummy1, 6 * sizeof(void*));
LASDEF_CHECK_OFFSET(tPointerArray, pdummy2, 7 * sizeof(void*));
LASDEF_CHECK_OFFSET(tPointerArray, pdummy3, 8 * sizeof(void*));
LASDEF_CHECK_OFFSET(tPointerArray, pdummy4, 9 * sizeof(void*));
LASDEF_CHECK_OFFSET(tPointerArray, paf_LogData, 10 * sizeof(void*));
LASDEF_CHECK_OFFSET(tPointerArray, paf_EEBuffer, 11 * sizeof(void*));
/* At most 96 <= 1024. */
LASDEF_STATIC_ASSERT(sizeof(tPointerArray) <= sizeof(((tstatusrec*)0)->PointerArray),
                     "tPointerArray fits PointerArray");

/* Data blocks of the block commands; each fits the 140-byte slot. */
LASDEF_CHECK_SIZE(TSHGArray, 132);
/* 4 + 2 * wMaxSHGArrayBlockSize = 132 gives a block size of 64. */
LASDEF_CHECK_FIELD(TSHGArray, StartWave, 0, 2);
LASDEF_CHECK_FIELD(TSHGArray, Count, 2, 2);
LASDEF_CHECK_FIELD(TSHGArray, Data, 4, 2 * wMaxSHGArrayBlockSize);
LASDEF_CHECK_SIZE(TDyxDyeDescArray, 112);
LASDEF_CHECK_FIELD(TDyxDyeDescArray, StartIdx, 0, 1);
LASDEF_CHECK_FIELD(TDyxDyeDescArray, Count, 1, 1);
/* 2 + 11 * wMaxDyeDescBlockCount = 112 gives a count of 10 entries of 11 bytes. */
LASDEF_CHECK_FIELD(TDyxDyeDescArray, DyeDescData, 2, 11 * wMaxDyeDescBlockCount);
LASDEF_CHECK_SIZE(TDyxDyeNameArray, 140);
LASDEF_CHECK_FIELD(TDyxDyeNameArray, StartIdx, 0, 1);
LASDEF_CHECK_FIELD(TDyxDyeNameArray, Count, 1, 1);
LASDEF_CHECK_FIELD(TDyxDyeNameArray, len, 2, 1);
/* 3 + 137 = 140, exactly one data block. */
LASDEF_CHECK_FIELD(TDyxDyeNameArray, Data, 3, 137);
LASDEF_CHECK_SIZE(TDyxDataArray, 132);
LASDEF_CHECK_FIELD(TDyxDataArray, StartAdr, 0, 2);
LASDEF_CHECK_FIELD(TDyxDataArray, Count, 2, 2);
/* 4 + wMaxDataBlockSize = 132 gives 128. */
LASDEF_CHECK_FIELD(TDyxDataArray, Data, 4, wMaxDataBlockSize);
/* The 4-byte views overlay the start of the 128-byte data array. */
LASDEF_CHECK_SIZE(tconv, 128);
LASDEF_CHECK_FIELD(tconv, B1, 0, 1);
LASDEF_CHECK_FIELD(tconv, B4, 3, 1);
LASDEF_CHECK_FIELD(tconv, w2, 2, 2);
LASDEF_CHECK_FIELD(tconv, i2, 2, 2);
LASDEF_CHECK_FIELD(tconv, r1, 0, 4);
LASDEF_CHECK_FIELD(tconv, l1, 0, 4);
LASDEF_CHECK_FIELD(tconv, data, 0, 128);
/* The sizes 132, 112, 140, 132 and 134 must each stay at or below 140. */
LASDEF_STATIC_ASSERT(sizeof(TSHGArray) <= wDllSendBufferSize, "TSHGArray fits a data block");
LASDEF_STATIC_ASSERT(sizeof(TDyxDyeDescArray) <= wDllSendBufferSize,
                     "TDyxDyeDescArray fits a data block");
LASDEF_STATIC_ASSERT(sizeof(TDyxDyeNameArray) <= wDllSendBufferSize,
                     "TDyxDyeNameArray fits a data block");
LASDEF_STATIC_ASSERT(sizeof(TDyxDataArray) <= wDllSendBufferSize,
                     "TDyxDataArray fits a data block");
LASDEF_STATIC_ASSERT(sizeof(tZRL_EE_SendData) <= wDllSendBufferSize,
                     "tZRL_EE_SendData fits a data block");

/* Codes: command codes are 16-bit, event codes 8-bit, block commands from 0xC000 up. */
LASDEF_STATIC_ASSERT(ZrlCom_LoggerService <= 0xFFFF, "command codes are 16-bit");
/* The last event code must fit in one byte. */
LASDEF_STATIC_ASSERT(event_Dyx_EnergyKorrArrayLoaded <= 0xFF, "event codes are 8-bit");
/* The boundary lies between DyxCom_SHGArrayReload and DyxCom_SetSHGArray. */
LASDEF_STATIC_ASSERT(DyxCom_SetSHGArray >= 0xC000 && DyxCom_SHGArrayReload < 0xC000,
                     "block commands start at 0xC000");
/* Both masks are bit 31, so setting one in a signed 32-bit flag field makes its value negative. */
LASDEF_STATIC_ASSERT(maskN_TestMode == 0x80000000u && maskNS2_HideBootModeWarning == 0x80000000u,
                     "bit 31 masks");

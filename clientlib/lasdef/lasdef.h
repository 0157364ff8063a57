/* lasdef.h - the records, bit masks, command codes, event codes and result codes that the
 * laser server, the client library and every client program share through the shared
 * block "kestranmem".
 *
 * Plain C: usable from C11, C++20 and Python ctypes. Every record is packed (no padding
 * anywhere, fields at odd offsets where the layout puts them) and little-endian; window
 * handles are stored as their low 32 bits. Sizes and offsets do not depend on the build,
 * except tPointerArray, which holds real pointers of the reading process.
 *
 * Index convention: a record array whose index starts at 1 keeps its element count here,
 * so element i of "array[1..10]" is [i - 1] (appl slot 1 is appl[0]); an array whose index
 * starts at 0 keeps its indices. tVersion.dummy starts at index 34 (dummy[0] is 34).
 *
 * Command codes are 16-bit, event codes 8-bit; both are enumeration constants (type int),
 * usable in case labels. 32-bit flag masks that need bit 31 (maskN_..., maskNS2_...) are
 * unsigned macros.
 */
#ifndef KESTRAN_CLIENTLIB_LASDEF_LASDEF_H
#define KESTRAN_CLIENTLIB_LASDEF_LASDEF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Anonymous structs inside unions are standard C11; C++ accepts them as a common
 * extension, marked so that pedantic builds stay quiet. */
#if defined(__GNUC__) || defined(__clang__)
#define LASDEF_ANON __extension__
#else
#define LASDEF_ANON
#endif

/* ---------------------------------------------------------------------------------------
 * Named limits
 * ------------------------------------------------------------------------------------- */

enum {
    maxappl = 10,               /* registration slots for client windows */
    dllqueuesize = 20,          /* slots of the command ring */
    wDllSendBufferSize = 140,   /* bytes of a command's data block */
    kxqueuesize = 100,          /* entries of the server's internal command queue */
    kxqueuegrenz = 80,          /* internal queue fill from which the library refuses commands */
    wMaxSHGArrayBlockSize = 64, /* most entries of a TSHGArray block */
    wMaxDyeDescBlockCount = 10, /* most entries of a TDyxDyeDescArray block */
    wMaxDataBlockSize = 128     /* most bytes of a TDyxDataArray block */
};

/* ---------------------------------------------------------------------------------------
 * Records
 * ------------------------------------------------------------------------------------- */

#pragma pack(push, 1)

typedef uint32_t tappl[10];         /* client window handles, 0 = free slot */
typedef char tchararray[50];        /* zero-terminated text */
typedef uint8_t tDyxFlags[10];      /* 1 = slot registered as dye-module client */
typedef float tEnergyArray[100001]; /* pulse energies */
typedef double tTimeLine[100001];   /* date-time of each pulse energy */
typedef int32_t tEnHistArray[256];  /* energy histogram */
typedef uint8_t tEEBuffer[100001];  /* laser EEPROM image */
typedef uint8_t tInfoArray[1024];   /* holds a tPemDataRec at its start */
typedef char TSendBuffer[140];      /* data block of one command ring slot */

/* 4-byte command parameter: the same bytes seen as bytes, words, small integers, a float
 * or an integer. */
typedef union tparam {
    /* the four bytes, B1 lowest */
    LASDEF_ANON struct { uint8_t B1, B2, B3, B4; };
    /* low and high word */
    LASDEF_ANON struct { uint16_t w1, w2; };
    /* low and high word, signed */
    LASDEF_ANON struct { int16_t i1, i2; };
    float r1;
    int32_t l1; /* for block commands: the caller's address of its 140-byte block */
} tparam;

/* Command code with its parameter. */
typedef struct tcommand {
    uint16_t commandID; /* command code (kxcom_..., DyxCom_..., ZrlCom_...) */
    tparam param;
} tcommand;

/* One command from a client, as put into the command ring. */
typedef struct TCommandMsg {
    int32_t ApId;       /* requester's window handle (low 32 bits); answers go there */
    uint16_t commandnr; /* requester's own running command number, echoed with the answers */
    tcommand command;
} TCommandMsg;

/* Requester of a command, carried with every event the command caused. */
typedef struct town {
    int32_t handle;   /* requester's window handle, 0 = nobody */
    uint16_t msgnr;   /* requester's commandnr */
    uint16_t command; /* requester's commandID, or a datum of the event */
} town;

/* Request to kxcommand: operation, event and requester. */
typedef struct Tkxmsg {
    uint8_t com;  /* operation code (dllcom_...) */
    uint8_t msg;  /* event code (event_...) */
    uint16_t dat; /* event datum; only its low byte reaches the clients */
    town own;
} Tkxmsg;

/* Version of the server program. */
typedef struct tVersion {
    char VersionStr[33]; /* version text, zero-terminated, at most 31 characters */
    uint8_t dummy[12];   /* reserved, zero (indices 34..45) */
    float NewVersion;    /* numeric version, major.minor */
    char OldVersion;     /* version letter */
} tVersion;

/* Laser status published by the server; flag bytes are tested with the mask_... constants. */
typedef struct TKestranStatus {
    uint8_t FLAG1;      /* state flags */
    uint8_t FLAG2;      /* release and mode flags */
    uint8_t FLAG3;      /* state flags */
    uint8_t FLAG4;      /* fault flags */
    uint8_t FLAG5;      /* fault flags */
    uint8_t FLAG6;      /* mode flags */
    uint8_t FLAG7;      /* fault flags */
    uint8_t FLAG8;      /* server settings flags */
    uint16_t Frequency; /* repetition rate set in the laser */
    uint16_t QUANTITY;  /* pulse quantity of a burst */
    int32_t Counter;    /* pulse counter */
    uint16_t Watchcounter;
    uint8_t Pressure; /* gas pressure, raw */
    uint8_t PressDig; /* gas pressure, digital raw value */
    float Pressreal;  /* gas pressure, converted */
    uint8_t HVvalue;  /* high-voltage setting, raw */
    float HVvaluereal;
    uint8_t Energybyte; /* pulse energy, raw */
    float Energyreal;   /* pulse energy, converted and corrected */
    uint8_t EnergySoll; /* energy set-point, raw */
    float Energysollreal;
    uint8_t FLAG9;        /* gas mode: bits 0..3 working mode number, 0x10..0x80 mask_v... */
    uint8_t Energydirect; /* direct energy reading, raw */
    float Energycorrfact; /* energy correction factor in use */
    uint16_t CRC16;       /* checksum reported by the laser */
    float Temperature;
    float Energydirectreal;
    uint16_t NewFillCycles;
    uint8_t GasTypeIdx;
    uint8_t ServiceIdx;
    float EnHistDeviation;    /* energy statistics: deviation */
    float EnHistMean;         /* energy statistics: mean */
    int32_t EnHistCount;      /* energy statistics: number of samples */
    int32_t EnHistInterval;   /* energy statistics: interval setting */
    int32_t EnHistActCount;   /* energy statistics: samples in the current interval */
    uint16_t ui_RemainTime;   /* remaining warm-up time */
    uint32_t ul_EnergyIndex;  /* index of the newest EnergyArray/TimeLine entry */
    uint32_t paf_EnergyArray; /* private copy only: low 32 bits of the address of EnergyArray */
    uint32_t paf_TimeLine;    /* private copy only: likewise for TimeLine */
    uint32_t paf_EnHistArray; /* private copy only: likewise for EnHistArray */
    uint32_t paf_EEBuffer;    /* private copy only: likewise for EEBuffer */
    uint8_t internal1[2];     /* reserved */
    int32_t SerialNumber;     /* laser serial number */
    uint8_t sernocontrol;     /* nonzero = compare the laser's serial number (laser exchange) */
    uint8_t debugbyte;        /* debug value reported by the laser */
    uint16_t CRC16Ref;        /* reference checksum */
    uint8_t comport;          /* number of the serial port in use */
    uint8_t Time;             /* warm-up progress value */
    uint8_t Version;          /* laser firmware version code */
    uint8_t releasebyte;
    uint8_t lastype1;
    uint8_t lastype2;
    char Release[9];    /* firmware release text, zero-terminated */
    char LaserType[10]; /* laser type text, zero-terminated */
    char GasType[9];    /* gas type text, zero-terminated */
} TKestranStatus;

/* Laser status written in place by the server as replies arrive; tested with maskN_... */
typedef struct TLaserStatus2 {
    uint8_t O_uc_AttenuatorStatus;  /* copy of uc_AttenuatorStatus */
    uint8_t O_uc_dummy1;            /* reserved */
    uint16_t O_ui_AttenuatorSetPos; /* copy of ui_AttenuatorSetPos */
    uint16_t O_ui_AttenuatorActPos; /* copy of ui_AttenuatorActPos */
    float O_f_AttenuatorRatio;      /* copy of f_AttenuatorRatio */
    float fVersion;                 /* numeric firmware version of the laser controller */
    char ac_VerText[10];            /* firmware version text, zero-terminated */
    int32_t ul_SerialNumber;
    uint16_t ui_PEM_SerialNumber; /* serial number of the energy monitor */
    int32_t ul_StatusFlags1;      /* maskN_... status bits */
    int32_t ul_StatusFlags2;      /* maskNS2_... status bits */
    int32_t ul_ErrorFlags1;       /* maskN_... fault bits */
    int32_t ul_ErrorFlags2;       /* reserved, zero */
    uint8_t uc_LaserType1;
    uint8_t uc_LaserType2; /* maskN_RelTrgLaserOn, maskN_RelHvOnExtTrgOn */
    uint8_t uc_ProzMode;   /* process mode */
    uint8_t uc_reserved1;  /* reserved */
    uint8_t dummy1[6];
    uint16_t ui_Frequency;
    uint16_t ui_Quantity;
    uint16_t ui_Burstcounter; /* pulses of the running burst */
    int32_t ul_PulseCounter;  /* total pulse counter */
    uint8_t dummy2[8];
    float f_Energyreal; /* pulse energy generated by the laser tube */
    float f_Energydirectreal;
    uint8_t uc_HVperCent; /* high voltage in percent of the tuning range */
    uint8_t dummy3[9];
    float f_LaserVoltage; /* laser supply voltage */
    float f_Temperature1;
    float f_Temperature2;
    uint8_t dummy4[8];
    uint16_t ui_AttenuatorSetPos;
    uint16_t ui_AttenuatorActPos;
    float f_AttenuatorRatio;     /* attenuator transmission in percent */
    uint8_t uc_AttenuatorStatus; /* bit 7 = stepper fault */
    uint8_t dummy5[9];
    char ac_LasTypeText[34];        /* laser type text, zero-terminated */
    uint16_t ui_LoggerEvents;       /* number of logger events in the laser */
    uint16_t ui_ActLogReadingCount; /* logger records still to request */
    uint8_t ui_ActYear;             /* laser clock */
    uint8_t ui_ActMon;
    uint8_t ui_ActDay;
    uint8_t uc_ActHour;
    uint8_t uc_ActMin;
    uint8_t uc_ActSec;
    uint8_t uc_reserved2; /* reserved */
} TLaserStatus2;

/* Wavelength range of one dye, in the module's units. */
typedef struct tx_DyeDescData {
    uint8_t uc_Used; /* 0 = entry empty */
    uint16_t ui_StartWave;
    uint16_t ui_EndWave;
    uint16_t ui_PeakWave;
    uint16_t ui_SHGStartWave; /* frequency-doubled range */
    uint16_t ui_SHGEndWave;
} tx_DyeDescData;

/* One entry of the dye table: name and wavelength range. */
typedef struct tx_DyeDescription {
    char Designator[32]; /* dye name, zero-terminated */
    tx_DyeDescData Data;
} tx_DyeDescription;

/* Dye-module status published by the server. Fields lres..., chres... and Reserve are
 * reserved. */
typedef struct TDyxStatus {
    int32_t ul_DyxWinStatus; /* server-side bits, mask_DyxWin_... */
    uint8_t uc_DyxMode;
    uint8_t uc_DyeIdx;       /* index of the selected dye */
    int32_t ul_StatusFlags;  /* mask_bStatus... */
    int32_t ul_ErrorFlags;   /* mask_bError... */
    int32_t ul_WarningFlags; /* mask_bWarning..., mask_bSHGMaxNotFound */
    float f_EnergieAvg;
    float f_EnergieAct;
    float f_SetWaveLength;
    float f_KIVGridConstant; /* grating constant */
    float f_KIVWaveToPosFactor;
    float f_KIVWaveOffset;
    float f_EnergyKorrFact;
    int16_t ui_KIV_IGR_Counter; /* grating drive counter (16-bit) */
    int16_t ui_KIV_PosSet;      /* grating drive set position (16-bit) */
    int16_t ui_SHG_IGR_Counter; /* frequency-doubler drive counter */
    int16_t ui_SHG_PosSet;      /* frequency-doubler drive set position */
    float f_KIVGridKorFactor;   /* grating correction factor */
    int32_t lres1;
    int32_t ul_KIV_IGR_Counter; /* grating drive counter (32-bit) */
    int32_t ul_KIV_PosSet;      /* grating drive set position (32-bit) */
    int32_t lres4, lres5, lres6, lres7, lres8;
    uint8_t auc_DyeRequestList[5]; /* pending dye-data requests */
    uint8_t chres1;
    int32_t lres9, lres10, lres11, lres12, lres13;
    uint8_t uc_TRIGGER_Mode; /* mode of the module's trigger output */
    uint8_t chres2;
    uint16_t ui_TRIGGER_Frequency;
    int32_t ul_TRIGGER_Counts;     /* trigger count set */
    int32_t ul_TRIGGER_ActCounter; /* trigger count done */
    int32_t lres14, lres15, lres16, lres17, lres18, lres19, lres20, lres21;
    uint8_t uc_wVersion;               /* module firmware version */
    uint8_t uc_wSubVersion;            /* module firmware sub-version */
    int32_t ul_Configuration;          /* mask_b...Option bits */
    char auc_VersionsString[33];       /* module version text, zero-terminated */
    char auc_ReceiveBuffer[140];       /* last data reply of the module */
    uint16_t DYX_SHG_DataArray[411];   /* doubler position for wavelength 400 + index nm */
    tx_DyeDescription ax_DyeArray[50]; /* dye table */
    float ax_EnKorrArray[53];          /* energy correction table */
    char auc_SerialNoString[33];       /* module serial number text, zero-terminated */
    uint8_t Reserve[867];
    uint8_t uc_RegMotIdx; /* index of the motor shown in the service data */
    uint8_t uc_RegMasterState;
    uint8_t uc_RegMode;
    uint8_t uc_RegStatus;
    int32_t l_RegIGR_Counter;
    int32_t l_RegPosSet;
    int32_t l_RegThetaSet; /* set angle */
    float f_RegOmegaAct;   /* actual angular speed */
    float f_RegOmegaMove;  /* move angular speed */
    float f_RegKRegP;      /* regulator gains */
    float f_RegKRegI;
    float f_RegKRegD;
    float f_RegRegP; /* regulator terms */
    float f_RegRegI;
    float f_RegI; /* motor current */
    float f_RegU; /* motor voltage */
    uint16_t ui_RegPwmOut;
    uint16_t ui_Test1, ui_Test2, ui_Test3, ui_Test4, ui_Test5, ui_Test6;
} TDyxStatus;

/* Status record: the published part (size through DYX) plus two in-place areas. */
typedef struct tstatusrec {
    uint16_t size;       /* the record's own size, set by the server */
    uint8_t initstat;    /* nonzero = server up and published; commands accepted */
    uint8_t queuefill;   /* commands waiting in the server's internal queue */
    uint16_t anzapp64;   /* not maintained, 0 */
    uint16_t anzapp32;   /* registered clients plus one for the server */
    uint16_t anzdock64;  /* not maintained, 0 */
    uint16_t anzdock32;  /* processes with the library loaded */
    tchararray dll64ver; /* not maintained, zero */
    tchararray dll32ver; /* copy of info.dllver */
    tVersion kestranver; /* the server's own version */
    TKestranStatus kestran;
    TDyxStatus DYX;
    tInfoArray InfoArray;       /* a tPemDataRec at its start, written in place */
    uint8_t PointerArray[1024]; /* private copy only: a tPointerArray; zero in the block */
} tstatusrec;

/* Registration counters and the library version. */
typedef struct tinforec {
    uint8_t anzapp;    /* occupied appl slots */
    uint8_t anzappDyx; /* of them registered as dye-module clients */
    uint16_t anzdock;  /* processes that have the library loaded */
    tchararray dllver; /* version text of the library that created the block */
} tinforec;

/* Command ring from the clients to the server. */
typedef struct tdllqueuerec {
    int16_t queuein;  /* slot the next command goes into (0..19) */
    int16_t queueout; /* oldest command not yet taken (0..19) */
    TCommandMsg commandqueue[20];
    TSendBuffer RecBuf[20]; /* data block of each slot, for commandID >= 0xC000 */
} tdllqueuerec;

/* Raw readings of the energy monitor, at the start of InfoArray. */
typedef struct tPemDataRec {
    uint8_t AllCount;   /* readings the monitor holds */
    uint8_t Count;      /* readings in Data */
    uint16_t Data[101]; /* raw readings */
} tPemDataRec;

/* One 16-byte logger record of the laser, as read. */
typedef struct tLoggerUnion {
    uint8_t aub[16];
} tLoggerUnion;

/* Logger records behind their count. */
typedef struct tLoggerStruct {
    uint16_t uiAnzEvents; /* number of records */
    union {
        uint8_t aub[65536];
        tLoggerUnion Data[4096];
    };
} tLoggerStruct;

/* Logger area of the shared block. */
typedef union tLogData {
    uint8_t aub[100001];
    tLoggerStruct Data;
} tLogData;

/* Addresses of the shared areas in the reading process (private copy only). */
typedef struct tPointerArray {
    TLaserStatus2* paf_LaserStatus2;
    tPemDataRec* paf_InfoArray; /* status.InfoArray of the shared block */
    float* paf_EnergyArray;
    double* paf_TimeLine;
    uint8_t* paf_EEBufferold; /* EEBuffer as well */
    int32_t* paf_EnHistArray;
    void* pdummy1; /* null */
    void* pdummy2; /* null */
    void* pdummy3; /* null */
    void* pdummy4; /* null */
    tLogData* paf_LogData;
    uint8_t* paf_EEBuffer; /* a tZRL_EE_Daten1 at its start */
} tPointerArray;

/* The shared block. */
typedef struct tdaten {
    uint32_t kxhand; /* window handle of the running server, 0 = none */
    tappl appl;      /* client window handles, 0 = free slot */
    tstatusrec status;
    uint8_t LaserStatus2[1024]; /* a TLaserStatus2 at its start, written in place */
    tinforec info;
    tdllqueuerec queue;
    tDyxFlags DyxFlag;
    tEnergyArray EnergyArray;
    tTimeLine TimeLine;
    tEnHistArray EnHistArray;
    tEEBuffer EEBuffer; /* a tZRL_EE_Daten1 at its start */
    tLogData LogData;
} tdaten;

/* Data block of DyxCom_SetSHGArray: frequency-doubler positions. */
typedef struct TSHGArray {
    uint16_t StartWave; /* wavelength of the first entry, nm */
    uint16_t Count;     /* entries in Data, at most wMaxSHGArrayBlockSize */
    uint16_t Data[64];
} TSHGArray;

/* Data block of DyxCom_SetDyeProperties: dye wavelength ranges. */
typedef struct TDyxDyeDescArray {
    uint8_t StartIdx; /* dye table index of the first entry */
    uint8_t Count;    /* entries in DyeDescData, at most wMaxDyeDescBlockCount */
    tx_DyeDescData DyeDescData[10];
} TDyxDyeDescArray;

/* Data block of DyxCom_SetDyeNameArray: dye names. */
typedef struct TDyxDyeNameArray {
    uint8_t StartIdx; /* dye table index of the first name */
    uint8_t Count;    /* number of names */
    uint8_t len;
    char Data[137]; /* the names, each as two hex digits of its length and its characters */
} TDyxDyeNameArray;

/* Data block of DyxCom_SetData: bytes for the dye module's memory. */
typedef struct TDyxDataArray {
    uint16_t StartAdr;
    uint16_t Count; /* bytes in Data, at most wMaxDataBlockSize */
    uint8_t Data[128];
} TDyxDataArray;

/* 128 data bytes of an EEPROM block transfer, seen as numbers or raw bytes. */
typedef union tconv {
    /* the first four bytes, B1 lowest */
    LASDEF_ANON struct { uint8_t B1, B2, B3, B4; };
    /* first and second word */
    LASDEF_ANON struct { uint16_t w1, w2; };
    /* first and second word, signed */
    LASDEF_ANON struct { int16_t i1, i2; };
    float r1;
    int32_t l1;
    uint8_t data[128];
} tconv;

/* Data block of ZrlCom_SetEE and ZrlCom_LoggerService: a generic EEPROM/logger transfer. */
typedef struct tZRL_EE_SendData {
    uint8_t sel;   /* transfer selector 1..5 */
    uint16_t pw;   /* access code given by the client */
    char mode;     /* mode character placed after the command character */
    uint8_t com;   /* parameter byte */
    uint8_t count; /* number of data bytes or characters */
    tconv data;
} tZRL_EE_SendData;

/* EEPROM image of the laser controller, at the start of EEBuffer. */
typedef struct tZRL_EE_Daten1 {
    int32_t select; /* 1 block format 1, 2 block format 2 or three-part block, 0x8000 range read */
    uint16_t address;     /* range read: start address */
    uint16_t count;       /* range read: byte count */
    uint8_t buffer[2049]; /* range read data */
    uint8_t uc_24OnTime;
    uint8_t uc_dummy1;
    uint8_t uc_ComTimeOut;
    uint8_t uc_HvOffsetMinVal;
    uint8_t uc_PWMVal;
    uint16_t ui_Config1;
    uint16_t ui_TrgMaxFrequency;
    uint16_t ui_Frequency;
    uint16_t ui_BurstCounterReload;
    uint32_t ul_PulseCounter;
    uint32_t ul_SerialNumber;
    char ac_LasTypeText[33];
    uint8_t uc_AutoShutterOnCountReload;
    uint8_t uc_AutoShutterOffTimeReload;
    double f_NewVersion;
    uint16_t ui_AutoShutterOnPeriodTime;
    uint16_t ui_EnergyCorrFactor;
    float f_EnergyAVGFactor;
    uint8_t uc_PEM_CRC_Error_Inc;
    uint8_t uc_PEM_LostPem_Error_Inc;
    uint8_t uc_PEM_LostPulse_Error_Inc;
    uint8_t uc_PEM_CRC_Error_Max;
    uint8_t uc_PEM_LostPem_Error_Max;
    uint8_t uc_PEM_LostPulse_Error_Max;
    uint8_t uc_TemperatureWarning;
    uint8_t uc_TemperatureError;
    uint16_t ui_PemSerialNumRef;
    uint16_t ui_PEM_SerialNumber;
    uint16_t ui_EnergyCorrLowX;
    uint16_t ui_EnergyCorrLowY;
    uint16_t ui_EnergyCorrHighX;
    uint16_t ui_EnergyCorrHighY;
    int16_t i_EnergyCorrOffset;
    uint8_t uc_HvSetOffset;
    int16_t i_AttenuationPos;
    uint8_t uc_ShutterVoltageLevelPerCent;
    uint8_t uc_MinCorrFreq;
    uint8_t uc_MaxCorrFreq;
    uint16_t ui_HvCtrlLowTimeMaxOffsetInc;
    uint16_t ui_Config2;
    uint8_t uc_VoltageMin;
    uint8_t uc_VoltageMinError_Max;
    uint8_t uc_VoltageMinError_Inc;
    uint8_t uc_dummy2;
    uint16_t ui_BurstPause;
    uint32_t ul_TotalCounter1Diff;
    uint32_t ul_TotalCounter2Diff;
    double f_TotalCounter1;
    double f_TotalCounter2;
    uint16_t ui_ExtTriggerTimeOut;
    uint16_t ui_24VStandbyTimeReload;
    uint8_t uc_StepperOffset;
    uint16_t ui_LoggerEvents;
    uint16_t ui_HvCtrlLowTimeMinOffsetInc;
    uint8_t uc_MidCorrFreq;
    uint32_t ul_HvCtrlOffsetDecay;
    uint32_t ul_LCU_Sernum;
    uint32_t ul_HvCtrlOffsetShift;
} tZRL_EE_Daten1;

#pragma pack(pop)

/* Parameter numbers of the controller's EEPROM for single-parameter work; the server passes
 * them through unchanged. */
typedef enum te_EE_COMMANDS {
    wEECom_First = 0,
    wEECom_PulseCounter = 1,
    wEECom_Config1 = 2,
    wEECom_24VOnTime = 3,
    wEECom_HvOffsetMinVal = 4,
    wEECom_TrgMaxFrequency = 5,
    wEECom_ExtTriggerTimeOut = 6,
    wEECom_ComTimeout = 7,
    wEECom_Frequency = 8,
    wEECom_BurstCounterReload = 9,
    wEECom_HvCtrlVal = 10,
    wEECom_SerialNumber = 11,
    wEECom_LasTypeText = 12,
    wEEVoltageMin = 13,
    wEEVoltageMinErrorMax = 14,
    wEEVoltageMinErrorInc = 15,
    wEECom_EnergyCorrFactor = 16,
    wEECom_EnergyAVGFactor = 17,
    wEECom_PEM_CRC_Error_Inc = 18,
    wEECom_PEM_LostPulse_Error_Inc = 19,
    wEECom_PEM_LostPem_Error_Inc = 20,
    wEECom_PEM_CRC_Error_Max = 21,
    wEECom_PEM_LostPem_Error_Max = 22,
    wEECom_PEM_LostPulse_Error_Max = 23,
    wEECom_TemperatureWarning = 24,
    wEECom_TemperatureError = 25,
    wEECom_UpdateRef = 26,
    wEECom_EnergyCorrLowX = 27,
    wEECom_EnergyCorrLowY = 28,
    wEECom_EnergyCorrHighX = 29,
    wEECom_EnergyCorrHighY = 30,
    wEECom_EnergyCorrOffset = 31,
    wEECom_HvSetOffset = 32,
    wEECom_AttenuationSetPos = 33,
    wEECom_ShutterVoltageLevelPerCent = 34,
    wEECom_MinCorrFreq = 35,
    wEECom_MaxCorrFreq = 36,
    wEECom_HvCtrlLowTimeMaxOffsetInc = 37,
    wEECom_AttenuationArray0 = 38,
    wEECom_AttenuationArray1 = 39,
    wEECom_AttenuationArray2 = 40,
    wEECom_AttenuationArray3 = 41,
    wEECom_AttenuationArray4 = 42,
    wEECom_AttenuationArray5 = 43,
    wEECom_PosToEnKorrArray = 44,
    wEECom_Config2 = 45,
    wEECom_BurstPause = 46,
    wEECom_24VStandbyTime = 47,
    wEECom_TotalCounter1Diff = 48,
    wEECom_TotalCounter2Diff = 49,
    wEECom_StepperOffset = 50,
    wEECom_LoggerEvents = 51,
    wEECom_MidCorrFreq = 52,
    wEECom_HvCtrlLowTimeMinOffsetInc = 53,
    wEECom_HvCtrlOffsetDecay = 54,
    wEECom_LCUSerialNumber = 55,
    wEECom_HvCtrlOffsetShift = 56,
    wEECom_Last = 57
} te_EE_COMMANDS;

/* ---------------------------------------------------------------------------------------
 * Bit masks
 * ------------------------------------------------------------------------------------- */

/* Flag bytes FLAG1..FLAG9 of TKestranStatus, and the 32-bit words of TDyxStatus. */
enum {
    /* FLAG1 */
    mask_online = 0x01,
    mask_kxwarmup = 0x02, /* warm-up (medium check) running */
    mask_newfill = 0x04,
    mask_medready = 0x08,
    mask_lasready = 0x10,
    mask_lason = 0x20, /* stand-by */
    mask_laswork = 0x40,
    mask_exttrig = 0x80,
    /* FLAG2 */
    mask_Energyrel = 0x01,
    mask_hvrel = 0x02,
    mask_controlrel = 0x04,
    mask_newfillrel = 0x08,
    mask_SparkGapRel = 0x10,
    mask_ShutterRel = 0x20,
    mask_flowmode = 0x40,
    mask_testmode = 0x80,
    /* FLAG3 */
    mask_inspection = 0x01,
    mask_startflowmode = 0x02,
    mask_ChangeScrubber = 0x04,
    mask_StartSparkGapAdjusting = 0x08,
    mask_ShutterOpen = 0x10,
    mask_FlashMode = 0x40, /* controller in boot mode */
    mask_AttenuationRel = 0x80,
    /* FLAG4 */
    mask_opererror = 0x01,
    mask_presserror = 0x02,
    mask_fillfail = 0x04,
    mask_HVcharfail = 0x08,
    mask_thyrafail = 0x10,
    mask_heatcheck = 0x20,
    mask_HVtoohigh = 0x40,
    mask_hvtempfail = 0x80,
    /* FLAG5 */
    mask_staterror = 0x01,
    mask_houserror = 0x02,
    mask_fronterror = 0x04,
    mask_comperror = 0x08,
    mask_presslow = 0x10,
    mask_pemerror = 0x20,
    mask_gastempfail = 0x40,
    mask_CPUerror = 0x80,
    /* FLAG6 */
    mask_repetition = 0x01,
    mask_burst = 0x02,
    mask_controlenable = 0x04,
    mask_controlact = 0x08,
    mask_vpremix = 0x10,
    mask_vhead = 0x20,
    mask_vvacuum = 0x40,
    mask_watchmode = 0x80,
    /* FLAG7 */
    mask_temperror = 0x01,
    mask_eeerror = 0x02,
    /* FLAG8: server settings */
    mask_protwindow = 0x01,     /* protocol window visible */
    mask_protwin_en = 0x02,     /* protocol recording enabled */
    mask_tx_enable = 0x04,      /* transmission to the laser enabled */
    mask_autosave = 0x08,       /* options saved automatically */
    mask_offline = 0x10,        /* laser line offline */
    mask_fnocomcheck = 0x20,    /* command check switched off */
    mask_fnosyscommprot = 0x40, /* system commands not recorded */
    /* FLAG9: bits 0..3 hold the gas working mode number */
    mask_vinert = 0x10,
    mask_vpremix2 = 0x20,
    mask_vhead2 = 0x40,
    mask_vvacuum2 = 0x80,

    /* TDyxStatus.ul_StatusFlags */
    mask_bStatusMotEnable = 0x1, /* motors enabled */
    mask_bStatusInitActiv = 0x2, /* initialisation running */
    mask_bStatusShutterOpen = 0x4,
    mask_bStatusPEM_MB8 = 0x8,
    mask_bStatusSHGScanModeActiv = 0x10,
    mask_bStatusSHGScanDirection = 0x20,
    mask_bStatusKIVPositionOk = 0x40, /* grating drive position ok */
    mask_bStatusStorePosVisible = 0x80,
    mask_bStatusServiceMode = 0x100,
    mask_b_TRIGGER_Activ = 0x1000,
    /* TDyxStatus.ul_ErrorFlags */
    mask_bErrorEEPromCRC = 0x1,
    mask_bErrorEEProm = 0x2,
    mask_bErrorEEPromMalloc = 0x4,
    mask_bErrorEEPromQueue = 0x8,
    /* TDyxStatus.ul_WarningFlags */
    mask_bWarningPEMError = 0x1,
    mask_bSHGMaxNotFound = 0x2,
    /* TDyxStatus.ul_Configuration */
    mask_bSHGOption = 0x1, /* frequency doubling fitted */
    mask_bKIV200Option = 0x2,
    mask_bKIV300Option = 0x4,
    mask_bKIVOption = 0x6, /* either grating drive model */
    mask_bDyeDetection = 0x10,
    mask_bTriggerGeneratorOption = 0x40,
    /* TDyxStatus.ul_DyxWinStatus, built by the server */
    mask_DyxWin_GetService = 0x1,
    mask_DyxWin_SHGArrayLoaded = 0x100,
    mask_DyxWin_DyeNameArrayLoaded = 0x200,
    mask_DyxWin_DyePropertiesArrayLoaded = 0x400,
    mask_DyxWin_EnergyKorrArrayLoaded = 0x800
};

/* TLaserStatus2.ul_StatusFlags1 */
#define maskN_LasReady 0x00000001u
#define maskN_LasOn 0x00000002u
#define maskN_LasWorking 0x00000004u
#define maskN_BurstMode 0x00000008u
#define maskN_RepetitionMode 0x00000010u
#define maskN_ExttriggerMode 0x00000020u
#define maskN_BurstRepetition 0x00000040u /* watch mode */
#define maskN_ShutterOpen 0x00001000u
#define maskN_GetLogDataActiv 0x00800000u /* logger data transfer running */
#define maskN_hvrel 0x01000000u
#define maskN_Energyrel 0x02000000u
#define maskN_ShutterRel 0x04000000u
#define maskN_AttenuationRel 0x08000000u
#define maskN_Kestanoffline 0x10000000u   /* laser line offline */
#define maskN_GetPemDataActiv 0x20000000u /* energy-monitor data mode on */
#define maskN_FlashMode 0x40000000u       /* controller in boot (flash) mode */
#define maskN_TestMode 0x80000000u

/* TLaserStatus2.ul_ErrorFlags1 */
#define maskN_StaticalError 0x00000001u
#define maskN_EnclosureError 0x00000002u /* housing open */
#define maskN_Remote 0x00000004u         /* safety interlock open */
#define maskN_IL_TempError 0x00000008u   /* temperature limit */
#define maskN_OperationError 0x00000100u
#define maskN_HvSupplyError 0x00000200u
#define maskN_PowerError1 0x00000400u /* power switch damaged */
#define maskN_PowerError2 0x00000800u /* power supply too weak */
#define maskN_TempError1 0x00001000u
#define maskN_TempError2 0x00002000u
#define maskN_TempWarning1 0x00004000u
#define maskN_TempWarning2 0x00008000u
#define maskN_EeError 0x00010000u
#define maskN_PemError 0x00020000u
#define maskN_CpuError 0x00040000u
#define maskN_ClockError 0x00100000u
#define maskN_EE2Error 0x00200000u
#define maskN_StepperError 0x00400000u /* attenuator stepper fault */

/* TLaserStatus2.uc_LaserType2 */
#define maskN_RelTrgLaserOn 0x40u
#define maskN_RelHvOnExtTrgOn 0x80u

/* TLaserStatus2.ul_StatusFlags2 */
#define maskNS2_HideBootModeWarning 0x80000000u /* the server's boot-mode warning suppressed */

/* ---------------------------------------------------------------------------------------
 * Command codes (TCommandMsg.command.commandID; parameters in tparam)
 * ------------------------------------------------------------------------------------- */

enum {
    /* ---- wParam of the server's message "wm_kestrandll32" ---- */
    /* commands wait in the ring */
    kxcom_take_commands = 0x2000,
    /* a client registered */
    kxcom_new_app = 0x2001,

    /* ---- handled by the library itself: starts the server, queues nothing ---- */
    kxcom_kestran_load = 0x1098,

    /* ---- server settings and housekeeping (system commands, except kxcom_setdebug) ---- */
    /* select the laser's serial port (answers event 82, then 54); B1 port number */
    kxcom_Set_comport = 0x1000,
    /* switch transmission to the laser on or off; B1 != 0 = on */
    kxcom_tx_enable = 0x1005,
    /* switch automatic saving of the server's options on or off; B1 != 0 = on */
    kxcom_Set_autosave = 0x1006,
    /* set the period of blink signal 1; i1 milliseconds */
    kxcom_set_timer1 = 0x1007,
    /* set the period of blink signal 2; i1 milliseconds */
    kxcom_set_timer2 = 0x1008,
    /* open the server's energy calibration window */
    kxcom_Energy_Calwindow = 0x1039,
    /* suppress the boot-mode warning (maskNS2_HideBootModeWarning); B1 != 0 = suppress */
    kxcom_HideBootmodeWarning = 0x1085,
    /* show the server's protocol window */
    kxcom_prot_open = 0x1094,
    /* close the protocol window */
    kxcom_prot_close = 0x1095,
    /* clear the protocol window */
    kxcom_prot_clear = 0x1096,
    /* switch recording into the protocol window on or off; B1 != 0 = on */
    kxcom_prot_enable = 0x1097,
    /* end the server (event 112 at its next status event) */
    kxcom_close = 0x1099,
    /* switch the server's command check off or on; B1 != 0 = check off */
    kxcom_commcheck = 0x109A,
    /* stop or resume recording system commands in the protocol window; B1 != 0 = stop */
    kxcom_prot_sys = 0x109B,
    /* set TKestranStatus.sernocontrol; B1 new value */
    kxcom_sernocontrol = 0x1100,
    /* set the laser protocol's debug address and flag; B1 address, B2 != 0 = flag on */
    kxcom_setdebug = 0x1200,
    /* enable kxcom_test; event 54 to all, no answer to the requester */
    kxcom_set_testmode = 0x1456,
    /* set test-mode value and enable of kxcom_test together, no event; B1 != 0 = on */
    kxcom_set_service_mode = 0x1463,
    /* dye module: report drive positions cyclically; B1 != 0 = on */
    DyxCom_SetGetPositions = 0x810A,
    /* dye module: read service data cyclically; B1 != 0 = on */
    DyxCom_SetGetService = 0x8150,
    /* dye module: select the motor whose service data are read; B1 motor index */
    DyxCom_SetServiceIdx = 0x8151,

    /* ---- statistics and data requests ---- */
    /* set the energy correction factor (kept by the server or sent to the laser); r1 factor */
    kxcom_SET_ENERGY_CORRFACT = 0x1029,
    /* clear the energy statistics */
    kxcom_ClearSD = 0x1040,
    /* set the energy statistics interval (1..100000); l1 interval */
    kxcom_SetSDInterval = 0x1041,
    /* read EnHistArray[B1]: event 124, entry in own.msgnr (low) and own.command (high); B1 index */
    kxcom_GetSDElement = 0x1042,
    /* clear the energy deviation */
    kxcom_ClearEnergyDeviation = 0x1045,
    /* energy-monitor data mode (answer event 96, no event 101); B1 mode */
    kxcom_set_GetPemDataMode = 0x1050,
    /* ask the laser for its release data; events 101 and 54 */
    kxcom_GetRelease = 0x4000,
    /* spark-gap adjustment request, only logged and acknowledged */
    kxcom_OpenSparkGapAdjustment = 0x1190,

    /* ---- laser commands (queued) ---- */
    /* Sendline on */
    kxcom_ONLINE = 0x1010,
    /* Sendline off */
    kxcom_OFFLINE = 0x1011,
    /* SendLaser on (stand-by) */
    kxcom_LASER_ON = 0x1012,
    /* SendLaser off, then ask for release data */
    kxcom_LASER_OFF = 0x1013,
    /* Sendmode 1: start a burst */
    kxcom_BURST = 0x1014,
    /* Sendmode 2: repetition on */
    kxcom_REPETITION = 0x1015,
    /* Sendmode 0: stop firing, then ask for release data */
    kxcom_OFF = 0x1016,
    /* SendFrequency; B1 repetition rate */
    kxcom_SEND_FREQUENCY = 0x1017,
    kxcom_SetFrequency = 0x1017, /* same as kxcom_SEND_FREQUENCY */
    /* SendQuantity; w1 pulses per burst */
    kxcom_SEND_QUANTITY = 0x1018,
    kxcom_SetQuantity = 0x1018, /* same as kxcom_SEND_QUANTITY */
    /* Sendmode 3 */
    kxcom_WatchMode = 0x1019,
    /* SendNewFill: gas new fill */
    kxcom_NEW_FILL = 0x1020,
    /* SendCounter; l1 counter value */
    kxcom_send_counter = 0x1021,
    /* Sendmode 4: external trigger on */
    kxcom_EXTTRIG = 0x1022,
    /* SendGasmode; B1 kind, B2 value */
    kxcom_GASMODE = 0x1023,
    /* SendEnableEControl on (energy regulation) */
    kxcom_ENERGY_ON = 0x1030,
    /* SendEnableEControl off */
    kxcom_ENERGY_OFF = 0x1031,
    /* SendResetPEM (reset the energy monitor) */
    kxcom_RESET_PEM_ERROR = 0x1032,
    /* SendIDHV with the character "1" (high voltage up by one percent) */
    kxcom_INC_HV = 0x1033,
    /* SendIDHV with the character "0" (high voltage down by one percent) */
    kxcom_DEC_HV = 0x1034,
    /* SendHV; B1 high voltage in percent, 0..100 */
    kxcom_SET_HV = 0x1035,
    /* SendIDEnergy up */
    kxcom_INC_ENERGY = 0x1036,
    /* SendIDEnergy down */
    kxcom_DEC_ENERGY = 0x1037,
    /* SendEnergy (value / energy correction factor); r1 energy */
    kxcom_SET_ENERGY = 0x1038,
    /* SetShutter open */
    kxcom_OpenShutter = 0x103C,
    /* SetShutter close */
    kxcom_CloseShutter = 0x103D,
    /* ResetEnKorrFact */
    kxcom_RESET_ENERGY_CORRFACT = 0x1047,
    /* SendBreak 1 */
    kxcom_BREAK1 = 0x1090,
    /* SendBreak 2 */
    kxcom_BREAK2 = 0x1091,
    /* SendBreak 3 */
    kxcom_BREAK3 = 0x1092,
    /* toggle the laser's test-mode value (after kxcom_set_testmode or kxcom_set_service_mode on) */
    kxcom_test = 0x1093,
    /* SendtestGasmode; B2 kind, w2 pressure */
    kxcom_TESTGASMODE = 0x1300,
    /* SendIDHV with the given character; B1 character */
    kxcom_SET_HV_TM = 0x1470,
    /* SendBreak 4 */
    kxcom_BREAK4 = 0x1500,
    /* AttenuatorSetPos; w1 position */
    kxcom_AttenuatorSetPos = 0x1850,
    /* AttenuatorSetRatio; r1 ratio in percent */
    kxcom_AttenuatorSetRatio = 0x1851,
    /* AttenuatorSetEnergy; r1 output energy */
    kxcom_AttenuatorSetEnergy = 0x1852,
    /* AttenuatorInit; w1 value */
    kxcom_AttenuatorInit = 0x1855,
    /* ReadEE; B1 address */
    kxcom_ReadEE = 0x34AD,
    /* ReadEE2; w1 address, w2 count */
    kxcom_ReadEE2 = 0x34AF,
    /* UpdateEECounter; B1 password byte */
    kxcom_UpdateCounterEE = 0x35CE,
    /* ResetServiceCount; w1 */
    kxcom_ResetService = 0x394A,
    /* ResetNewFillCount; w1 */
    kxcom_ResetNewFillCount = 0x3A92,
    /* GetEEBlock */
    kxcom_GetEEBlock = 0x3C56,
    /* GetEEBlock2; w1 */
    kxcom_GetEEBlock2 = 0x3C58,
    /* SetGasSelect; w1 selection, B4 mode */
    kxcom_SetGasSelect = 0x3DC7,
    /* SendEE; B1 address, B2 value, w2 word */
    kxcom_WriteEE = 0x3E7F,
    /* SendEnKorrFact (factor x 100, divisor 100); r1 factor */
    kxcom_SetEnergycorrfact = 0x4002,
    /* StartGetLoggerData */
    ZrlCom_GetLoggerData = 0x4801,

    /* ---- dye-module commands (queued) ---- */
    /* SetWaveLength; r1 */
    DyxCom_SetWaveLength = 0x8101,
    /* SetShutter; B1 */
    DyxCom_SetShutter = 0x8102,
    /* GetPositions */
    DyxCom_GetPositions = 0x810B,
    /* SetEnergyKorrfactor; r1 */
    DyxCom_SetEnergyKorrfactor = 0x8110,
    /* StoreShgPos */
    DyxCom_StoreShgPos = 0x8111,
    /* SetDyeIdx; B1 */
    DyxCom_SetDyeIdx = 0x8112,
    /* SetKivGridConstant; r1 */
    DyxCom_SetKivGridConstant = 0x8120,
    /* SetKivCalibration; r1 */
    DyxCom_SetKivCalibration = 0x8121,
    /* SetPosKiv; l1 */
    DyxCom_SetPosKIV = 0x8122,
    /* SetPosShg; l1 */
    DyxCom_setPosSHG = 0x8123,
    /* SetMode; B1 */
    DyxCom_SetMode = 0x8124,
    /* SetSHGScanMode; B1 */
    DyxCom_SetSHGScanMode = 0x8125,
    /* StartSHGAutoScan */
    DyxCom_StartSHGAutoScan = 0x8126,
    /* SetServiceMode; B1 */
    DyxCom_SetServiceMode = 0x8127,
    /* SetSHGScanDir; B1 */
    DyxCom_SetSHGScanDir = 0x8128,
    /* ClearShgArray; i1 */
    DyxCom_ClearShgArray = 0x812A,
    /* SetKivGridKorFactor; r1 */
    DyxCom_SetKivGridKorFactor = 0x812B,
    /* ResetEnKorArray; i1 */
    DyxCom_ResetEnKorArray = 0x812C,
    /* SetKivCorrection; r1 */
    DyxCom_SetKivCorrection = 0x812D,
    /* SetConfiguration; l1 */
    DyxCom_SetConfiguration = 0x8130,
    /* SetTrgFrequency; i1 */
    DyxCom_SetTrgFrequency = 0x8140,
    /* SetTrgQuantity; l1 */
    DyxCom_SetTrgQuantity = 0x8141,
    /* SetTrgRepetition */
    DyxCom_SetTrgRepetition = 0x8142,
    /* SetTrgBurst */
    DyxCom_SetTrgBurst = 0x8143,
    /* SetTrgOff */
    DyxCom_SetTrgOff = 0x8144,
    /* SetServicePos; l1 */
    DyxCom_SetServicePos = 0x8152,
    /* SetServiceRegP; r1 */
    DyxCom_SetServiceRegP = 0x8153,
    /* SetServiceRegI; r1 */
    DyxCom_SetServiceRegI = 0x8154,
    /* SetServiceRegD; r1 */
    DyxCom_SetServiceRegD = 0x8155,
    /* SetServiceRegState; B1 */
    DyxCom_SetServiceRegState = 0x8156,
    /* SetBootMode; l1 */
    DyxCom_SetBootMode = 0x8234,
    /* ResetDyeList; i1 */
    DyxCom_ResetDyeList = 0x8338,
    /* SetUPrg; i1, w2 */
    DyxCom_SetUPrg = 0x8376,
    /* copy part of the doubler table into DYX.auc_ReceiveBuffer (event 232);
       w1 start wavelength 400..810, w2 count 1..64 */
    DyxCom_GetSHGArray = 0xB001,
    /* ReadBytes; i1 start address, w2 count (at most 128) */
    DyxCom_GetData = 0xB080,
    /* SHGArrayReload, then event 161 to the dye-module clients; w1 */
    DyxCom_SHGArrayReload = 0xB100,

    /* ---- commands with a 140-byte data block (codes from 0xC000) ---- */
    /* SetSHGArray; data block TSHGArray (Count <= wMaxSHGArrayBlockSize) */
    DyxCom_SetSHGArray = 0xC002,
    /* SetDyeProperties; data block TDyxDyeDescArray (Count <= wMaxDyeDescBlockCount) */
    DyxCom_SetDyeProperties = 0xC003,
    /* SetDyeNames; data block TDyxDyeNameArray */
    DyxCom_SetDyeNameArray = 0xC004,
    /* always refused with event 130 */
    DyxCom_SetEnKorrArray = 0xC005,
    /* WriteByte; data block TDyxDataArray (Count <= wMaxDataBlockSize) */
    DyxCom_SetData = 0xD002,
    /* SetSerialNumber of the dye module; data block text */
    DyxCom_SetSerialNumber = 0xE001,
    /* SetVersionString of the dye module; data block text */
    DyxCom_SetVersionString = 0xE002,
    /* laser SendEE2; data block tZRL_EE_SendData */
    ZrlCom_SetEE = 0xE800,
    /* laser SendLoggerService; data block tZRL_EE_SendData */
    ZrlCom_LoggerService = 0xE830,
};

/* ---------------------------------------------------------------------------------------
 * Event codes (low byte of the clients' message lParam; Tkxmsg.msg)
 * ------------------------------------------------------------------------------------- */

enum {
    /* blink signal 1 changed phase; datum: new phase, 0 or 1 */
    event_blink1 = 48,
    /* blink signal 2 changed phase; datum: new phase, 0 or 1 */
    event_blink2 = 49,
    /* laser warm-up time received */
    event_getWUtime = 50,
    /* laser release data received */
    event_getRelease = 51,
    /* laser version received */
    event_getVersion = 52,
    /* laser status received */
    event_Get_Kestran_status = 53,
    /* server settings changed */
    event_get_system_status = 54,
    /* laser serial number received */
    event_getSerNo = 55,
    /* laser checksum received */
    event_getcrc16 = 56,
    /* laser line: transmission started */
    event_TX_Flash_on = 64,
    /* laser line: transmission indicator off */
    event_TX_Flash_off = 65,
    /* laser line: reception started */
    event_RX_Flash_on = 66,
    /* laser line: reception indicator off */
    event_RX_Flash_off = 67,
    /* laser line: no answer (connection lost) */
    event_RX_Timeout_on = 68,
    /* laser line: answers again */
    event_RX_Timeout_off = 69,
    /* laser line went offline */
    event_RX_offline = 80,
    /* laser line back online */
    event_RX_online = 81,
    /* serial port selected (kxcom_Set_comport); datum: low byte of the port-opening result,
       positive = opened */
    event_set_comport = 82,
    /* laser answered the requester's command; datum: request code */
    event_RX_OK = 96,
    /* command carried out */
    event_syscommand_OK = 101,
    /* command queued; datum: new queue fill */
    event_command_queued = 102,
    /* server is ending */
    event_kestran_closed = 112,
    /* laser EEPROM value received (firmware below 188); datum: address */
    event_getEE = 117,
    /* laser EEPROM value received (firmware 188 and later); datum: address */
    event_getEE2 = 118,
    /* server-internal: logger data received */
    event_getLoggerData = 119,
    /* server-internal: logger data error */
    event_getLoggerDataError = 120,
    /* energy statistics updated */
    event_getSD = 122,
    /* energy statistics cleared */
    event_SDCleared = 123,
    /* energy histogram entry (kxcom_GetSDElement); datum: index */
    event_getSDElement = 124,
    /* energy deviation cleared */
    event_EnDevCleared = 125,
    /* energy-monitor raw data received */
    event_getPemData = 126,
    /* laser command failed after repeated reply errors; datum: request code */
    event_RX_Error = 128,
    /* laser type not supported */
    event_error_nosupport = 129,
    /* command refused */
    event_error_command_fail = 130,
    /* unknown command */
    event_error_unknow_command = 131,
    /* command could not be carried out */
    event_error_command_busy = 132,
    /* server command queue full; datum: queue fill */
    event_error_command_queue = 133,
    /* reply error on a request without requester; datum: request code */
    event_error_getstatus = 134,
    /* dye-module status received */
    event_Dyx_GetStatus = 161,
    /* dye-module version received */
    event_Dyx_GetVersion = 162,
    /* dye line: transmission started */
    event_Dyx_TX_Flash_on = 176,
    /* dye line: transmission indicator off */
    event_Dyx_TX_Flash_off = 177,
    /* dye line: reception started */
    event_Dyx_RX_Flash_on = 178,
    /* dye line: reception indicator off */
    event_Dyx_RX_Flash_off = 179,
    /* dye line: no answer */
    event_Dyx_RX_Timeout_on = 180,
    /* dye line: answers again */
    event_Dyx_RX_Timeout_off = 181,
    /* dye line went offline */
    event_Dyx_RX_offline = 182,
    /* dye line back online */
    event_Dyx_RX_online = 183,
    /* dye module answered; datum: request code */
    event_Dyx_RX_OK = 184,
    /* dye command failed after repeated reply errors; datum: request code */
    event_Dyx_Rx_Error = 185,
    /* dye-module data received */
    event_Dyx_GetData = 224,
    /* frequency-doubler table part copied (DyxCom_GetSHGArray) */
    event_Dyx_GetSHGArray = 232,
    /* frequency-doubler table received */
    event_Dyx_SHGArrayLoaded = 233,
    /* dye name table received */
    event_Dyx_DyeNameArrayLoaded = 234,
    /* dye property table received */
    event_Dyx_DyePropertiesArrayLoaded = 235,
    /* energy correction table received */
    event_Dyx_EnergyKorrArrayLoaded = 236,
};

/* ---------------------------------------------------------------------------------------
 * Client library
 * ------------------------------------------------------------------------------------- */

/* Result codes of the library's functions (0 = done). */
enum {
    err_dll_no_init = 256,             /* block not mapped, server not ready or not started */
    err_appl_already_registered = 257, /* window handle already registered */
    err_appl_register_full = 258,      /* no free registration slot */
    err_appl_register_wrongId = 259,   /* window handle 0, or not registered */
    err_command_queue_full = 260,      /* command ring or the server's queue too full */
    err_appl_Mutextimeout = 261        /* mutex not obtained in time */
};

/* Operation codes of kxcommand (Tkxmsg.com). */
enum {
    dllcom_setstat = 1,        /* publish status, notify all clients */
    dllcom_getinfo = 2,        /* copy the tinforec into the buffer */
    dllcom_sendmsgall = 3,     /* notify all clients */
    dllcom_sendmsgid = 4,      /* publish status, notify the client own.handle */
    dllcom_sendclosed = 7,     /* final publication, server gone, notify all clients */
    dllcom_getqueue = 9,       /* take and clear the whole command ring */
    dllcom_setDyxStat = 11,    /* publish status, notify the dye-module clients */
    dllcom_sendmsgDyxAll = 12, /* notify the dye-module clients */
    dllcom_getappl = 13        /* copy the registration table (a tappl) into the buffer */
};

#ifdef __cplusplus
}
#endif

#endif /* KESTRAN_CLIENTLIB_LASDEF_LASDEF_H */

/*
 * zelvar_module.h - C interface of the detector module library (libzelvar_module.so).
 *
 * The console reaches the flat-panel detector only through these 18 functions.
 * The module speaks the detector's TCP protocol (see PROTOCOL.md beside this
 * header) and reports everything that happens on a link through one event
 * handler registered with ZELVAR_NetworkCallback.
 *
 * Threads: each connected unit has one receive thread of its own, which delivers
 * that unit's events in order. No function here waits for an event to be
 * delivered, so a handler may carry an event over to another thread and block
 * there. No exception crosses this interface.
 *
 * All records are runs of consecutive little-endian 32-bit words.
 */
#ifndef ZELVAR_MODULE_H
#define ZELVAR_MODULE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ZELVAR_API __attribute__((visibility("default")))
#else
#define ZELVAR_API
#endif

/* Event codes delivered to the handler. Other codes are never sent. */
enum {
    EV_CONNECT = 0,    /* payload: ConnectReport */
    EV_DISCONNECT = 1, /* payload: none (NULL) */
    EV_CONFIG = 3,     /* payload: ConfigReport */
    EV_GATEMODE = 4,   /* payload: GateModeRecord */
    EV_IMAGE = 11      /* payload: ImageReport */
};

/* Size of the buffer handed to ZELVAR_SetImageBuffer; a frame fills its start. */
#define ZELVAR_IMAGE_BUFFER_BYTES 19000000
#define ZELVAR_FRAME_WIDTH 3072
#define ZELVAR_FRAME_HEIGHT 3072
#define ZELVAR_FRAME_BYTES (ZELVAR_FRAME_WIDTH * ZELVAR_FRAME_HEIGHT * 2)

typedef struct ConnectReport {
    int32_t nResult; /* 0 or more: the link is up; negative: it failed */
} ConnectReport;

/* The detector's register read-back. ReadyCommand comes before IRCustom here. */
typedef struct ConfigReport {
    uint32_t GateMode;
    uint32_t GateTimingValue;
    uint32_t GateTiming;
    uint32_t ReadyTiming;
    uint32_t ELTiming;
    uint32_t ChargeTiming;
    uint32_t ReadyCommand;
    uint32_t IRCustom;
    uint32_t Option; /* bits 0..7: options F0..F7 */
} ConfigReport;

/* ImageReport.nStatus values. Counts are in KiB: nTotal is 18432 for the
 * frame's 18,874,368 bytes, the count is nPartA + nPartB (nPartB is 0), and
 * nDone equals nPartA. A frame gives a first report (nPartA 0, nFinal 0),
 * progress, six partial reports (bands 5, 4, 3, 2, 1, 0 in turn, each once its
 * 512 rows are in the buffer), then the complete report or a failed one. */
#define ZELVAR_IMAGE_PROGRESS 0
#define ZELVAR_IMAGE_COMPLETE 1
#define ZELVAR_IMAGE_PARTIAL 2
/* the detector gave the frame up, or the frame had no buffer or its buffer
 * changed during it; the link stays up */
#define ZELVAR_IMAGE_FAILED (-1)
#define ZELVAR_IMAGE_LINK_LOST (-2) /* the link ended during the frame; EV_DISCONNECT follows */

/* ConnectReport.nResult values other than 0 (accepted). */
#define ZELVAR_CONNECT_WRONG_PRODUCT (-1)
#define ZELVAR_CONNECT_WRONG_REVISION (-2)
#define ZELVAR_CONNECT_WRONG_VERSION (-3)
#define ZELVAR_CONNECT_BUSY (-4)      /* another console is connected */
#define ZELVAR_CONNECT_NO_ANSWER (-5) /* no greeting answer within 3 s */
#define ZELVAR_CONNECT_LINK_LOST (-6) /* closed or garbled during the greeting */

/* Progress and completion of one frame transfer (meaning of each field in PROTOCOL.md). */
typedef struct ImageReport {
    int32_t nStatus; /* 1 complete, 2 partial (one more band), 0 progress, -1/-2 failed */
    int32_t nTotal;
    int32_t nPartA;
    int32_t nPartB;
    int32_t nDone;
    int32_t nFinal;
} ImageReport;

/* Decoded register records: every field a signed 32-bit integer. A list field is
 * the index of an item in the console's drop-down list; an edit field is a number. */
typedef struct GateModeRecord {
    int32_t lineOutputMode;  /* 0 "512 Line Output Mode", 1 "540 Line Output Mode" */
    int32_t shiftDirection;  /* 0 left, 1 right */
    int32_t operationMode;   /* 0 auto, 1 semi-auto, 2 manual */
    int32_t simulationMode;  /* 0 normal, 1 simulation */
    int32_t roicControlBuf;  /* 0 off, 1 on */
    int32_t clockSpeed;      /* 0 4 MHz, 1 over 4 MHz */
    int32_t eosSequence;     /* 0 Start->EOSDN->EOSUP, 1 Start->EOSUP->EOSDN */
    int32_t eosdnTiming;     /* 0 at the FSR clock after ch#262, 1 at ch#262 */
    int32_t ampInput;        /* 0 normal operation, 1 AMP input off */
    int32_t filterFrequency; /* 0 30 kHz, 1 15 kHz */
    int32_t feedbackCap;     /* 0..7: 1.0 pF .. 2.4 pF */
} GateModeRecord;

typedef struct GateTimingValueRecord {
    int32_t cpvCap; /* CPVCAP, us */
    int32_t cpvRdy; /* CPVRDY, us */
} GateTimingValueRecord;

typedef struct GateTimingRecord {
    int32_t exposePeriod; /* EXPPER, ms */
    int32_t sh1;          /* SH1, us */
    int32_t cpvToCpv;     /* CPVtoCPV, us */
} GateTimingRecord;

typedef struct ReadyTimingRecord {
    int32_t transmitStartVLine;
    int32_t elToRdy; /* ELtoRDY, ms */
} ReadyTimingRecord;

typedef struct ELTimingRecord {
    int32_t elControl;    /* 0 "EL Control Out On", 1 "EL Control Out Off" */
    int32_t elPulseWidth; /* ms */
    int32_t elPeriod;     /* ms */
} ELTimingRecord;

typedef struct ChargeTimingRecord {
    int32_t gateScanInterval; /* GSCANI, ms */
    int32_t gateLoop;         /* GLOOP */
    int32_t sh0;              /* SH0, us */
} ChargeTimingRecord;

typedef struct IRCustomRecord {
    int32_t detectorReady;     /* 0 "Enable", 1 "Disable" */
    int32_t detectorReadyTime; /* ms */
} IRCustomRecord;

typedef struct ReadyCommandRecord {
    int32_t ledLower;
    int32_t ledUpper;
    int32_t imageMode; /* 0 "Normal", 1 "Pattern" */
    int32_t act;
    int32_t hsm;
    int32_t readyToStart; /* 1 starts an exposure */
} ReadyCommandRecord;

/* The console's event handler: unit id, event code, payload (valid only during
 * the call), three unused words. Called on the unit's receive thread. */
typedef int32_t (*ZELVAR_EventHandler)(int32_t unitId, uint32_t eventCode, const void* payload,
                                       uint32_t reserved1, uint32_t reserved2, uint32_t reserved3);

/* Prepares the module; safe to call more than once. Returns 0. */
ZELVAR_API int32_t ZELVAR_Init_Network(void);

/* Registers the event handler. Passing NULL shuts the module down: every unit is
 * closed and every module thread joined before it returns. The caller must make
 * sure that a handler call in progress can return without the calling thread's
 * help (the console stops taking events first). Returns 0. */
ZELVAR_API int32_t ZELVAR_NetworkCallback(ZELVAR_EventHandler handler);

/* Opens a TCP link to the detector at address:port with a bounded timeout of
 * at most 3 s. productTag and revision ("zelvar", "8529") are checked by the
 * detector in the greeting; reserved is 0. Returns a unit id of 0 or more, or
 * -1 when the address is not an IPv4 address, no unit is free, or nothing
 * answers. The greeting then runs on the unit's thread and ends in EV_CONNECT. */
ZELVAR_API int32_t ZELVAR_Connect(const char* address, int32_t port, const char* productTag,
                                  const char* revision, int32_t reserved);

/* Closes the unit's link. Returns at once, even while a request is blocked on
 * a detector that does not read (that request then fails). Once it returns the
 * module never writes into the unit's image buffer again; EV_DISCONNECT
 * follows on the unit's thread. Safe from inside the handler and from any
 * thread. Returns 0, or -1 for an unknown unit. */
ZELVAR_API int32_t ZELVAR_Disconnect(int32_t unitId);

/* Asks the detector to reset its read-out electronics. */
ZELVAR_API int32_t ZELVAR_ResetVision(int32_t unitId);

/* Asks for the register read-back; the words arrive as EV_CONFIG. */
ZELVAR_API int32_t ZELVAR_RequestConfig(int32_t unitId);

/* Gives the buffer (ZELVAR_IMAGE_BUFFER_BYTES long) that received frames are
 * written into. The caller keeps ownership; it must stay valid until the unit
 * is disconnected or the buffer is replaced: once this returns, the module
 * never writes into the buffer it replaced. A frame goes into the buffer it
 * began with; a change during a frame fails that frame (nStatus -1), and the
 * new buffer takes the next one. */
ZELVAR_API int32_t ZELVAR_SetImageBuffer(int32_t unitId, uint8_t* buffer);

/* Stores the seven register words and the option mask in the detector. */
ZELVAR_API int32_t ZELVAR_SetConfig(int32_t unitId, uint32_t gateMode, uint32_t gateTimingValue,
                                    uint32_t gateTiming, uint32_t readyTiming, uint32_t elTiming,
                                    uint32_t chargeTiming, uint32_t irCustom, uint32_t option);

/* Sends the ready command; readyToStart 1 starts an exposure whose frame follows. */
ZELVAR_API int32_t ZELVAR_SetReadyCommand(int32_t unitId, int32_t ledLower, int32_t ledUpper,
                                          int32_t imageMode, int32_t act, int32_t hsm,
                                          int32_t readyToStart);

/* Gives the detector a new IP configuration (dotted-decimal texts). */
ZELVAR_API int32_t ZELVAR_SetNetwork(int32_t unitId, const char* address, const char* subnetMask,
                                     const char* gateway, const char* dnsServer, int32_t port);

/* Register codecs. With a word other than 0xFFFFFFFF (-1) every field of the
 * record is filled from the word and the word is returned; with -1 the record
 * is left alone and the word encoded from it is returned. Bit layouts are in
 * PROTOCOL.md. */
ZELVAR_API uint32_t ZELVAR_ChangeToGateMode(GateModeRecord* record, uint32_t word);
ZELVAR_API uint32_t ZELVAR_ChangeToGateTimingValue(GateTimingValueRecord* record, uint32_t word);
ZELVAR_API uint32_t ZELVAR_ChangeToGateTiming(GateTimingRecord* record, uint32_t word);
ZELVAR_API uint32_t ZELVAR_ChangeToReadyTiming(ReadyTimingRecord* record, uint32_t word);
ZELVAR_API uint32_t ZELVAR_ChangeToELTiming(ELTimingRecord* record, uint32_t word);
ZELVAR_API uint32_t ZELVAR_ChangeToChargeTiming(ChargeTimingRecord* record, uint32_t word);
ZELVAR_API uint32_t ZELVAR_ChangeToIRCustom(IRCustomRecord* record, uint32_t word);
ZELVAR_API uint32_t ZELVAR_ChangeToReadyCommand(ReadyCommandRecord* record, uint32_t word);

#ifdef __cplusplus
}
#endif

#endif /* ZELVAR_MODULE_H */

// The states and events of a line. LUE_ events come from the user, LNE_ events from the network
// and from timers.
#pragma once

namespace sipua {

enum line_state {
    LS_IDLE = 0,           // registered, handset down
    LS_IDLE_IN_HELD = 1,   // mode 4: idle, and the next call is answered at once
    LS_IDLE_ERROR = 2,     // not registered, handset down
    LS_DIAL = 3,           // dial tone
    LS_DIAL_ERROR = 4,     // not registered, handset up
    LS_DIALING = 5,        // INVITE sent
    LS_REMOTE_BUSY = 6,    // the attempt has failed
    LS_REMOTE_RINGING = 7, // ring-back
    LS_REMOTE_IN_PROG = 8, // early media
    LS_CONNECTED = 9,
    LS_CALL_END = 10, // the peer has hung up
    LS_RINGING = 11,
    LS_HOLDING = 12,                // we hold the call
    LS_HELD = 13,                   // the peer holds it
    LS_CT_DIAL = 14,                // collecting a transfer target
    LS_CT_WAITING = 15,             // hanging up now transfers blindly
    LS_CONF_WAITING = 16,           // mode 2: a conference REFER is under way
    LS_CT_FAILED = 17,              // a failed transfer rings back
    LS_LOCAL_CONF = 18,             // three parties, mixed by the media process
    LS_LOGOUT = 19,                 // unregistered by the user
    LS_MODE4_REFER = 20,            // mode 4: collecting a target for REFER
    LS_RETRIEVING = 21,             // a call that the peer has resumed asks to be picked up
    LS_START_IN_PROGRESS = 22,      // mode 2: before the first registration result
    LS_REGISTRY_FAIL = 23,          // mode 2: registration has failed
    LS_HELD_ON_DIALING = 24,        // answered with a hold
    LS_HELD_ON_REMOTE_RINGING = 25, // the same after ringing
    LS_HW_FAIL = 26,                // the port is broken
};

enum line_event {
    LUE_HOOK_ON = 0,  // handset lifted
    LUE_HOOK_OFF = 1, // handset replaced
    LUE_HOOK_FLASH = 2,
    LUE_HOLD = 3,
    LUE_TRANSFER = 4,
    LUE_TRANSFER_EX = 5,
    LUE_BLIND_TRANSFER = 6,
    LUE_INPUT = 7, // a dial string, or one key during a call
    LUE_CONF = 8,
    LUE_LOGIN = 10,
    LUE_LOGOUT = 11,
    LUE_T38 = 12,
    LUE_DISPATCH_KEEP_HOLD = 13,
    LUE_DISPATCH_KEEP_REJECT = 14,
    LUE_DISPATCH_KEEP_WAIT = 15,
    LUE_DISPATCH_DROP_ANSWER = 16,
    LUE_DISPATCH_HOLD_ANSWER = 17,
    LUE_RETRIEVE = 18,
    LUE_DND = 19,
    LUE_HW_FAIL = 20,
    LUE_HW_OK = 21,
    LNE_TIMEOUT = 22,    // our INVITE has ended without an answer
    LNE_REFRESH = 23,    // the line's calls have changed
    LNE_CONNECT = 24,    // registered
    LNE_DISCONNECT = 25, // no longer registered
    LNE_CALL_IN = 26,
    LNE_CALL_END = 27,
    LNE_REMOTE_BUSY = 28,
    LNE_REMOTE_RINGING = 31,
    LNE_REMOTE_IN_PROG = 32,
    LNE_REMOTE_ANSWER = 33,
    LNE_HELD = 36,
    LNE_HELD_TIMER = 37,
    LNE_RETRIEVE = 38,      // the peer has resumed
    LNE_RETRIEVE_FAIL = 39, // the peer's re-INVITE could not be used
    LNE_REINVITE_FAIL = 40, // our re-INVITE was rejected
    LNE_CT_WT_TIMEOUT = 41,
    LNE_LOCAL_RING = 42, // a transfer has failed
    LNE_LOCAL_TIMEOUT = 43,
    LNE_SUCCESS = 44, // of a REFER outside a transfer session
    LNE_FAIL = 45,
    LNE_AUTH = 46, // registration needs credentials
    LNE_REAUTH = 47,
    LNE_ERRID = 48,
    LNE_INVITE_FAIL = 49, // 488 to our re-INVITE
    LNE_CALLER_DROP_TIMEOUT = 50,
    LNE_REGISTRY_FAIL = 51,
    LNE_NOANSWER_FORWARD = 52,
};

} // namespace sipua

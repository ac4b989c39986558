// Media control: the wave-audio device (the standard input, or the input
// chosen among those MCI_INPUTS lists) and its amplifier-mixer, driven by
// commands with parameter records.
//
// Every command has ended when mciSendCommand returns, whether or not
// MCI_WAIT is given; there are no notifications. Commands may come from any
// thread; they are carried out one at a time. None waits for ever: a sound
// server that does not answer makes the command fail after a bound (open
// 3 s, a recording or playback its own duration plus 1.5 s, close 0.5 s), and
// a stop request (PlatformRequestStop) ends a recording or playback at once,
// with an error. A failed recording leaves the playlist's blocks as they
// were. The device keeps its configuration also while it has no stream (the
// open failed, or the server went away); recordings and playbacks then open
// the stream again, at most once a second.
//
// Addresses in the records. The records keep their 32-bit layout, so a field
// that carries an address (the playlist at open, a data block in a playlist
// instruction) holds a 32-bit address handle instead of a pointer: register a
// block once with MciRegisterAddress and store the handle. The layer turns the
// handle back into the block, and refuses a playlist instruction that reaches
// past the block's registered size.
#pragma once
#include <cstddef>

#include "platform/types.h"

// ---------------------------------------------------------------- messages
constexpr USHORT MCI_OPEN = 1;
constexpr USHORT MCI_CLOSE = 2;
constexpr USHORT MCI_PLAY = 4;
constexpr USHORT MCI_SET = 12;
constexpr USHORT MCI_RECORD = 14;
constexpr USHORT MCI_CONNECTOR = 28;
constexpr USHORT MCI_CONNECTION = 33;
// SPEKO's own: the inputs the wave-audio device can record from, and the
// choice of one (MCI_INPUTS_PARMS below).
constexpr USHORT MCI_INPUTS = 60;

// ---------------------------------------------------------------- flags
constexpr ULONG MCI_NOTIFY = 0x00000001u;  // not supported: every command waits
constexpr ULONG MCI_WAIT = 0x00000002u;
constexpr ULONG MCI_FROM = 0x00000004u;

// MCI_OPEN
constexpr ULONG MCI_OPEN_PLAYLIST = 0x00000800u;   // element name: address handle of a memory playlist
constexpr ULONG MCI_OPEN_TYPE_ID = 0x00001000u;    // device type: type in the low 16 bits, ordinal in the high
constexpr ULONG MCI_OPEN_SHAREABLE = 0x00002000u;  // accepted; one open wave-audio device at a time all the same

// MCI_SET on the wave-audio device
constexpr ULONG MCI_WAVE_SET_SAMPLESPERSEC = 0x01000000u;
constexpr ULONG MCI_WAVE_SET_CHANNELS = 0x10000000u;
constexpr ULONG MCI_WAVE_SET_BITSPERSAMPLE = 0x80000000u;
// SPEKO's own: what the mono frames take of a stereo source, in
// usSourceChannel (below).
constexpr ULONG MCI_WAVE_SET_SOURCE_CHANNEL = 0x00100000u;
constexpr USHORT MCI_SOURCE_CHANNEL_MEAN = 0;   // the server's or plugin's mix of all channels, as ever
constexpr USHORT MCI_SOURCE_CHANNEL_LEFT = 1;
constexpr USHORT MCI_SOURCE_CHANNEL_RIGHT = 2;

// MCI_SET on the amplifier-mixer. An item command names the item in word 6
// (ulItem) and carries its value in word 4 (ulValue); the level item applies
// to the input connector in word 7 (ulConnector). MCI_SET_ON / MCI_SET_OFF
// switch an on/off item instead of giving a value. The gain command sets the
// input gain from word 4 and needs MCI_AMP_SET_INPUT.
constexpr ULONG MCI_SET_ITEM = 0x00000100u;
constexpr ULONG MCI_SET_OFF = 0x00000200u;
constexpr ULONG MCI_SET_ON = 0x00000400u;
constexpr ULONG MCI_AMP_SET_INPUT = 0x00001000u;
constexpr ULONG MCI_AMP_SET_GAIN = 0x01000000u;

// Amplifier-mixer items (word 6)
constexpr ULONG MCI_AMP_ITEM_AUDIO = 2;  // on/off: off makes every recording silent; on at open
constexpr ULONG MCI_AMP_ITEM_LEVEL = 8;  // level 0..100 of the input connector in word 7 (above 100 counts as 100)

// Channels a level applies to (word 3). The mixer is mono, so every value
// reaches its one channel; the configuration names all channels.
constexpr ULONG MCI_AMP_CHANNELS_ALL = 0x00080000u;

// MCI_CONNECTOR, MCI_CONNECTION
constexpr ULONG MCI_ENABLE_CONNECTOR = 0x00000100u;
constexpr ULONG MCI_CONNECTOR_TYPE = 0x00000800u;
constexpr ULONG MCI_QUERY_CONNECTION = 0x00008000u;

// MCI_INPUTS. Listing and reading entries go to device 0 and need no open
// device; they never wait for a recording. MCI_INPUTS_LIST takes a fresh
// listing of the inputs (ulCount: how many); MCI_INPUTS_ITEM reads entry
// ulIndex of the last listing. MCI_INPUTS_SELECT goes to the open wave-audio
// device: from the next recording on it records from the input named
// szName (empty: the standard input, the desktop's default source). An input
// that is not there gives MCIERR_NO_SUCH_INPUT, and the standard input
// records instead until another input is selected; selecting the same name
// again looks for it anew.
constexpr ULONG MCI_INPUTS_LIST = 0x00000100u;
constexpr ULONG MCI_INPUTS_ITEM = 0x00000200u;
constexpr ULONG MCI_INPUTS_SELECT = 0x00000400u;

// Kinds of input (ulKind), in the order a listing gives them.
constexpr ULONG MCI_INPUT_SOURCE = 1;    // a source of the desktop's sound server
constexpr ULONG MCI_INPUT_MONITOR = 2;   // the monitor of one of its outputs: what plays there
constexpr ULONG MCI_INPUT_HARDWARE = 3;  // a sound card's capture device, through ALSA

// MCI_RECORD
constexpr ULONG MCI_RECORD_OVERWRITE = 0x00000200u;

// ---------------------------------------------------------------- values
constexpr USHORT MCI_DEVTYPE_WAVEFORM_AUDIO = 7;

constexpr ULONG MCI_WAVE_STREAM_CONNECTOR = 3;
constexpr ULONG MCI_MICROPHONE_CONNECTOR = 8;
constexpr ULONG MCI_LINE_IN_CONNECTOR = 9;

// Memory playlist: instructions of four ULONG words, the operation first.
// A data instruction is {DATA_OPERATION, address handle, length in bytes, 0};
// the list ends at an exit instruction or at the end of its registered block.
constexpr ULONG DATA_OPERATION = 0;
constexpr ULONG EXIT_OPERATION = 5;

// ---------------------------------------------------------------- records
// Every record starts with the notification window, which is always 0.

struct MCI_GENERIC_PARMS {
  ULONG hwndCallback;
};

struct MCI_OPEN_PARMS {
  ULONG hwndCallback;
  USHORT usDeviceID;     // out: the new device's id, also when the open fails
  USHORT usReserved0;
  ULONG ulDeviceType;    // with MCI_OPEN_TYPE_ID: type | ordinal << 16
  ULONG ulElementName;   // with MCI_OPEN_PLAYLIST: address handle of the playlist
  ULONG ulAlias;         // not supported, 0
};

struct MCI_WAVE_SET_PARMS {
  ULONG hwndCallback;
  ULONG aulGeneral[9];   // general set fields, not used by the wave-audio device
  USHORT usFormatTag;
  USHORT usReserved1;
  USHORT usChannels;
  USHORT usSourceChannel;  // with MCI_WAVE_SET_SOURCE_CHANNEL: MCI_SOURCE_CHANNEL_*
  ULONG ulSamplesPerSec;
  ULONG ulAvgBytesPerSec;
  USHORT usBlockAlign;
  USHORT usReserved3;
  USHORT usBitsPerSample;
  USHORT usReserved4;
};

struct MCI_CONNECTOR_PARMS {
  ULONG hwndCallback;
  ULONG ulReturn;
  ULONG ulConnectorType;
  ULONG ulConnectorIndex;
};

struct MCI_CONNECTION_PARMS {
  ULONG hwndCallback;
  ULONG ulConnectorType;
  ULONG ulConnectorIndex;
  ULONG ulReserved0;
  USHORT usToDeviceID;   // out: the device connected to the connector
  USHORT usReserved1;
  ULONG ulReserved2;
  ULONG ulReserved3;
};

struct MCI_AMP_SET_PARMS {
  ULONG hwndCallback;    // word 0
  ULONG ulReserved1;     // word 1, not used
  ULONG ulReserved2;     // word 2, not used
  ULONG ulChannels;      // word 3: MCI_AMP_CHANNELS_ALL or 0
  ULONG ulValue;         // word 4: level or gain
  ULONG ulReserved5;     // word 5, not used
  ULONG ulItem;          // word 6: MCI_AMP_ITEM_*
  ULONG ulConnector;     // word 7: input connector of a level item
};

struct MCI_RECORD_PARMS {
  ULONG hwndCallback;
  ULONG ulFrom;          // byte position in the playlist's data; only 0
  ULONG ulTo;
};

struct MCI_PLAY_PARMS {
  ULONG hwndCallback;
  ULONG ulFrom;          // byte position in the playlist's data; only 0
  ULONG ulTo;
};

// Texts are zero-terminated UTF-8. Names longer than the field are not
// listed (a name is only any use whole); a description is cut at a
// character boundary.
constexpr size_t MCI_INPUT_TEXT = 256;
struct MCI_INPUTS_PARMS {
  ULONG hwndCallback;
  ULONG ulIndex;                       // in: the entry MCI_INPUTS_ITEM reads
  ULONG ulCount;                       // out, MCI_INPUTS_LIST: entries listed
  ULONG ulKind;                        // out, MCI_INPUTS_ITEM: MCI_INPUT_*
  char szName[MCI_INPUT_TEXT];         // ITEM out, SELECT in: the stable name
  char szDescription[MCI_INPUT_TEXT];  // out: what the server or card calls it
  char szOutput[MCI_INPUT_TEXT];       // out, a monitor: the description of the output it hears
};

static_assert(sizeof(MCI_GENERIC_PARMS) == 4);
static_assert(offsetof(MCI_INPUTS_PARMS, szName) == 16);
static_assert(sizeof(MCI_INPUTS_PARMS) == 16 + 3 * MCI_INPUT_TEXT);
static_assert(sizeof(MCI_OPEN_PARMS) == 20);
static_assert(offsetof(MCI_OPEN_PARMS, usDeviceID) == 4);
static_assert(offsetof(MCI_OPEN_PARMS, ulDeviceType) == 8);
static_assert(offsetof(MCI_OPEN_PARMS, ulElementName) == 12);
static_assert(offsetof(MCI_OPEN_PARMS, ulAlias) == 16);
static_assert(sizeof(MCI_WAVE_SET_PARMS) == 64);
static_assert(offsetof(MCI_WAVE_SET_PARMS, usFormatTag) == 40);
static_assert(offsetof(MCI_WAVE_SET_PARMS, usChannels) == 44);
static_assert(offsetof(MCI_WAVE_SET_PARMS, ulSamplesPerSec) == 48);
static_assert(offsetof(MCI_WAVE_SET_PARMS, ulAvgBytesPerSec) == 52);
static_assert(offsetof(MCI_WAVE_SET_PARMS, usBlockAlign) == 56);
static_assert(offsetof(MCI_WAVE_SET_PARMS, usBitsPerSample) == 60);
static_assert(sizeof(MCI_CONNECTOR_PARMS) == 16);
static_assert(offsetof(MCI_CONNECTOR_PARMS, ulConnectorType) == 8);
static_assert(sizeof(MCI_CONNECTION_PARMS) == 28);
static_assert(offsetof(MCI_CONNECTION_PARMS, ulConnectorType) == 4);
static_assert(offsetof(MCI_CONNECTION_PARMS, usToDeviceID) == 16);
static_assert(sizeof(MCI_AMP_SET_PARMS) == 32);
static_assert(offsetof(MCI_AMP_SET_PARMS, ulChannels) == 12);
static_assert(offsetof(MCI_AMP_SET_PARMS, ulValue) == 16);
static_assert(offsetof(MCI_AMP_SET_PARMS, ulItem) == 24);
static_assert(offsetof(MCI_AMP_SET_PARMS, ulConnector) == 28);
static_assert(sizeof(MCI_RECORD_PARMS) == 12);
static_assert(offsetof(MCI_RECORD_PARMS, ulFrom) == 4);
static_assert(sizeof(MCI_PLAY_PARMS) == 12);
static_assert(offsetof(MCI_PLAY_PARMS, ulFrom) == 4);

// ---------------------------------------------------------------- errors
// The layer's own codes. mciGetErrorString tells what failed and why,
// with ALSA's own reason where ALSA was involved.
constexpr ULONG MCIERR_SUCCESS = 0;
constexpr ULONG MCIERR_BASE = 5000;
constexpr ULONG MCIERR_INVALID_DEVICE_ID = MCIERR_BASE + 1;     // no open device has the id
constexpr ULONG MCIERR_UNRECOGNIZED_COMMAND = MCIERR_BASE + 2;  // the device does not know the message
constexpr ULONG MCIERR_MISSING_PARAMETER = MCIERR_BASE + 3;     // no parameter record
constexpr ULONG MCIERR_UNSUPPORTED_FLAG = MCIERR_BASE + 4;      // a flag the command does not support
constexpr ULONG MCIERR_OUTOFRANGE = MCIERR_BASE + 5;            // a value outside what the command takes
constexpr ULONG MCIERR_DEVICE_TYPE = MCIERR_BASE + 6;           // open: no such device type or ordinal
constexpr ULONG MCIERR_DEVICE_LOCKED = MCIERR_BASE + 7;         // open: the device is already open
constexpr ULONG MCIERR_OPEN_FAILED = MCIERR_BASE + 8;           // open: ALSA refused the device
constexpr ULONG MCIERR_DEVICE_NOT_READY = MCIERR_BASE + 9;      // record, play: no stream since a failure; tried again once a second
constexpr ULONG MCIERR_INVALID_PLAYLIST = MCIERR_BASE + 10;     // bad playlist address or instruction
constexpr ULONG MCIERR_WAVE_FORMAT = MCIERR_BASE + 11;          // the wave format could not be set
constexpr ULONG MCIERR_INVALID_CONNECTOR = MCIERR_BASE + 12;    // no such connector on the device
constexpr ULONG MCIERR_RECORD_FAILED = MCIERR_BASE + 13;        // reading from the sound device failed
constexpr ULONG MCIERR_PLAY_FAILED = MCIERR_BASE + 14;          // writing to the sound device failed
constexpr ULONG MCIERR_CLOSE_FAILED = MCIERR_BASE + 15;         // ALSA reported an error at close
constexpr ULONG MCIERR_INVALID_ITEM = MCIERR_BASE + 16;         // no such amplifier-mixer item
constexpr ULONG MCIERR_INVALID_BUFFER = MCIERR_BASE + 17;       // mciGetErrorString: no buffer
constexpr ULONG MCIERR_UNKNOWN_CODE = MCIERR_BASE + 18;         // mciGetErrorString: not a code of this layer
constexpr ULONG MCIERR_NO_SUCH_INPUT = MCIERR_BASE + 19;        // select: the input is not there; the standard one records

// ---------------------------------------------------------------- functions
ULONG mciSendCommand(USHORT deviceId, USHORT message, ULONG flags, PVOID params, USHORT user);

// Writes the text for `code` as a zero-terminated UTF-8 string of at most
// `length` bytes, terminator included, cut at a character boundary; length 0
// writes nothing. 0 when the code is the layer's; MCIERR_UNKNOWN_CODE (with a
// text naming the number) when it is not.
ULONG mciGetErrorString(ULONG code, char* buffer, USHORT length);

// The 32-bit handle under which the records refer to a block of `size`
// bytes. Registering the same address again returns the same handle (with
// the new size); nullptr gives 0, which never names a block.
ULONG MciRegisterAddress(void* address, size_t size);

// SPEKO's own: whether a sample of the device's last successful recording
// stood at full scale (32767 or -32768) as the sound device delivered it,
// before the amplifier-mixer scaled it, so that a gain below 1 hides no
// clipping. FALSE before the first recording, for an id that is not the open
// wave-audio device, and while the mixer lets nothing of the input through
// (audio off, level 0). A failed recording leaves it as it was, with the
// blocks.
BOOL MciRecordingClipped(USHORT deviceId);

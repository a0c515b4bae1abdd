/* Events passed to and from process() and params.flush(). */
#ifndef ZEL_CLAP_ABI_EVENTS_H
#define ZEL_CLAP_ABI_EVENTS_H

#include "clap-abi/base.h"

/* Lays out the event records and the two list interfaces that carry them. Each record begins with
   the common header, so a reader gets a header pointer from the list, checks space and type, and
   only then casts to the matching struct. Input is read by index, output is pushed one event at a
   time. Field order, widths and numeric values are part of the binary interface and must not
   change. */
CLAP_ABI_BEGIN

typedef struct clap_event_header {
  uint32_t size;     /* size of the whole event, header included */
  uint32_t time;     /* sample offset within the block */
  /* Check this before type, because a type number has meaning only within its space. */
  uint16_t space_id; /* CLAP_CORE_EVENT_SPACE_ID for the types below */
  uint16_t type;
  uint32_t flags;
} clap_event_header_t;

enum { CLAP_CORE_EVENT_SPACE_ID = 0 };

/* Single bits, combined with bitwise or in the header's flags. */
enum clap_event_flags {
  CLAP_EVENT_IS_LIVE = 1 << 0,
  CLAP_EVENT_DONT_RECORD = 1 << 1,
};

/* The four note types from NOTE_ON to NOTE_END share clap_event_note; expressions have their own
   struct. */
enum {
  CLAP_EVENT_NOTE_ON = 0,
  CLAP_EVENT_NOTE_OFF = 1,
  CLAP_EVENT_NOTE_CHOKE = 2,
  CLAP_EVENT_NOTE_END = 3,
  CLAP_EVENT_NOTE_EXPRESSION = 4,
  CLAP_EVENT_PARAM_VALUE = 5,
  CLAP_EVENT_PARAM_MOD = 6,
  CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
  CLAP_EVENT_PARAM_GESTURE_END = 8,
  CLAP_EVENT_TRANSPORT = 9,
  CLAP_EVENT_MIDI = 10,
  CLAP_EVENT_MIDI_SYSEX = 11,
  CLAP_EVENT_MIDI2 = 12,
};

typedef struct clap_event_note {
  clap_event_header_t header;
  int32_t note_id; /* -1 when unspecified */
  int16_t port_index;
  int16_t channel;
  /* Port, channel and key are signed so that -1 can act as a wildcard, like the unspecified
     note_id. */
  int16_t key;
  double velocity;
} clap_event_note_t;

typedef int32_t clap_note_expression;

typedef struct clap_event_note_expression {
  clap_event_header_t header;
  clap_note_expression expression_id;
  int32_t note_id;
  int16_t port_index;
  int16_t channel;
  int16_t key;
  double value;
} clap_event_note_expression_t;

typedef struct clap_event_param_value {
  clap_event_header_t header;
  clap_id param_id;
  void* cookie; /* the cookie of the parameter's info, or NULL */
  int32_t note_id;
  int16_t port_index;
  int16_t channel;
  int16_t key;
  double value; /* plain value in the parameter's range */
} clap_event_param_value_t;

typedef struct clap_event_param_mod {
  clap_event_header_t header;
  clap_id param_id;
  void* cookie;
  int32_t note_id;
  int16_t port_index;
  int16_t channel;
  int16_t key;
  /* An offset applied on top of the parameter's value; it does not replace that value. */
  double amount;
} clap_event_param_mod_t;

typedef struct clap_event_param_gesture {
  clap_event_header_t header;
  clap_id param_id;
} clap_event_param_gesture_t;

typedef uint32_t clap_transport_flags;
/* The HAS_ bits tell which groups of fields in the transport event are filled in; test them before
   reading tempo, positions or time signature. */
enum {
  CLAP_TRANSPORT_HAS_TEMPO = 1 << 0,
  CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1,
  CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2,
  CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3,
  CLAP_TRANSPORT_IS_PLAYING = 1 << 4,
  CLAP_TRANSPORT_IS_RECORDING = 1 << 5,
  CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6,
  CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7,
};

typedef struct clap_event_transport {
  clap_event_header_t header;
  clap_transport_flags flags;
  /* Fixed point, scaled by 2^31: 1.5 beats is stored as 3221225472. */
  clap_beattime song_pos_beats;
  clap_sectime song_pos_seconds;
  double tempo;     /* beats per minute */
  double tempo_inc; /* tempo change per sample */
  clap_beattime loop_start_beats;
  clap_beattime loop_end_beats;
  clap_sectime loop_start_seconds;
  clap_sectime loop_end_seconds;
  clap_beattime bar_start;
  int32_t bar_number;
  uint16_t tsig_num;
  uint16_t tsig_denom;
} clap_event_transport_t;

typedef struct clap_event_midi {
  clap_event_header_t header;
  uint16_t port_index;
  uint8_t data[3];
} clap_event_midi_t;

typedef struct clap_event_midi_sysex {
  clap_event_header_t header;
  uint16_t port_index;
  /* The bytes lie outside the event, so copying the struct copies only this pointer. Whoever keeps
     the message beyond the call must copy the buffer too. */
  const uint8_t* buffer;
  uint32_t size;
} clap_event_midi_sysex_t;

typedef struct clap_event_midi2 {
  clap_event_header_t header;
  uint16_t port_index;
  uint32_t data[4];
} clap_event_midi2_t;

/* Events sorted by time; valid for the duration of the call only. */
typedef struct clap_input_events {
  void* ctx;
  /* The callbacks receive the list itself, through which an implementation reaches its own data in
     ctx. */
  uint32_t (*size)(const struct clap_input_events* list);
  const clap_event_header_t* (*get)(const struct clap_input_events* list, uint32_t index);
} clap_input_events_t;

typedef struct clap_output_events {
  void* ctx;
  /* False when the event could not be queued. */
  bool (*try_push)(const struct clap_output_events* list, const clap_event_header_t* event);
} clap_output_events_t;

CLAP_ABI_END

#endif

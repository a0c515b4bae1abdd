/* "clap.params": the plug-in's parameters, their values and texts. */
#ifndef ZEL_CLAP_ABI_EXT_PARAMS_H
#define ZEL_CLAP_ABI_EXT_PARAMS_H

#include "clap-abi/plugin.h"

/* Under C++ this opens an extern "C" block, so the function pointers below have C linkage on both
   sides of the library boundary; CLAP_ABI_END must close it. */
CLAP_ABI_BEGIN

#define CLAP_EXT_PARAMS "clap.params"

typedef uint32_t clap_param_info_flags;
/* Single bits, combined with OR: a stepped, automatable parameter has 1 | 32 = 33. Host and
   plug-in are built separately, so renumbering a bit breaks existing binaries. */
enum {
  CLAP_PARAM_IS_STEPPED = 1 << 0,
  CLAP_PARAM_IS_PERIODIC = 1 << 1,
  CLAP_PARAM_IS_HIDDEN = 1 << 2,
  CLAP_PARAM_IS_READONLY = 1 << 3,
  CLAP_PARAM_IS_BYPASS = 1 << 4,
  CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
  CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
  CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
  CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
  CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,
  CLAP_PARAM_IS_MODULATABLE = 1 << 10,
  CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11,
  CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12,
  CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13,
  CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14,
  CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
  CLAP_PARAM_IS_ENUM = 1 << 16,
};

/* Field order and array sizes are part of the binary layout. The texts are stored inline, so name
   holds at most 255 bytes plus the NUL. */
typedef struct clap_param_info {
  clap_id id; /* stable across versions: automation is stored by it */
  clap_param_info_flags flags;
  void* cookie; /* handed back in parameter events */
  char name[CLAP_NAME_SIZE];
  char module[CLAP_PATH_SIZE]; /* group path, '/'-separated */
  double min_value;
  double max_value;
  double default_value;
} clap_param_info_t;

typedef struct clap_plugin_params {
  /* Main thread. */
  uint32_t (*count)(const clap_plugin_t* plugin);
  /* Takes a position below count(), whereas the calls after it take the id reported here. */
  bool (*get_info)(const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
  bool (*get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
  /* The capacity is needed because the pointer carries no size; the text and its NUL must fit in
     it. */
  bool (*value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value,
                        char* out_buffer, uint32_t out_buffer_capacity);
  bool (*text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                        double* out_value);
  /* Main thread when inactive, audio thread when active and not processing. */
  void (*flush)(const clap_plugin_t* plugin, const clap_input_events_t* in,
                const clap_output_events_t* out);
} clap_plugin_params_t;

typedef uint32_t clap_param_rescan_flags;
/* CLAP_PARAM_RESCAN_ALL is a bit of its own, 8, not the union of the other three, which is 7. */
enum {
  CLAP_PARAM_RESCAN_VALUES = 1 << 0,
  CLAP_PARAM_RESCAN_TEXT = 1 << 1,
  CLAP_PARAM_RESCAN_INFO = 1 << 2,
  CLAP_PARAM_RESCAN_ALL = 1 << 3,
};

typedef uint32_t clap_param_clear_flags;
/* Here too ALL is a separate bit: 1, while both specific clears together give 6. */
enum {
  CLAP_PARAM_CLEAR_ALL = 1 << 0,
  CLAP_PARAM_CLEAR_AUTOMATIONS = 1 << 1,
  CLAP_PARAM_CLEAR_MODULATIONS = 1 << 2,
};

typedef struct clap_host_params {
  /* Main thread. */
  void (*rescan)(const clap_host_t* host, clap_param_rescan_flags flags);
  void (*clear)(const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);
  /* Any thread: ask for a flush or a process call. */
  void (*request_flush)(const clap_host_t* host);
} clap_host_params_t;

CLAP_ABI_END

#endif

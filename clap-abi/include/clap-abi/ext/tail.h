/* "clap.tail": how long the plug-in keeps sounding after silent input. */
#ifndef ZEL_CLAP_ABI_EXT_TAIL_H
#define ZEL_CLAP_ABI_EXT_TAIL_H

#include "clap-abi/plugin.h"

CLAP_ABI_BEGIN

#define CLAP_EXT_TAIL "clap.tail"

typedef struct clap_plugin_tail {
  /* Main and audio thread: samples; INT32_MAX or more means endless. */
  uint32_t (*get)(const clap_plugin_t* plugin);
} clap_plugin_tail_t;

typedef struct clap_host_tail {
  /* Audio thread. */
  void (*changed)(const clap_host_t* host);
} clap_host_tail_t;

CLAP_ABI_END

#endif

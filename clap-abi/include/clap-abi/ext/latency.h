/* "clap.latency": the plug-in's latency in samples. */
#ifndef ZEL_CLAP_ABI_EXT_LATENCY_H
#define ZEL_CLAP_ABI_EXT_LATENCY_H

#include "clap-abi/plugin.h"

CLAP_ABI_BEGIN

#define CLAP_EXT_LATENCY "clap.latency"

typedef struct clap_plugin_latency {
  /* Main thread, activated. */
  uint32_t (*get)(const clap_plugin_t* plugin);
} clap_plugin_latency_t;

typedef struct clap_host_latency {
  /* Main thread, only during activate(); otherwise request a restart. */
  void (*changed)(const clap_host_t* host);
} clap_host_latency_t;

CLAP_ABI_END

#endif

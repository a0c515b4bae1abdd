/* "clap.timer-support": periodic callbacks on the host's main thread (an X11
 * editor is driven by them). */
#ifndef ZEL_CLAP_ABI_EXT_TIMER_SUPPORT_H
#define ZEL_CLAP_ABI_EXT_TIMER_SUPPORT_H

#include "clap-abi/plugin.h"

CLAP_ABI_BEGIN

#define CLAP_EXT_TIMER_SUPPORT "clap.timer-support"

typedef struct clap_plugin_timer_support {
  /* Main thread. */
  void (*on_timer)(const clap_plugin_t* plugin, clap_id timer_id);
} clap_plugin_timer_support_t;

typedef struct clap_host_timer_support {
  /* Main thread. */
  bool (*register_timer)(const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);
  bool (*unregister_timer)(const clap_host_t* host, clap_id timer_id);
} clap_host_timer_support_t;

CLAP_ABI_END

#endif

/* "clap.state": saving and loading the plug-in's state through byte streams. */
#ifndef ZEL_CLAP_ABI_EXT_STATE_H
#define ZEL_CLAP_ABI_EXT_STATE_H

#include "clap-abi/plugin.h"

CLAP_ABI_BEGIN

#define CLAP_EXT_STATE "clap.state"

typedef struct clap_istream {
  void* ctx;
  /* Bytes read, 0 at the end, -1 on error. */
  int64_t (*read)(const struct clap_istream* stream, void* buffer, uint64_t size);
} clap_istream_t;

typedef struct clap_ostream {
  void* ctx;
  /* Bytes written (possibly fewer than asked), -1 on error. */
  int64_t (*write)(const struct clap_ostream* stream, const void* buffer, uint64_t size);
} clap_ostream_t;

typedef struct clap_plugin_state {
  /* Main thread. */
  bool (*save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
  bool (*load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
} clap_plugin_state_t;

typedef struct clap_host_state {
  void (*mark_dirty)(const clap_host_t* host);
} clap_host_state_t;

CLAP_ABI_END

#endif

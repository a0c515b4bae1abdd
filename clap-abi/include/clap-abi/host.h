/* What the host hands the plug-in at creation. */
#ifndef ZEL_CLAP_ABI_HOST_H
#define ZEL_CLAP_ABI_HOST_H

#include "clap-abi/base.h"

CLAP_ABI_BEGIN

typedef struct clap_host {
  clap_version_t clap_version;
  void* host_data;
  const char* name;
  const char* vendor;
  const char* url;
  const char* version;
  /* Any thread; an extension of the host or NULL. */
  const void* (*get_extension)(const struct clap_host* host, const char* extension_id);
  /* Any thread: deactivate and reactivate the plug-in. */
  void (*request_restart)(const struct clap_host* host);
  /* Any thread: activate and start processing. */
  void (*request_process)(const struct clap_host* host);
  /* Any thread: call the plug-in's on_main_thread soon. */
  void (*request_callback)(const struct clap_host* host);
} clap_host_t;

CLAP_ABI_END

#endif

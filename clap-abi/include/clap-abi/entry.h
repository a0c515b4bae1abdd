/* The record a plug-in library exports under the name clap_entry. */
#ifndef ZEL_CLAP_ABI_ENTRY_H
#define ZEL_CLAP_ABI_ENTRY_H

#include "clap-abi/base.h"

CLAP_ABI_BEGIN

typedef struct clap_plugin_entry {
  clap_version_t clap_version;
  /* Called once after loading, with the library's path. */
  bool (*init)(const char* plugin_path);
  /* Called once before unloading. */
  void (*deinit)(void);
  /* A factory by id, or NULL. */
  const void* (*get_factory)(const char* factory_id);
} clap_plugin_entry_t;

CLAP_ABI_END

#endif

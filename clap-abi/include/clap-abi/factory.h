/* The plug-in factory: "clap.plugin-factory". */
#ifndef ZEL_CLAP_ABI_FACTORY_H
#define ZEL_CLAP_ABI_FACTORY_H

#include "clap-abi/plugin.h"

/* Lets a host enumerate a library's plug-ins by index and read their descriptors, then create an
   instance by the descriptor's id rather than by index. */
CLAP_ABI_BEGIN

#define CLAP_PLUGIN_FACTORY_ID "clap.plugin-factory"

typedef struct clap_plugin_factory {
  uint32_t (*get_plugin_count)(const struct clap_plugin_factory* factory);
  /* Valid indices run from 0 to get_plugin_count() - 1. */
  const clap_plugin_descriptor_t* (*get_plugin_descriptor)(const struct clap_plugin_factory* factory,
                                                           uint32_t index);
  /* NULL for an unknown id. */
  const clap_plugin_t* (*create_plugin)(const struct clap_plugin_factory* factory,
                                        const clap_host_t* host, const char* plugin_id);
} clap_plugin_factory_t;

CLAP_ABI_END

#endif

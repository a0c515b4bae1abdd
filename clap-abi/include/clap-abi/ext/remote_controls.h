/* "clap.remote-controls/2": pages of up to eight parameters for control surfaces. */
#ifndef ZEL_CLAP_ABI_EXT_REMOTE_CONTROLS_H
#define ZEL_CLAP_ABI_EXT_REMOTE_CONTROLS_H

#include "clap-abi/plugin.h"

CLAP_ABI_BEGIN

#define CLAP_EXT_REMOTE_CONTROLS "clap.remote-controls/2"
/* The name used before the extension was final. */
#define CLAP_EXT_REMOTE_CONTROLS_COMPAT "clap.remote-controls.draft/2"

enum { CLAP_REMOTE_CONTROLS_COUNT = 8 };

typedef struct clap_remote_controls_page {
  char section_name[CLAP_NAME_SIZE];
  clap_id page_id;
  char page_name[CLAP_NAME_SIZE];
  clap_id param_ids[CLAP_REMOTE_CONTROLS_COUNT]; /* CLAP_INVALID_ID for an empty slot */
  bool is_for_preset;
} clap_remote_controls_page_t;

typedef struct clap_plugin_remote_controls {
  /* Main thread. */
  uint32_t (*count)(const clap_plugin_t* plugin);
  bool (*get)(const clap_plugin_t* plugin, uint32_t page_index, clap_remote_controls_page_t* page);
} clap_plugin_remote_controls_t;

typedef struct clap_host_remote_controls {
  void (*changed)(const clap_host_t* host);
  void (*suggest_page)(const clap_host_t* host, clap_id page_id);
} clap_host_remote_controls_t;

CLAP_ABI_END

#endif

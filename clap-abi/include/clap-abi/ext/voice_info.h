/* "clap.voice-info": voice counts of instruments; the host's side tells of changes. */
#ifndef ZEL_CLAP_ABI_EXT_VOICE_INFO_H
#define ZEL_CLAP_ABI_EXT_VOICE_INFO_H

#include "clap-abi/plugin.h"

CLAP_ABI_BEGIN

#define CLAP_EXT_VOICE_INFO "clap.voice-info"

enum { CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES = 1 << 0 };

typedef struct clap_voice_info {
  uint32_t voice_count;
  uint32_t voice_capacity;
  uint64_t flags;
} clap_voice_info_t;

typedef struct clap_plugin_voice_info {
  bool (*get)(const clap_plugin_t* plugin, clap_voice_info_t* info);
} clap_plugin_voice_info_t;

typedef struct clap_host_voice_info {
  /* Main thread. */
  void (*changed)(const clap_host_t* host);
} clap_host_voice_info_t;

CLAP_ABI_END

#endif

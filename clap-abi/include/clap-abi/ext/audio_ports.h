/* "clap.audio-ports": the plug-in's audio ports in the active configuration. */
#ifndef ZEL_CLAP_ABI_EXT_AUDIO_PORTS_H
#define ZEL_CLAP_ABI_EXT_AUDIO_PORTS_H

#include "clap-abi/plugin.h"

CLAP_ABI_BEGIN

#define CLAP_EXT_AUDIO_PORTS "clap.audio-ports"
#define CLAP_PORT_MONO "mono"
#define CLAP_PORT_STEREO "stereo"

enum {
  CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
  CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
  CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
  CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

typedef struct clap_audio_port_info {
  clap_id id;
  char name[CLAP_NAME_SIZE];
  uint32_t flags;
  uint32_t channel_count;
  const char* port_type;  /* CLAP_PORT_MONO, CLAP_PORT_STEREO or NULL */
  clap_id in_place_pair;  /* the port it may share a buffer with, or CLAP_INVALID_ID */
} clap_audio_port_info_t;

typedef struct clap_plugin_audio_ports {
  /* Main thread. */
  uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
  bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input,
              clap_audio_port_info_t* info);
} clap_plugin_audio_ports_t;

CLAP_ABI_END

#endif

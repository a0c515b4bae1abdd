/* "clap.audio-ports-config": the port layouts a host may choose between. */
#ifndef ZEL_CLAP_ABI_EXT_AUDIO_PORTS_CONFIG_H
#define ZEL_CLAP_ABI_EXT_AUDIO_PORTS_CONFIG_H

#include "clap-abi/plugin.h"

/* Lets a host list the plug-in's port layouts by index and switch to one by its id. Each record
   sums up a layout: its port counts and the shape of its main input and output. */
CLAP_ABI_BEGIN

#define CLAP_EXT_AUDIO_PORTS_CONFIG "clap.audio-ports-config"

typedef struct clap_audio_ports_config {
  clap_id id;
  char name[CLAP_NAME_SIZE];
  uint32_t input_port_count;
  uint32_t output_port_count;
  /* The channel count and port type that follow describe a main input only when this is true. */
  bool has_main_input;
  uint32_t main_input_channel_count;
  const char* main_input_port_type;
  bool has_main_output;
  uint32_t main_output_channel_count;
  const char* main_output_port_type;
} clap_audio_ports_config_t;

typedef struct clap_plugin_audio_ports_config {
  /* Main thread. */
  uint32_t (*count)(const clap_plugin_t* plugin);
  bool (*get)(const clap_plugin_t* plugin, uint32_t index, clap_audio_ports_config_t* config);
  /* Main thread, deactivated only. */
  bool (*select)(const clap_plugin_t* plugin, clap_id config_id);
} clap_plugin_audio_ports_config_t;

CLAP_ABI_END

#endif

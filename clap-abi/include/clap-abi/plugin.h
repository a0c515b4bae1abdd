/* The plug-in descriptor and the plug-in object. */
#ifndef ZEL_CLAP_ABI_PLUGIN_H
#define ZEL_CLAP_ABI_PLUGIN_H

#include "clap-abi/host.h"
#include "clap-abi/process.h"

CLAP_ABI_BEGIN

typedef struct clap_plugin_descriptor {
  clap_version_t clap_version;
  const char* id; /* reverse-domain identifier, mandatory */
  const char* name;
  const char* vendor;
  const char* url;
  const char* manual_url;
  const char* support_url;
  const char* version;
  const char* description;
  const char* const* features; /* NULL-terminated list */
} clap_plugin_descriptor_t;

typedef struct clap_plugin {
  const clap_plugin_descriptor_t* desc;
  void* plugin_data;
  /* Main thread: after creation, before anything else. */
  bool (*init)(const struct clap_plugin* plugin);
  /* Main thread: frees the plug-in; deactivated first. */
  void (*destroy)(const struct clap_plugin* plugin);
  /* Main thread. */
  bool (*activate)(const struct clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                   uint32_t max_frames_count);
  void (*deactivate)(const struct clap_plugin* plugin);
  /* Audio thread. */
  bool (*start_processing)(const struct clap_plugin* plugin);
  void (*stop_processing)(const struct clap_plugin* plugin);
  void (*reset)(const struct clap_plugin* plugin);
  clap_process_status (*process)(const struct clap_plugin* plugin, const clap_process_t* process);
  /* Any thread. */
  const void* (*get_extension)(const struct clap_plugin* plugin, const char* id);
  /* Main thread, after host->request_callback(). */
  void (*on_main_thread)(const struct clap_plugin* plugin);
} clap_plugin_t;

/* Feature texts of the descriptor. */
#define CLAP_PLUGIN_FEATURE_AUDIO_EFFECT "audio-effect"
#define CLAP_PLUGIN_FEATURE_STEREO "stereo"
#define CLAP_PLUGIN_FEATURE_MONO "mono"
#define CLAP_PLUGIN_FEATURE_EQUALIZER "equalizer"
#define CLAP_PLUGIN_FEATURE_MASTERING "mastering"

CLAP_ABI_END

#endif

/* "clap.render": real-time or offline rendering. */
#ifndef ZEL_CLAP_ABI_EXT_RENDER_H
#define ZEL_CLAP_ABI_EXT_RENDER_H

#include "clap-abi/plugin.h"

/* Lets the host ask about a hard real-time requirement and switch the plug-in between real-time
   and offline rendering. */
CLAP_ABI_BEGIN

#define CLAP_EXT_RENDER "clap.render"

typedef int32_t clap_plugin_render_mode;
/* The enumerators are separate from the int32_t typedef, so the argument's width does not depend
   on the compiler's choice of enum type. */
enum {
  CLAP_RENDER_REALTIME = 0,
  CLAP_RENDER_OFFLINE = 1,
};

typedef struct clap_plugin_render {
  /* Main thread. */
  bool (*has_hard_realtime_requirement)(const clap_plugin_t* plugin);
  bool (*set)(const clap_plugin_t* plugin, clap_plugin_render_mode mode);
} clap_plugin_render_t;

CLAP_ABI_END

#endif

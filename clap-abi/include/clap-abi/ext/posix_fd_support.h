/* "clap.posix-fd-support": the host's main loop watches file descriptors for
 * the plug-in (an X11 editor's display connection). */
#ifndef ZEL_CLAP_ABI_EXT_POSIX_FD_SUPPORT_H
#define ZEL_CLAP_ABI_EXT_POSIX_FD_SUPPORT_H

#include "clap-abi/plugin.h"

CLAP_ABI_BEGIN

#define CLAP_EXT_POSIX_FD_SUPPORT "clap.posix-fd-support"

typedef uint32_t clap_posix_fd_flags_t;
enum {
  CLAP_POSIX_FD_READ = 1 << 0,
  CLAP_POSIX_FD_WRITE = 1 << 1,
  CLAP_POSIX_FD_ERROR = 1 << 2,
};

typedef struct clap_plugin_posix_fd_support {
  /* Main thread. */
  void (*on_fd)(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;

typedef struct clap_host_posix_fd_support {
  /* Main thread. */
  bool (*register_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
  bool (*modify_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
  bool (*unregister_fd)(const clap_host_t* host, int fd);
} clap_host_posix_fd_support_t;

CLAP_ABI_END

#endif

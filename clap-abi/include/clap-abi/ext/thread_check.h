/* "clap.thread-check": the host tells which of its threads is calling. */
#ifndef ZEL_CLAP_ABI_EXT_THREAD_CHECK_H
#define ZEL_CLAP_ABI_EXT_THREAD_CHECK_H

#include "clap-abi/host.h"

CLAP_ABI_BEGIN

#define CLAP_EXT_THREAD_CHECK "clap.thread-check"

typedef struct clap_host_thread_check {
  bool (*is_main_thread)(const clap_host_t* host);
  bool (*is_audio_thread)(const clap_host_t* host);
} clap_host_thread_check_t;

CLAP_ABI_END

#endif

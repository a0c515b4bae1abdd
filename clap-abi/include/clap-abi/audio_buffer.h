/* One audio port's channels for one block. */
#ifndef ZEL_CLAP_ABI_AUDIO_BUFFER_H
#define ZEL_CLAP_ABI_AUDIO_BUFFER_H

#include "clap-abi/base.h"

CLAP_ABI_BEGIN

typedef struct clap_audio_buffer {
  float** data32;  /* one pointer per channel, or NULL */
  double** data64; /* one pointer per channel, or NULL */
  uint32_t channel_count;
  uint32_t latency;       /* latency from the port to the host, samples */
  uint64_t constant_mask; /* bit i: channel i holds one value over the block */
} clap_audio_buffer_t;

CLAP_ABI_END

#endif

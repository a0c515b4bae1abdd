/* Plain types shared by every part of the plug-in ABI (CLAP 1.2.2, binary
 * compatible). Our own declarations: C, header-only, no behaviour. */
#ifndef ZEL_CLAP_ABI_BASE_H
#define ZEL_CLAP_ABI_BASE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define CLAP_ABI_BEGIN extern "C" {
#define CLAP_ABI_END }
#else
#define CLAP_ABI_BEGIN
#define CLAP_ABI_END
#endif

/* The one symbol a plug-in library exports. */
#define CLAP_EXPORT __attribute__((visibility("default")))

CLAP_ABI_BEGIN

typedef struct clap_version {
  uint32_t major;
  uint32_t minor;
  uint32_t revision;
} clap_version_t;

#define CLAP_VERSION_MAJOR 1u
#define CLAP_VERSION_MINOR 2u
#define CLAP_VERSION_REVISION 2u
#define CLAP_VERSION_INIT {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION}

/* A host or plug-in of major version 1 understands every other 1.x. */
static inline bool clap_version_is_compatible(clap_version_t v) { return v.major >= 1; }

typedef uint32_t clap_id;
#define CLAP_INVALID_ID UINT32_MAX

/* Sizes of the fixed text buffers, NUL included. */
enum { CLAP_NAME_SIZE = 256, CLAP_PATH_SIZE = 1024 };

/* Fixed-point musical and clock time: value * 2^31. */
typedef int64_t clap_beattime;
typedef int64_t clap_sectime;
#define CLAP_BEATTIME_FACTOR (1LL << 31)
#define CLAP_SECTIME_FACTOR (1LL << 31)

CLAP_ABI_END

#endif

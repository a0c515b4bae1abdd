/* Every declaration of the plug-in ABI. */
#ifndef ZEL_CLAP_ABI_CLAP_H
#define ZEL_CLAP_ABI_CLAP_H

#include "clap-abi/base.h"
#include "clap-abi/entry.h"
#include "clap-abi/events.h"
#include "clap-abi/factory.h"
#include "clap-abi/host.h"
#include "clap-abi/plugin.h"
#include "clap-abi/process.h"
#include "clap-abi/vst3_info.h"
#include "clap-abi/ext/audio_ports.h"
#include "clap-abi/ext/audio_ports_config.h"
#include "clap-abi/ext/gui.h"
#include "clap-abi/ext/latency.h"
#include "clap-abi/ext/params.h"
#include "clap-abi/ext/posix_fd_support.h"
#include "clap-abi/ext/remote_controls.h"
#include "clap-abi/ext/render.h"
#include "clap-abi/ext/state.h"
#include "clap-abi/ext/tail.h"
#include "clap-abi/ext/thread_check.h"
#include "clap-abi/ext/timer_support.h"
#include "clap-abi/ext/voice_info.h"

#endif

/* The CLAP-as-VST3 factory information: "clap.plugin-factory-info-as-vst3/0".
 * Read by wrappers that present a CLAP plug-in as a VST3 one. */
#ifndef ZEL_CLAP_ABI_VST3_INFO_H
#define ZEL_CLAP_ABI_VST3_INFO_H

#include "clap-abi/base.h"

CLAP_ABI_BEGIN

#define CLAP_PLUGIN_FACTORY_INFO_VST3 "clap.plugin-factory-info-as-vst3/0"

typedef uint8_t clap_vst3_component_id[16];

typedef struct clap_plugin_info_as_vst3 {
  const char* vendor;                         /* NULL: the descriptor's */
  const clap_vst3_component_id* componentId;  /* NULL: derived from the plug-in id */
  const char* features;                       /* VST3 subcategories, '|'-separated */
} clap_plugin_info_as_vst3_t;

typedef struct clap_plugin_factory_as_vst3 {
  const char* vendor;
  const char* vendor_url;
  const char* email_contact;
  /* The information of the plug-in at a factory index, or NULL. */
  const clap_plugin_info_as_vst3_t* (*get_vst3_info)(const struct clap_plugin_factory_as_vst3* factory,
                                                     uint32_t index);
} clap_plugin_factory_as_vst3_t;

CLAP_ABI_END

#endif

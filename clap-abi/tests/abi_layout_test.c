/* The ABI declarations compile as C11 and keep the x86-64 layout hosts expect. */
#include <stddef.h>

#include "clap-abi/clap.h"

/* Pins struct sizes and field offsets with static assertions, so a reordered, added or resized
   member stops the build instead of misplacing data between host and plug-in. The numbers hold for
   8-byte pointers with natural alignment; a target with 4-byte pointers fails them. */
#define LAYOUT(type, size) _Static_assert(sizeof(type) == (size), #type " size")
#define FIELD(type, field, offset) \
  _Static_assert(offsetof(type, field) == (offset), #type "." #field " offset")

LAYOUT(clap_version_t, 12);
LAYOUT(clap_plugin_entry_t, 40);
/* The version takes 12 bytes and the next pointer needs 8-byte alignment, so 4 bytes of padding
   put it at 16. */
FIELD(clap_plugin_entry_t, init, 16);
FIELD(clap_plugin_entry_t, get_factory, 32);
LAYOUT(clap_plugin_factory_t, 24);
/* Nine pointers follow the padded version: 16 + 9 * 8 = 88, with features last at 80. */
LAYOUT(clap_plugin_descriptor_t, 88);
FIELD(clap_plugin_descriptor_t, id, 16);
FIELD(clap_plugin_descriptor_t, features, 80);
LAYOUT(clap_plugin_t, 96);
/* Two data pointers and seven function pointers come before process: 9 * 8 = 72. */
FIELD(clap_plugin_t, process, 72);
FIELD(clap_plugin_t, on_main_thread, 88);
LAYOUT(clap_host_t, 88);
FIELD(clap_host_t, get_extension, 56);
FIELD(clap_host_t, request_callback, 80);

LAYOUT(clap_event_header_t, 16);
FIELD(clap_event_header_t, type, 10);
LAYOUT(clap_event_note_t, 40);
LAYOUT(clap_event_param_value_t, 56);
FIELD(clap_event_param_value_t, cookie, 24);
FIELD(clap_event_param_value_t, value, 48);
LAYOUT(clap_event_param_mod_t, 56);
LAYOUT(clap_event_param_gesture_t, 20);
LAYOUT(clap_event_transport_t, 104);
FIELD(clap_event_transport_t, song_pos_beats, 24);
FIELD(clap_event_transport_t, bar_number, 96);
FIELD(clap_event_transport_t, tsig_denom, 102);
LAYOUT(clap_event_midi_t, 24);
LAYOUT(clap_input_events_t, 24);
LAYOUT(clap_output_events_t, 16);

LAYOUT(clap_audio_buffer_t, 32);
FIELD(clap_audio_buffer_t, constant_mask, 24);
LAYOUT(clap_process_t, 64);
FIELD(clap_process_t, transport, 16);
FIELD(clap_process_t, audio_inputs_count, 40);
FIELD(clap_process_t, out_events, 56);

LAYOUT(clap_param_info_t, 1320);
FIELD(clap_param_info_t, name, 16);
FIELD(clap_param_info_t, module, 272);
FIELD(clap_param_info_t, min_value, 1296);
FIELD(clap_param_info_t, default_value, 1312);
LAYOUT(clap_plugin_params_t, 48);
LAYOUT(clap_host_params_t, 24);

LAYOUT(clap_audio_port_info_t, 288);
FIELD(clap_audio_port_info_t, port_type, 272);
FIELD(clap_audio_port_info_t, in_place_pair, 280);
LAYOUT(clap_audio_ports_config_t, 304);
FIELD(clap_audio_ports_config_t, has_main_input, 268);
FIELD(clap_audio_ports_config_t, main_input_port_type, 280);
FIELD(clap_audio_ports_config_t, main_output_channel_count, 292);

/* The names take 256 bytes each: page_id sits at 256, page_name at 260, and the eight 4-byte ids
   run from 516 to 548. The bool ends at 549, which rounds up to 552 for 4-byte alignment. */
LAYOUT(clap_remote_controls_page_t, 552);
FIELD(clap_remote_controls_page_t, page_name, 260);
FIELD(clap_remote_controls_page_t, param_ids, 516);
FIELD(clap_remote_controls_page_t, is_for_preset, 548);

LAYOUT(clap_window_t, 16);
LAYOUT(clap_gui_resize_hints_t, 12);
/* Written as the number of function pointers times their size. */
LAYOUT(clap_plugin_gui_t, 15 * 8);
LAYOUT(clap_host_gui_t, 5 * 8);
LAYOUT(clap_istream_t, 16);
LAYOUT(clap_ostream_t, 16);
LAYOUT(clap_voice_info_t, 16);
LAYOUT(clap_plugin_info_as_vst3_t, 24);
LAYOUT(clap_plugin_factory_as_vst3_t, 32);
LAYOUT(clap_host_posix_fd_support_t, 24);
LAYOUT(clap_host_timer_support_t, 16);

/* The checks are done once this compiles, so running it has nothing left to test. */
int main(void) { return 0; }

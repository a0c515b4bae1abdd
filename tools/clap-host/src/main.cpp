// zel-clap-host: a command-line CLAP host for testing plug-ins.
//
//   zel-clap-host PLUGIN.clap [COMMAND...]
//
// Loads the library, creates the factory's first plug-in and runs the
// commands in order on that one instance:
//   describe            entry version, descriptor, features, VST3 information
//   ports               port configurations and the active ports
//   params              every parameter with id, module, range, default, value and texts
//   remote              remote-control pages
//   get PARAM           one parameter's value and text
//   set PARAM TEXT      the value the text names, sent as a parameter event
//   save FILE           the plug-in's state into a file
//   load FILE           a state from a file
//   activate RATE MAX   activate at a sample rate with a largest block size
//   process FRAMES      one block of a test signal through the active plug-in
//   render SIGNAL FRAMES [OUT]
//                       FRAMES samples of a signal through the active plug-in in
//                       blocks of the largest size, the same signal on every
//                       channel: sine:FREQ:AMP, impulse, silence, or a file
//                       (WAV of 16-bit or 32-bit float samples, first channel;
//                       any other name is raw 32-bit float samples). Prints
//                       the reported latency, the output's peak position, and
//                       the gain and delay measured against the input; OUT
//                       gets the left output as raw 32-bit floats.
//   deactivate
// PARAM is a parameter's name or numeric id (decimal or 0x hex).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "loaded_plugin.hpp"

namespace test_host {
namespace {

// Writes by length, so a zero byte inside the text does not cut the line short.
void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

// A null pointer prints as a bare null, which differs from the quoted text "null".
std::string quoted(const char* text) { return text ? "\"" + std::string(text) + "\"" : "null"; }

// Takes four bits at a time from the top, so there are always eight digits: 26 becomes 0x0000001a.
// The find method accepts this form back as a key.
std::string hex_id(clap_id id) {
  std::string out = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) out += "0123456789abcdef"[(id >> shift) & 0xF];
  return out;
}

// Joins the names in table order, such as "stepped,automatable". Bits not in the table are left
// out, so "none" can also mean that only unlisted bits are set.
std::string flag_names(clap_param_info_flags flags) {
  static constexpr std::pair<clap_param_info_flags, const char*> kNames[] = {
      {CLAP_PARAM_IS_STEPPED, "stepped"},         {CLAP_PARAM_IS_PERIODIC, "periodic"},
      {CLAP_PARAM_IS_HIDDEN, "hidden"},           {CLAP_PARAM_IS_READONLY, "readonly"},
      {CLAP_PARAM_IS_BYPASS, "bypass"},           {CLAP_PARAM_IS_AUTOMATABLE, "automatable"},
      {CLAP_PARAM_IS_MODULATABLE, "modulatable"}, {CLAP_PARAM_REQUIRES_PROCESS, "requires_process"},
      {CLAP_PARAM_IS_ENUM, "enum"},
  };
  std::string out;
  for (const auto& [bit, name] : kNames) {
    if (flags & bit) out += (out.empty() ? "" : ",") + std::string(name);
  }
  return out.empty() ? "none" : out;
}

// Runs the command words against one loaded instance and keeps the activation state between them.
// It borrows the plug-in, so it must be destroyed first; its destructor deactivates an instance
// that is still active.
class Session {
 public:
  // Either extension may be missing and leave a null pointer. The commands that need one check for
  // it before use.
  explicit Session(LoadedPlugin& p) : p_(p) {
    params_ = p_.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    state_ = p_.extension<clap_plugin_state_t>(CLAP_EXT_STATE);
  }

  // Runs the commands from args; false on a command that failed.
  bool run(std::span<char*> args) {
    // Here i stands on a command word. Each branch adds the number of arguments it used, and the
    // loop step moves on to the next command: "get Gain ports" goes from 0 to 1 to 2.
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string_view cmd = args[i];
      // Gives the nth word after the command, or nothing past the end. It reads i by reference, so
      // a branch must fetch its arguments before advancing i.
      const auto arg = [&](int n) -> std::optional<std::string> {
        if (i + n >= args.size()) return std::nullopt;
        return std::string(args[i + n]);
      };
      bool ok = true;
      if (cmd == "describe") {
        ok = describe();
      } else if (cmd == "ports") {
        ok = ports();
      } else if (cmd == "params") {
        ok = list_params();
      } else if (cmd == "remote") {
        ok = remote();
      } else if (cmd == "get" && arg(1)) {
        ok = get(*arg(1));
        i += 1;
      } else if (cmd == "set" && arg(2)) {
        ok = set(*arg(1), *arg(2));
        i += 2;
      } else if (cmd == "save" && arg(1)) {
        ok = save(*arg(1));
        i += 1;
      } else if (cmd == "load" && arg(1)) {
        // Does not touch ok: a refused state is reported and the remaining commands still run.
        load(*arg(1));
        i += 1;
      } else if (cmd == "activate" && arg(2)) {
        ok = activate(std::stod(*arg(1)), static_cast<std::uint32_t>(std::stoul(*arg(2))));
        i += 2;
      } else if (cmd == "process" && arg(1)) {
        ok = process(static_cast<std::uint32_t>(std::stoul(*arg(1))));
        i += 1;
      } else if (cmd == "render" && arg(2)) {
        // OUT is optional, so the next word is taken as a file only if it is not a command name.
        // "render silence 480 deactivate" uses two arguments, while "render silence 480 out.raw
        // deactivate" uses three.
        const bool with_out = arg(3) && !is_command(*arg(3));
        ok = render(*arg(1), static_cast<std::uint32_t>(std::stoul(*arg(2))), with_out ? *arg(3) : std::string());
        i += with_out ? 3 : 2;
      } else if (cmd == "deactivate") {
        deactivate();
      } else {
        // A known command with too few arguments ends up here too, because its branch condition
        // includes the last argument it needs.
        say(base::format("error: unknown command or missing argument: {}", cmd));
        return false;
      }
      // Runs before the result is checked, so a callback requested during a failing command is
      // still delivered.
      p_.pump_main_thread();
      if (!ok) return false;
    }
    return true;
  }

  ~Session() { deactivate(); }

 private:
  // Must list the same words as the chain in run. A command missing here would be taken for
  // render's output file when it follows directly.
  static bool is_command(std::string_view w) {
    for (const char* c : {"describe", "ports", "params", "remote", "get", "set", "save", "load", "activate",
                          "process", "render", "deactivate"})
      if (w == c) return true;
    return false;
  }

  bool describe() {
    const clap_version_t v = p_.entry().clap_version;
    say(base::format("entry.clap_version: {}.{}.{}", v.major, v.minor, v.revision));
    const auto& f = p_.factory();
    const std::uint32_t count = f.get_plugin_count(&f);
    say(base::format("factory.plugin_count: {}", count));
    const clap_plugin_descriptor_t& d = *p_.plugin().desc;
    say(base::format("descriptor.clap_version: {}.{}.{}", d.clap_version.major, d.clap_version.minor,
                     d.clap_version.revision));
    say("descriptor.id: " + quoted(d.id));
    say("descriptor.name: " + quoted(d.name));
    say("descriptor.vendor: " + quoted(d.vendor));
    say("descriptor.url: " + quoted(d.url));
    say("descriptor.manual_url: " + quoted(d.manual_url));
    say("descriptor.support_url: " + quoted(d.support_url));
    say("descriptor.version: " + quoted(d.version));
    say("descriptor.description: " + quoted(d.description));
    int n = 0;
    // The feature list ends with a null pointer; the first test also covers a descriptor without
    // any list.
    for (const char* const* feature = d.features; feature && *feature; ++feature, ++n) {
      say("descriptor.feature: " + quoted(*feature));
    }
    say(base::format("descriptor.feature_count: {}", n));
    // The VST3 details come from a second factory of the same entry. Not having one is reported
    // and does not count as a failure.
    const auto* vst3 =
        static_cast<const clap_plugin_factory_as_vst3_t*>(p_.entry().get_factory(CLAP_PLUGIN_FACTORY_INFO_VST3));
    if (!vst3) {
      say("vst3: none");
      return true;
    }
    say("vst3.vendor: " + quoted(vst3->vendor));
    say("vst3.vendor_url: " + quoted(vst3->vendor_url));
    say("vst3.email_contact: " + quoted(vst3->email_contact));
    // Asks for two entries whatever the plug-in count is; an absent one prints "none" and the loop
    // goes on.
    for (std::uint32_t i = 0; i < 2; ++i) {
      const clap_plugin_info_as_vst3_t* info = vst3->get_vst3_info(vst3, i);
      if (!info) {
        say(base::format("vst3.plugin[{}]: none", i));
        continue;
      }
      say(base::format("vst3.plugin[{}].vendor: ", i) + quoted(info->vendor));
      std::string id = "null";
      // The id is 16 raw bytes with no terminator, so its length has to be given.
      if (info->componentId) id = "\"" + std::string(reinterpret_cast<const char*>(*info->componentId), 16) + "\"";
      say(base::format("vst3.plugin[{}].component_id: ", i) + id);
      say(base::format("vst3.plugin[{}].features: ", i) + quoted(info->features));
    }
    return true;
  }

  bool ports() {
    const auto* configs = p_.extension<clap_plugin_audio_ports_config_t>(CLAP_EXT_AUDIO_PORTS_CONFIG);
    // Port configurations are optional, but the command fails without the audio ports extension
    // below.
    if (configs) {
      const std::uint32_t n = configs->count(&p_.plugin());
      say(base::format("port_configs: {}", n));
      for (std::uint32_t i = 0; i < n; ++i) {
        // Zeroed first, so fields the plug-in leaves alone print as zero, empty or "null".
        clap_audio_ports_config_t c{};
        if (!configs->get(&p_.plugin(), i, &c)) return false;
        say(base::format("port_config {} id={} name=\"{}\" inputs={} outputs={} main_in={}:{}:{} main_out={}:{}:{}", i,
                         c.id, c.name, c.input_port_count, c.output_port_count, c.has_main_input,
                         c.main_input_channel_count, c.main_input_port_type ? c.main_input_port_type : "null",
                         c.has_main_output, c.main_output_channel_count,
                         c.main_output_port_type ? c.main_output_port_type : "null"));
      }
    }
    const auto* ports = p_.extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    if (!ports) return false;
    for (const bool input : {true, false}) {
      const std::uint32_t n = ports->count(&p_.plugin(), input);
      for (std::uint32_t i = 0; i < n; ++i) {
        clap_audio_port_info_t info{};
        if (!ports->get(&p_.plugin(), i, input, &info)) return false;
        say(base::format("port {} {} id={} name=\"{}\" channels={} type={} flags={} in_place_pair={}",
                         input ? "in" : "out", i, info.id, info.name, info.channel_count,
                         info.port_type ? info.port_type : "null", info.flags, info.in_place_pair));
      }
    }
    return true;
  }

  // Calls through params_ unchecked, so callers must already know that the extension exists.
  std::string value_text(clap_id id, double value) {
    char text[256] = {};
    // The size passed is the whole buffer, which limits the text to 255 characters and its
    // terminator.
    if (!params_->value_to_text(&p_.plugin(), id, value, text, sizeof text)) return "<none>";
    return text;
  }

  bool list_params() {
    if (!params_) return false;
    const std::uint32_t n = params_->count(&p_.plugin());
    say(base::format("param_count: {}", n));
    for (std::uint32_t i = 0; i < n; ++i) {
      clap_param_info_t info{};
      if (!params_->get_info(&p_.plugin(), i, &info)) return false;
      double value = 0.0;
      // Values are addressed by the parameter's id, not by its position in the list.
      if (!params_->get_value(&p_.plugin(), info.id, &value)) return false;
      // The text conversion is asked for four values: the current one, both ends of the range and
      // the default.
      say(base::format("param {} id={} name=\"{}\" module=\"{}\" flags={} min={} max={} default={} value={} "
                       "text=\"{}\" min_text=\"{}\" max_text=\"{}\" default_text=\"{}\"",
                       i, hex_id(info.id), info.name, info.module, flag_names(info.flags), info.min_value,
                       info.max_value, info.default_value, value, value_text(info.id, value),
                       value_text(info.id, info.min_value), value_text(info.id, info.max_value),
                       value_text(info.id, info.default_value)));
    }
    return true;
  }

  bool remote() {
    const auto* rc = p_.extension<clap_plugin_remote_controls_t>(CLAP_EXT_REMOTE_CONTROLS);
    if (!rc) return false;
    const std::uint32_t n = rc->count(&p_.plugin());
    say(base::format("remote_pages: {}", n));
    for (std::uint32_t i = 0; i < n; ++i) {
      clap_remote_controls_page_t page{};
      if (!rc->get(&p_.plugin(), i, &page)) return false;
      std::string ids;
      // An empty slot prints as "-", so the ids after it keep their position on the page.
      for (clap_id id : page.param_ids) ids += " " + (id == CLAP_INVALID_ID ? std::string("-") : hex_id(id));
      say(base::format("remote_page {} section=\"{}\" name=\"{}\" params:{}", page.page_id, page.section_name,
                       page.page_name, ids));
    }
    return true;
  }

  // Finds a parameter by exact name or by number, and the first match in list order wins. Without
  // the parameter extension the count is zero, and the search ends in the error message.
  std::optional<clap_param_info_t> find(const std::string& key) {
    const std::uint32_t n = params_ ? params_->count(&p_.plugin()) : 0;
    std::optional<clap_id> numeric;
    try {
      std::size_t used = 0;
      // Base 0 takes the base from the prefix: 0x means hex, a leading 0 octal, anything else
      // decimal.
      const unsigned long v = std::stoul(key, &used, 0);
      // The whole key must be a number. For "2nd" only one of three characters is used, so it can
      // match only as a name.
      if (used == key.size()) numeric = static_cast<clap_id>(v);
    } catch (const std::exception&) {
    }
    for (std::uint32_t i = 0; i < n; ++i) {
      clap_param_info_t info{};
      if (params_->get_info(&p_.plugin(), i, &info) && (info.name == key || (numeric && info.id == *numeric))) {
        return info;
      }
    }
    say("error: no parameter " + key);
    return std::nullopt;
  }

  bool get(const std::string& key) {
    const auto info = find(key);
    if (!info) return false;
    double value = 0.0;
    params_->get_value(&p_.plugin(), info->id, &value);
    say(base::format("get \"{}\": value={} text=\"{}\"", info->name, value, value_text(info->id, value)));
    return true;
  }

  bool set(const std::string& key, const std::string& text) {
    const auto info = find(key);
    if (!info) return false;
    double value = 0.0;
    if (!params_->text_to_value(&p_.plugin(), info->id, text.c_str(), &value)) {
      say(base::format("set \"{}\" \"{}\": refused", info->name, text));
      // A text the plug-in refuses is a reported result, not a failed command, so the run
      // continues.
      return true;
    }
    clap_event_param_value_t event{};
    event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    event.param_id = info->id;
    // Hands back the cookie from the parameter's info, which the plug-in may use to find the
    // parameter without a lookup.
    event.cookie = info->cookie;
    event.note_id = -1;
    // In CLAP, -1 in these fields matches everything, so the value goes to the parameter as a
    // whole and not to a single note.
    event.port_index = event.channel = event.key = -1;
    event.value = value;
    // The list holds only a pointer to the event, so both must live until flush returns.
    EventList list{{&event.header}};
    const clap_input_events_t in = list.as_input();
    const clap_output_events_t out = discarding_output_events();
    params_->flush(&p_.plugin(), &in, &out);
    double now = 0.0;
    // Read back after the flush, so the line shows what the plug-in holds now, which may differ
    // from the value sent.
    params_->get_value(&p_.plugin(), info->id, &now);
    say(base::format("set \"{}\" \"{}\": value={} text=\"{}\"", info->name, text, now, value_text(info->id, now)));
    return true;
  }

  bool save(const std::string& path) {
    if (!state_) return false;
    // The state is gathered in memory first, so a failed save leaves an existing file untouched.
    std::string bytes;
    const clap_ostream_t stream = {&bytes, [](const clap_ostream_t* s, const void* data, std::uint64_t size) noexcept {
                                     static_cast<std::string*>(s->ctx)->append(static_cast<const char*>(data), size);
                                     // Reports every byte as written, so the plug-in has no
                                     // remainder to send again.
                                     return static_cast<std::int64_t>(size);
                                   }};
    if (!state_->save(&p_.plugin(), &stream)) {
      say("save: failed");
      return false;
    }
    std::ofstream(path, std::ios::binary) << bytes;
    say(base::format("save: ok ({} bytes)", bytes.size()));
    return true;
  }

  void load(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    struct Reader {
      std::string bytes;
      std::size_t pos = 0;
    } reader{std::string(std::istreambuf_iterator<char>(file), {}), 0};
    // Small reads, so the plug-in has to put a state together from pieces.
    const clap_istream_t stream = {&reader, [](const clap_istream_t* s, void* buffer, std::uint64_t size) noexcept {
                                     auto& r = *static_cast<Reader*>(s->ctx);
                                     // Gives the smallest of the requested size, 7 and what is
                                     // left. A 20-byte state arrives as 7, 7 and 6 bytes, and the
                                     // next read returns 0, which marks the end of the stream.
                                     const std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(size), std::size_t{7}, r.bytes.size() - r.pos});
                                     std::memcpy(buffer, r.bytes.data() + r.pos, n);
                                     r.pos += n;
                                     return static_cast<std::int64_t>(n);
                                   }};
    say(state_ && state_->load(&p_.plugin(), &stream) ? "load: ok" : "load: refused");
  }

  bool activate(double rate, std::uint32_t max_frames) {
    // An active instance is first taken down, since CLAP allows activation only from the
    // deactivated state.
    if (active_) deactivate();
    active_ = p_.plugin().activate(&p_.plugin(), rate, 1, max_frames);
    say(base::format("activate {} {}: {}", rate, max_frames, active_ ? "ok" : "refused"));
    if (active_) {
      // start_processing belongs to the audio thread. Raising the flag makes the host's thread
      // check say so during the call.
      p_.host_state().in_process = true;
      p_.plugin().start_processing(&p_.plugin());
      p_.host_state().in_process = false;
      // Kept for later commands: process and render limit their blocks by it, and the rate sets
      // the pitch of generated sines.
      max_frames_ = max_frames;
      rate_ = rate;
    }
    // Refusal is printed but does not stop the run; a later process or render then fails because
    // nothing is active.
    return true;
  }

  void deactivate() {
    // Makes repeated calls harmless, which activate and the destructor rely on.
    if (!active_) return;
    // CLAP requires processing to stop before the instance is deactivated.
    p_.plugin().stop_processing(&p_.plugin());
    p_.plugin().deactivate(&p_.plugin());
    active_ = false;
  }

  // A sine per channel through the plug-in; reports how far the output is
  // from the input.
  bool process(std::uint32_t frames) {
    // The plug-in was promised blocks no longer than max_frames_, so a longer one is refused here
    // and not split as in render.
    if (!active_ || frames > max_frames_) {
      say("process: not active or block too long");
      return false;
    }
    std::vector<float> in_l(frames), in_r(frames), out_l(frames), out_r(frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
      // The channels differ in frequency and level, so swapped channels show up in the difference.
      // The divisor is fixed, so the pitches hold only at a rate of 48000.
      in_l[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0));
      in_r[i] = static_cast<float>(0.25 * std::cos(2.0 * std::numbers::pi * 440.0 * i / 48000.0));
    }
    float* ins[] = {in_l.data(), in_r.data()};
    float* outs[] = {out_l.data(), out_r.data()};
    // Two channels of 32-bit samples; the null pointer stands where 64-bit buffers would go.
    clap_audio_buffer_t in{ins, nullptr, 2, 0, 0};
    clap_audio_buffer_t out{outs, nullptr, 2, 0, 0};
    EventList list;
    const clap_input_events_t events = list.as_input();
    const clap_output_events_t out_events = discarding_output_events();
    // The null transport tells the plug-in that the host has no timeline.
    const clap_process_t block{0, frames, nullptr, &in, &out, 1, 1, &events, &out_events};
    p_.host_state().in_process = true;
    const clap_process_status status = p_.plugin().process(&p_.plugin(), &block);
    p_.host_state().in_process = false;
    double diff = 0.0;
    for (std::uint32_t i = 0; i < frames; ++i) {
      // Compares samples at the same index on both channels, without allowing for latency. A
      // plug-in that merely delays the signal therefore shows a large difference.
      diff = std::max({diff, std::fabs(double{out_l[i]} - in_l[i]), std::fabs(double{out_r[i]} - in_r[i])});
    }
    say(base::format("process {}: status={} max_difference={}", frames, status, diff));
    return status != CLAP_PROCESS_ERROR;
  }

  // The named test signal, or a file's samples; none when it cannot be read.
  std::optional<std::vector<float>> make_signal(const std::string& spec, std::uint32_t frames) {
    // Starts as silence of the full length, so a shorter file is padded with zeros and a longer
    // one is cut.
    std::vector<float> x(frames, 0.0f);
    if (spec == "silence") return x;
    if (spec == "impulse") {
      if (frames > 0) x[0] = 1.0f;
      return x;
    }
    // Searching backwards from position 0 can match only there, so this tests for the prefix.
    if (spec.rfind("sine:", 0) == 0) {
      // The search starts behind "sine:". In "sine:440:0.5" the second colon is at 8, so the
      // frequency is the 3 characters from 5 and the amplitude is what follows. With no second
      // colon, substr takes the rest and the amplitude is 0.1.
      const auto colon = spec.find(':', 5);
      const double freq = std::stod(spec.substr(5, colon - 5));
      const double amp = colon == std::string::npos ? 0.1 : std::stod(spec.substr(colon + 1));
      for (std::uint32_t i = 0; i < frames; ++i)
        x[i] = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * freq * i / rate_));
      return x;
    }
    std::ifstream file(spec, std::ios::binary);
    if (!file) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    std::vector<float> samples = read_samples(bytes);
    for (std::uint32_t i = 0; i < frames && i < samples.size(); ++i) x[i] = samples[i];
    return x;
  }

  // WAV (PCM 16 or float 32, first channel) or raw float samples.
  static std::vector<float> read_samples(const std::string& bytes) {
    std::vector<float> out;
    // Reads little-endian: bytes 34 12 in hex give 0x1234. Going through uint8_t keeps bytes of
    // 0x80 and above from being sign-extended. There is no bounds check, so the caller must know
    // that the bytes exist.
    const auto u16 = [&](std::size_t at) { return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8; };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (bytes.size() >= 12 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WAVE") == 0) {
      // Format 0 matches neither decoder below, so a data chunk that comes before any fmt chunk
      // yields no samples.
      std::uint32_t format = 0, channels = 1, bits = 16;
      // Each chunk is a four-byte name, a four-byte size and a body. The condition guarantees that
      // the eight header bytes can be read.
      for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::size_t size = u32(at + 4);
        const std::size_t body = at + 8;
        if (id == "fmt " && body + 16 <= bytes.size()) {
          format = u16(body);
          // At least one channel, so that a zero in the header cannot make the frame size zero.
          channels = std::max<std::uint32_t>(1, u16(body + 2));
          bits = u16(body + 14);
        } else if (id == "data") {
          // Bytes for one sample of every channel: 4 for 16-bit stereo. Below 8 bits this is 0,
          // and the frame > 0 test keeps the loop from standing still.
          const std::size_t frame = channels * (bits / 8);
          // The stated size may reach past the end of the file; reading stops at whichever comes
          // first.
          const std::size_t end = std::min(bytes.size(), body + size);
          // Steps by whole frames but reads only at each frame's start, which is the first
          // channel. An incomplete last frame is dropped.
          for (std::size_t f = body; frame > 0 && f + frame <= end; f += frame) {
            if (format == 3 && bits == 32) {
              const std::uint32_t b = u32(f);
              float v;
              // Copies the bit pattern instead of converting the integer's value.
              std::memcpy(&v, &b, sizeof v);
              out.push_back(v);
            } else if (format == 1 && bits == 16) {
              // The int16 cast restores the sign: 0x8000 becomes -32768 and so -1.0, while 0x7FFF
              // gives just under 1.0.
              out.push_back(static_cast<float>(static_cast<std::int16_t>(u16(f))) / 32768.0f);
            }
          }
          return out;
        }
        // Chunks are padded to even lengths: a body of 5 bytes is followed by one filler byte, so
        // the next header is 6 bytes on.
        at = body + size + (size & 1);
      }
      return out;
    }
    // Without a WAV header the bytes are taken as floats in the machine's own byte order. Ten
    // bytes give two samples, and the last two bytes are dropped.
    out.resize(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
  }

  bool render(const std::string& spec, std::uint32_t frames, const std::string& out_path) {
    if (!active_) {
      say("render: not active");
      return false;
    }
    const auto signal = make_signal(spec, frames);
    if (!signal) {
      say("render: cannot read " + spec);
      return false;
    }
    const std::vector<float>& x = *signal;
    // The output is kept at full length for the measurements, while the input buffers hold one
    // block and are refilled each time.
    std::vector<float> out_l(frames), out_r(frames);
    std::vector<float> in_l(max_frames_), in_r(max_frames_);
    EventList list;
    const clap_input_events_t events = list.as_input();
    const clap_output_events_t out_events = discarding_output_events();
    for (std::uint32_t start = 0; start < frames; start += max_frames_) {
      // The last block takes what is left: 1000 frames with a maximum of 512 run as 512 and 488.
      const std::uint32_t n = std::min(max_frames_, frames - start);
      // The plug-in gets copies, so the signal it is measured against stays unchanged even if it
      // writes to its inputs.
      std::copy_n(x.begin() + start, n, in_l.begin());
      std::copy_n(x.begin() + start, n, in_r.begin());
      float* ins[] = {in_l.data(), in_r.data()};
      // Each block writes straight to its place in the full output, so nothing has to be joined
      // afterwards.
      float* outs[] = {out_l.data() + start, out_r.data() + start};
      clap_audio_buffer_t in{ins, nullptr, 2, 0, 0};
      clap_audio_buffer_t out{outs, nullptr, 2, 0, 0};
      const clap_process_t block{static_cast<std::int64_t>(start), n, nullptr, &in, &out, 1, 1, &events, &out_events};
      p_.host_state().in_process = true;
      const clap_process_status status = p_.plugin().process(&p_.plugin(), &block);
      p_.host_state().in_process = false;
      if (status == CLAP_PROCESS_ERROR) {
        say("render: process failed");
        return false;
      }
    }
    // Delivers a callback requested during the blocks before the latency is read.
    p_.pump_main_thread();
    const auto* latency_ext = p_.extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
    // A plug-in without the latency extension counts as having none.
    const std::uint32_t latency = latency_ext ? latency_ext->get(&p_.plugin()) : 0;

    // peak, delay (largest cross-correlation over lags up to 1000; for a
    // periodic signal any whole period later fits as well), and gain and
    // difference over the second half against the input delayed by the
    // reported latency
    std::size_t peak = 0;
    // The strict comparison keeps the first of several equal peaks. This and the figures below use
    // the left output only.
    for (std::size_t i = 0; i < frames; ++i)
      if (std::fabs(out_l[i]) > std::fabs(out_l[peak])) peak = i;
    std::size_t delay = 0;
    double best = -1.0;
    for (std::size_t lag = 0; lag <= 1000 && lag < frames; ++lag) {
      double c = 0.0;
      // The sum is largest where the shifted input lines up with the output. An impulse that comes
      // out at sample 64 gives a nonzero sum at lag 64 alone.
      for (std::size_t i = lag; i < frames; ++i) c += double{out_l[i]} * x[i - lag];
      // Ties keep the smaller lag. For silence every sum is 0, which beats the starting -1 once,
      // so the delay is 0.
      if (c > best) {
        best = c;
        delay = lag;
      }
    }
    double in2 = 0.0, out2 = 0.0, diff = 0.0;
    // Only the second half counts, which leaves the start-up of the plug-in out of gain and
    // difference.
    for (std::size_t i = frames / 2; i < frames; ++i) {
      // The index is unsigned, so i - latency would wrap around and read outside the signal.
      if (i < latency) continue;
      in2 += double{x[i - latency]} * x[i - latency];
      out2 += double{out_l[i]} * out_l[i];
      diff = std::max(diff, std::fabs(double{out_l[i]} - x[i - latency]));
    }
    // The sums are powers, hence the factor 10: half the amplitude gives a ratio of 0.25, or about
    // -6.02 dB. If either sum is zero there is no logarithm to take, and -999 is printed.
    const double gain_db = in2 > 0.0 && out2 > 0.0 ? 10.0 * std::log10(out2 / in2) : -999.0;
    say(base::format("render {} {}: latency={} peak_at={} delay={} gain_db={:.4} max_difference_at_latency={:.3e}", spec,
                     frames, latency, peak, delay, gain_db, diff));
    if (!out_path.empty()) {
      std::ofstream(out_path, std::ios::binary)
          .write(reinterpret_cast<const char*>(out_l.data()), static_cast<std::streamsize>(out_l.size() * sizeof(float)));
    }
    return true;
  }

  // Only a reference: the loaded plug-in has to outlive the session.
  LoadedPlugin& p_;
  const clap_plugin_params_t* params_ = nullptr;
  const clap_plugin_state_t* state_ = nullptr;
  bool active_ = false;
  // Stays 0 until an activation succeeds; process and render check active_ before using it.
  std::uint32_t max_frames_ = 0;
  double rate_ = 48000.0;
};

}  // namespace
}  // namespace test_host

// Exits with 2 for missing arguments, 1 when loading or a command fails, and 0 when every command
// succeeded.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: zel-clap-host PLUGIN.clap [describe|ports|params|remote|get P|set P TEXT|save F|load F|"
               "activate RATE MAX|process FRAMES|render SIGNAL FRAMES [OUT]|deactivate]...\n",
               stderr);
    return 2;
  }
  auto loaded = test_host::LoadedPlugin::load(argv[1]);
  if (!loaded) {
    std::fputs(("error: " + loaded.error() + "\n").c_str(), stderr);
    return 1;
  }
  bool ok;
  {
    // The inner scope ends the session, and with it any activation, while the plug-in still
    // exists. The loaded plug-in itself is destroyed only when main returns.
    test_host::Session session(**loaded);
    // Skips the program name and the library path. With no further words the span is empty, and
    // the run succeeds after loading alone.
    ok = session.run(std::span<char*>(argv + 2, static_cast<std::size_t>(argc - 2)));
  }
  std::fflush(stdout);
  return ok ? 0 : 1;
}

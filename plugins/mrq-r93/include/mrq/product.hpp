#pragma once
// Who the plug-in is: every text the host, a VST3 wrapper or the About panel
// shows of the product, in one place.
namespace mrq::product {

inline constexpr const char* kPluginId = "com.zel-plugin.mrq-r93";
inline constexpr const char* kName = "ZEL MRQ-R93";
inline constexpr const char* kVendor = "ZEL Plugin";
inline constexpr const char* kVersion = "1.2.1";
inline constexpr const char* kDescription =
    "Octave graphic equalizer, 10 bands, two channels — real-time component-level model of the whole channel";

// The maker's web site (also the manual's address) and contact address.
inline constexpr const char* kWebsiteUrl = "https://zel-plugin.example/mrq-r93";
inline constexpr const char* kContactEmail = "support@zel-plugin.example";

// VST3 identity when a wrapper presents the plug-in as VST3: the 16 bytes of
// the component id, and the subcategories.
inline constexpr const char kVst3ComponentId[17] = "QxeVno2W1OctavEq";
inline constexpr const char* kVst3Subcategories = "Fx|EQ";

}  // namespace mrq::product

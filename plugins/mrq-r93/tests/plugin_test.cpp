/*
 * Checks what a host learns about the plugin before audio runs: the CLAP descriptor, the VST3
 * information, the channel layouts and the answer of initialize to good and bad sample rates.
 * Hosts use the ids to find the plugin again in saved projects, so they are compared literally.
 */
#include "mrq/plugin.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "mrq/descriptor.hpp"

namespace mrq {
namespace {

TEST(Descriptor, WhoThePluginIs) {
  const clap_plugin_descriptor_t& d = build_plugin_descriptor();
  // Hosts may keep this pointer, so repeated calls must return the same object.
  EXPECT_EQ(&d, &build_plugin_descriptor()) << "made once";
  EXPECT_STREQ(d.id, "com.zel-plugin.mrq-r93");
  EXPECT_STREQ(d.name, "ZEL MRQ-R93");
  EXPECT_STREQ(d.vendor, "ZEL Plugin");
  EXPECT_STREQ(d.version, "1.2.1");
  EXPECT_EQ(d.support_url, nullptr);
  EXPECT_STREQ(d.url, d.manual_url);
  EXPECT_EQ(d.clap_version.major, 1u);
  EXPECT_EQ(d.clap_version.minor, 2u);
  EXPECT_EQ(d.clap_version.revision, 2u);
  const char* const features[] = {"audio-effect", "stereo", "mono", "equalizer", "mastering"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(d.features[i], features[i]);
  EXPECT_EQ(d.features[5], nullptr) << "five features and the end of the list";
}

TEST(Descriptor, Vst3Information) {
  const clap_plugin_factory_as_vst3_t& f = as_vst3_factory_info();
  EXPECT_STREQ(f.vendor, "ZEL Plugin");
  EXPECT_STREQ(f.vendor_url, build_plugin_descriptor().url);
  EXPECT_NE(std::strchr(f.email_contact, '@'), nullptr);
  // The index counts the plugins of the factory. There is one, so index 1 gives null.
  const clap_plugin_info_as_vst3_t* info = f.get_vst3_info(&f, 0);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info, &as_vst3_plugin_info());
  EXPECT_STREQ(info->vendor, "ZEL Plugin");
  EXPECT_STREQ(info->features, "Fx|EQ");
  ASSERT_NE(info->componentId, nullptr);
  // componentId points to an array, so sizeof gives its 16 bytes. The id has no closing zero,
  // hence memcmp instead of a string comparison.
  EXPECT_EQ(sizeof *info->componentId, 16u);
  EXPECT_EQ(std::memcmp(*info->componentId, "QxeVno2W1OctavEq", 16), 0);
  EXPECT_EQ(f.get_vst3_info(&f, 1), nullptr);
}

// Records the latency that initialize reports; 99 stands for no report yet.
class NoLatency final : public framework::InitContext {
 public:
  void set_latency(std::uint32_t samples) override { latency = samples; }
  std::uint32_t latency = 99;
};

TEST(EqualizerPlugin, InitializeRefusesRatesThatAreNotPositiveAndFinite) {
  EqualizerPlugin plugin;
  EXPECT_EQ(plugin.sample_rate(), 48000.0) << "until the first initialize";
  NoLatency context;
  const auto& layout = audio_layouts()[0];
  // NaN needs its own case because it fails every ordered comparison: a check for rate <= 0 alone
  // would let it through.
  for (const float bad : {0.0f, -0.0f, -44100.0f, std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_FALSE(plugin.initialize(layout, {bad, 1, 512, framework::ProcessMode::Realtime}, context)) << bad;
    EXPECT_EQ(plugin.sample_rate(), 48000.0) << "a refused rate changes nothing";
  }
  // The same instance is used again, which shows that refused calls don't block a later valid one.
  EXPECT_TRUE(plugin.initialize(layout, {96000.0f, 1, 512, framework::ProcessMode::Offline}, context));
  EXPECT_EQ(plugin.sample_rate(), 96000.0);
  EXPECT_TRUE(plugin.offline());
  EXPECT_EQ(context.latency, plugin.plugin_latency());
}

// The order counts: the initialize test takes index 0 as its layout.
TEST(EqualizerPlugin, OffersStereoThenMono) {
  const auto layouts = audio_layouts();
  ASSERT_EQ(layouts.size(), 2u);
  EXPECT_EQ(layouts[0].main_input_channels, 2u);
  EXPECT_EQ(layouts[0].main_output_channels, 2u);
  EXPECT_EQ(layouts[1].main_input_channels, 1u);
  EXPECT_EQ(layouts[1].main_output_channels, 1u);
}

}  // namespace
}  // namespace mrq

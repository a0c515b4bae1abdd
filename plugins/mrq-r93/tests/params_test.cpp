/*
 * Pins down the parameter set that hosts and saved states depend on: ids, order, names, defaults,
 * ranges, display texts and persisted fields. It also checks the conversions from stored values to
 * pot position, oversampling factor and transformer drive. Each test makes its own set with
 * default_params, so a change in one doesn't reach another.
 */
#include "mrq/params.hpp"

#include <gtest/gtest.h>

#include <set>

#include "mrq/persisted_fields.hpp"

namespace mrq {
namespace {

// Indexed from 0 while the band ids count from 1: l_band_6 is labelled "L 1 kHz".
const char* const kBandLabels[] = {"31.5 Hz", "63 Hz", "125 Hz", "250 Hz", "500 Hz",
                                   "1 kHz",   "2 kHz", "4 kHz",  "8 kHz",  "16 kHz"};

// Twelve entries for the left, twelve for the right and five shared ones make 29. Within a side, 0
// to 9 are the bands, 10 is the level and 11 the EQ switch, so the right level sits at 12 + 10 =
// 22.
TEST(Params, TheListHas29EntriesInHostOrder) {
  const auto p = default_params();
  const framework::ParamList list = p->list_params();
  ASSERT_EQ(list.size(), 29u);
  std::set<std::string> ids;
  // A set drops duplicates, so a repeated id would make it smaller than the list.
  for (const auto& e : list) ids.insert(e.id);
  EXPECT_EQ(ids.size(), 29u) << "ids are unique";

  for (int side = 0; side < 2; ++side) {
    const std::string id_prefix = side == 0 ? "l_" : "r_";
    const std::string group = side == 0 ? "L" : "R";
    const ChannelParams& ch = side == 0 ? p->l : p->r;
    for (int b = 0; b < 10; ++b) {
      const auto& e = list[side * 12 + b];
      EXPECT_EQ(e.id, id_prefix + "band_" + std::to_string(b + 1));
      EXPECT_EQ(e.group, group);
      // Addresses are compared: the entry must point at the parameter inside the set, or a write
      // through the list would miss it.
      EXPECT_EQ(e.param, &ch.band[b]);
      EXPECT_EQ(e.param->name(), group + " " + kBandLabels[b]);
    }
    EXPECT_EQ(list[side * 12 + 10].id, id_prefix + "level");
    EXPECT_EQ(list[side * 12 + 10].param->name(), group + " Level");
    EXPECT_EQ(list[side * 12 + 11].id, id_prefix + "eq_on");
    EXPECT_EQ(list[side * 12 + 11].param->name(), group + " EQ On");
    EXPECT_EQ(list[side * 12 + 11].group, group);
  }
  // The shared parameters follow both sides from index 24 on and belong to no group.
  const char* const tail[][2] = {{"power", "Power"},
                                 {"mode", "Stereo Mode"},
                                 {"os", "Oversampling"},
                                 {"xfmr", "Output Transformer"},
                                 {"xsat", "Transformer Saturation"}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(list[24 + i].id, tail[i][0]);
    EXPECT_EQ(list[24 + i].param->name(), tail[i][1]);
    EXPECT_EQ(list[24 + i].group, "");
  }
}

TEST(Params, AFreshSetHoldsTheDefaults) {
  const auto p = default_params();
  for (const ChannelParams* ch : {&p->l, &p->r}) {
    for (const auto& band : ch->band) {
      EXPECT_EQ(band.value(), 0.0f);
      EXPECT_EQ(band.min(), -15.0);
      EXPECT_EQ(band.max(), 15.0);
      EXPECT_EQ(band.unit(), " dB");
      EXPECT_EQ(band.smoother().duration_ms(), 30.0);
      // The band formatter gives only "+3.5"; the unit adds " dB".
      EXPECT_EQ(band.text_for(3.46, true), "+3.5 dB");
    }
    EXPECT_EQ(ch->level.value(), 0.4872f);
    EXPECT_EQ(ch->level.smoother().duration_ms(), 30.0);
    // The unit is empty because the level's text already ends in " dB"; a unit here would show it
    // twice.
    EXPECT_EQ(ch->level.unit(), "");
    EXPECT_EQ(ch->level.text_for(ch->level.plain(), true), "+0.0 dB");
    EXPECT_TRUE(ch->eq_on.value());
  }
  EXPECT_TRUE(p->power.value());
  EXPECT_EQ(p->mode.value(), StereoMode::Stereo);
  // The value is a choice, not a factor: 1 stands for 2×.
  EXPECT_EQ(p->os.value(), 1);
  EXPECT_EQ(p->os.text_for(1, true), "2×");
  EXPECT_FALSE(p->xfmr.value());
  EXPECT_EQ(p->xsat.value(), TransformerSaturation::P6);
  EXPECT_EQ(p->xsat.text_for(2, true), "+6 dB");
  EXPECT_EQ(p->editor_state->size(), (framework::WindowSize{1315, 250}));
  EXPECT_EQ(p->selected->read(), Selected{});
}

// Presets store the ids, so changing one would break presets that hold it; the names are for
// display. The order matters too, since the numeric value is an index into it.
TEST(Params, EnumVariantsAndTheirIds) {
  const auto p = default_params();
  const auto modes = p->mode.variants();
  ASSERT_EQ(modes.size(), 2u);
  EXPECT_EQ(modes[0].id, "link");
  EXPECT_EQ(modes[0].name, "Link");
  EXPECT_EQ(modes[1].id, "stereo");
  const char* const sat[][2] = {{"m12", "-12 dB"}, {"z0", "0 dB"}, {"p6", "+6 dB"}, {"p12", "+12 dB"}, {"p18", "+18 dB"}};
  const auto xsat = p->xsat.variants();
  ASSERT_EQ(xsat.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(xsat[i].id, sat[i][0]);
    EXPECT_EQ(xsat[i].name, sat[i][1]);
  }
}

// Out-of-range input is handled in two ways. Pot position and oversampling go to the nearest end,
// so choice 9 still gives factor 4, while the drive falls back to its lowest value: index 5 gives
// -12 dB, not 18.
TEST(Params, BandPotPositionAndOtherUses) {
  EXPECT_EQ(band_pot_position(-15.0), 0.0);
  EXPECT_EQ(band_pot_position(0.0), 0.5);
  EXPECT_EQ(band_pot_position(15.0), 1.0);
  EXPECT_EQ(band_pot_position(-30.0), 0.0);
  EXPECT_EQ(band_pot_position(40.0), 1.0);
  EXPECT_EQ(oversampling_factor(0), 1u);
  EXPECT_EQ(oversampling_factor(1), 2u);
  EXPECT_EQ(oversampling_factor(2), 4u);
  EXPECT_EQ(oversampling_factor(9), 4u);
  EXPECT_EQ(oversampling_factor(-3), 1u);
  const double drive[] = {-12.0, 0.0, 6.0, 12.0, 18.0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(transformer_drive_db(i), drive[i]);
  EXPECT_EQ(transformer_drive_db(5), -12.0) << "outside 1..4 drives at -12 dB";
  EXPECT_EQ(transformer_drive_db(-1), -12.0);
}

// Each field is kept as JSON text under its own key. A fresh set writes its defaults; reading
// other texts must then reach the editor state and the selection held by the same set.
TEST(Params, ThePersistedFieldsGoThroughTheSet) {
  const auto p = default_params();
  const framework::FieldMap fresh = p->serialize_persisted_fields();
  EXPECT_EQ(fresh, (framework::FieldMap{{"editor-state", R"({"size":[1315,250]})"},
                                        {"preset", R"({"category":"","name":"","user":false})"}}));
  p->deserialize_persisted_fields({{"editor-state", R"({"size":[1052,206]})"},
                                   {"preset", R"({"category":"User","name":"A","user":true})"}});
  EXPECT_EQ(p->editor_state->size(), (framework::WindowSize{1052, 206}));
  EXPECT_EQ(p->selected->read(), (Selected{"User", "A", true}));
}

}  // namespace
}  // namespace mrq

// The preset browser without any drawing: listing, applying, the selection
// kept in step with the persisted record, and the modified mark.
#include "mrq_common/gui_presets/preset_browser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "preset_fixture.hpp"

namespace mrq_common::gui::testing {
namespace {

using namespace std::chrono_literals;

// Maps the band range of -15 to +15 dB onto 0 to 1: 0 dB gives 0.5 and 2.5 dB gives 17.5 / 30,
// about 0.583.
float band_normalised(float db) { return (db + 15.0f) / 30.0f; }

TEST_F(PresetBrowserTest, NewBrowserOverEmptyFolderListsFactoryPresetsOnly) {
  // Stops the test on a wrong count, since the loop below indexes all six entries.
  ASSERT_EQ(browser_.entries.size(), 6u);
  const std::vector<std::string> names = {"Init", "Air", "Loudness", "Mud Cut", "Presence", "Telephone"};
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(browser_.entries[i].name, names[i]);
  EXPECT_EQ(browser_.category, "Init");
  EXPECT_FALSE(browser_.selection);
  EXPECT_TRUE(browser_.status.empty());
  EXPECT_FALSE(browser_.last_synced);
  EXPECT_FALSE(browser_.save_dialog_open || browser_.delete_armed || browser_.modified);
}

TEST_F(PresetBrowserTest, ApplyingSendsOneGesturePerChangedParameterInListOrder) {
  // Band 1 is moved because Air brings it back to 0 dB, which must show up as an edit. Power is
  // switched off to show that applying leaves it alone.
  ASSERT_TRUE(set_->l.band[0].set_plain(3.0));
  ASSERT_TRUE(set_->power.set_plain(0.0));
  apply(index_of("Mastering", "Air", false));

  // Seven gestures are expected: band 1 on the left, then bands 8, 9 and 10 on the left and the
  // same on the right. Parameters already at their target get no gesture at all.
  std::vector<Edit> want = {{'b', "l_band_1"}, {'s', "l_band_1", band_normalised(0.0f)}, {'e', "l_band_1"}};
  for (const char* side : {"l_", "r_"}) {
    for (const auto& [band, db] : {std::pair{8, 1.0f}, {9, 2.5f}, {10, 4.0f}}) {
      const std::string id = side + std::string("band_") + std::to_string(band);
      want.push_back({'b', id});
      want.push_back({'s', id, band_normalised(db)});
      want.push_back({'e', id});
    }
  }
  EXPECT_EQ(host_->edits, want);
  EXPECT_FALSE(set_->power.value());

  host_->edits.clear();
  apply(index_of("Mastering", "Air", false));
  EXPECT_TRUE(host_->edits.empty()) << "the same preset twice changes nothing";
}

TEST_F(PresetBrowserTest, ApplyingInitRestoresEveryDefaultButPower) {
  ASSERT_TRUE(set_->os.set_plain(2.0));
  ASSERT_TRUE(set_->mode.set_plain(0.0));
  ASSERT_TRUE(set_->xsat.set_plain(4.0));
  // Picks the other of the two states whatever the default is, so the parameter is certain to need
  // a reset.
  ASSERT_TRUE(set_->xfmr.set_plain(1.0 - set_->xfmr.default_plain()));
  ASSERT_TRUE(set_->r.level.set_plain(0.9));
  ASSERT_TRUE(set_->l.eq_on.set_plain(0.0));
  ASSERT_TRUE(set_->power.set_plain(0.0));
  apply(0);
  for (const auto& p : host_->params()) {
    if (p.id == "power") {
      EXPECT_EQ(p.param->plain(), 0.0);
    } else {
      EXPECT_EQ(p.param->plain(), p.param->default_plain()) << p.id;
    }
  }
  // The ids come in the order of the parameter list, not in the order they were changed above, and
  // power is missing.
  EXPECT_EQ(host_->set_ids(), (std::vector<std::string>{"l_eq_on", "r_level", "mode", "os", "xfmr", "xsat"}));
}

TEST_F(PresetBrowserTest, FactoryPresetSetsOversamplingBackToItsDefault) {
  ASSERT_TRUE(set_->os.set_plain(2.0));
  // Oversampling starts at 2 and ends at 1, its default, so applying a factory preset does not
  // leave the user's choice in place.
  apply(index_of("Effect", "Telephone", false));
  EXPECT_EQ(set_->os.value(), 1);
}

// Stored values of every kind, and ids the plug-in does not take.
struct KindCase {
  const char* params_json;
  const char* id;
  float before;  // normalised value before applying
  float after;   // expected normalised value after it
};

TEST_F(PresetBrowserTest, StoredValuesOfEveryKindBecomeTheirNormalisedTarget) {
  // The start value differs from the target wherever a change is expected. For "mono" it is 0,
  // which is not the default of mode, so staying at 0 rules out a reset to the default as well. A
  // bool on a band is read as the end of its normalised range, and 40 dB is cut to the top of the
  // range, 1.0.
  const KindCase cases[] = {
      {R"("mode": {"string": "link"})", "mode", 1.0f, 0.0f},
      {R"("mode": {"string": "mono"})", "mode", 0.0f, 0.0f},  // not a variant: left alone
      {R"("mode": {"i32": 0})", "mode", 1.0f, 0.0f},
      {R"("xsat": {"string": "p18"})", "xsat", 0.5f, 1.0f},
      {R"("l_band_3": {"bool": true})", "l_band_3", 0.5f, 1.0f},
      {R"("l_band_3": {"f32": 40.0})", "l_band_3", 0.5f, 1.0f},  // clamped to +15 dB
      {R"("os": {"f32": 0.0})", "os", 0.5f, 0.0f},
      {R"("power": {"bool": false})", "power", 1.0f, 1.0f},  // never applied
      {R"("l_eq_on": {"bool": false})", "l_eq_on", 1.0f, 0.0f},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.params_json);
    // The same file is rewritten for each case, with an unknown id added that has to be skipped
    // without an edit.
    write_user_preset("K/k.json", std::string(c.params_json) + R"(, "nonexistent": {"f32": 1.0})");
    refresh_preset_browser(browser_, std::nullopt);
    ASSERT_TRUE(host_->param(c.id).set_normalized(c.before));
    // Drops what the reset at the end of the previous round recorded; setting the start value
    // above goes straight to the parameter and records nothing.
    host_->edits.clear();
    apply(index_of("K", "k", true));
    EXPECT_FLOAT_EQ(host_->param(c.id).normalized(), c.after);
    for (const Edit& e : host_->edits) EXPECT_NE(e.id, "nonexistent");
    apply(0);  // back to the defaults for the next case
  }
}

TEST_F(PresetBrowserTest, MovesBelowTheThresholdSendNoEdit) {
  // Near 0.55 one float step is 6e-8, below the threshold, and two are 1.2e-7.
  const float one_step = std::nextafter(band_normalised(1.0f), 1.0f);
  // Floats between 0.5 and 1 are 2^-24 apart, about 6e-8, so this band is off its target by about
  // 1.2e-7 and has to be sent, while band 8 with a single step is not.
  const float two_steps = std::nextafter(std::nextafter(band_normalised(2.5f), 1.0f), 1.0f);
  ASSERT_TRUE(set_->l.band[7].set_normalized(one_step));
  ASSERT_TRUE(set_->l.band[8].set_normalized(two_steps));
  // The tiny offset has to survive being stored in the parameter. If it were rounded away, band 8
  // would already be on target and its missing edit would prove nothing.
  ASSERT_EQ(set_->l.band[7].normalized(), one_step);
  apply(index_of("Mastering", "Air", false));
  const auto ids = host_->set_ids();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "l_band_8"), 0);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "l_band_9"), 1);
}

TEST_F(PresetBrowserTest, EmptyUserPresetActsLikeInit) {
  // The file stores no parameters, and what a preset does not store goes back to its default, so
  // band 5 returns from -6 to 0 dB.
  write_user_preset("e.json", "");
  refresh_preset_browser(browser_, std::nullopt);
  ASSERT_TRUE(set_->l.band[4].set_plain(-6.0));
  apply(index_of("User", "e", true));
  EXPECT_EQ(set_->l.band[4].value(), 0.0f);
}

TEST_F(PresetBrowserTest, ApplyingSelectsAndResetsTheBarState) {
  // All three are set to stale values first, so the checks below show that applying resets them.
  browser_.delete_armed = true;
  browser_.status = "deleted";
  browser_.modified = true;
  apply(index_of("Mix", "Presence", false));
  EXPECT_EQ(selected_name(), "Mix/Presence");
  EXPECT_EQ(browser_.category, "Mix");
  EXPECT_FALSE(browser_.modified || browser_.delete_armed);
  EXPECT_TRUE(browser_.status.empty());
  EXPECT_EQ(browser_.modified_check_after, now_ + kModifiedHold);
}

// The hold starts when the preset is applied. At 249 ms a difference is not yet looked at; at 250
// ms, the limit itself, it is, and the hold is cleared. From then on each sync compares at once,
// so the mark is gone at 260 ms, when band 10 is back at Air's 4 dB.
TEST_F(PresetBrowserTest, ModifiedMarkWaitsForTheHoldThenFollowsEveryFrame) {
  SharedSelected shared;
  apply(index_of("Mastering", "Air", false));
  // Puts the selection into the record so that the syncs below see no change there and only the
  // mark can move.
  store_selection(browser_, shared);
  ASSERT_TRUE(set_->l.band[9].set_plain(-3.0));

  sync_selection(browser_, shared, *host_, now_ + 249ms);
  EXPECT_FALSE(browser_.modified) << "held off";
  sync_selection(browser_, shared, *host_, now_ + 250ms);
  EXPECT_TRUE(browser_.modified);
  EXPECT_FALSE(browser_.modified_check_after);

  ASSERT_TRUE(set_->l.band[9].set_plain(4.0));
  sync_selection(browser_, shared, *host_, now_ + 260ms);
  EXPECT_FALSE(browser_.modified);
  EXPECT_EQ(selected_name(), "Mastering/Air") << "an unchanged record keeps the selection";
}

TEST_F(PresetBrowserTest, UnknownVariantTextCountsAsModified) {
  // Applying skips the unknown text, but no current value can match it either, so the mark appears
  // without any parameter being touched.
  write_user_preset("m.json", R"("mode": {"string": "mono"})");
  refresh_preset_browser(browser_, std::nullopt);
  SharedSelected shared;
  apply(index_of("User", "m", true));
  store_selection(browser_, shared);
  sync_selection(browser_, shared, *host_, now_ + 1s);
  EXPECT_TRUE(browser_.modified);
}

// What a record written by the host selects on the next frame.
struct RecordCase {
  Selected record;
  const char* selected;  // "category/name", or "-"
  const char* category;  // the shown category afterwards
};

TEST_F(PresetBrowserTest, RecordFromTheHostIsMatchedAgainstTheList) {
  // Makes two entries called Mastering/Loudness that differ only in the user flag, which the
  // record then has to tell apart.
  write_user_preset("Mastering/Loudness.json", "");
  refresh_preset_browser(browser_, std::nullopt);
  const RecordCase cases[] = {
      {{"Mastering", "Air", false}, "Mastering/Air", "Mastering"},
      {{"Mastering", "Air", true}, "-", "Init"},  // no user Air
      {{"Mastering", "Loudness", true}, "Mastering/Loudness", "Mastering"},
      {{"Mastering", "air", false}, "-", "Init"},  // case matters
      {{"Mix", "", false}, "-", "Init"},
      {{"", "", false}, "-", "Init"},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.selected);
    browser_.category = "Init";
    // Forgets the record handled in the previous round, so each new record is looked at afresh
    // with no selection left over.
    browser_.last_synced.reset();
    browser_.selection.reset();
    SharedSelected shared;
    shared.write(c.record);
    sync_selection(browser_, shared, *host_, now_);
    EXPECT_EQ(selected_name(), c.selected);
    EXPECT_EQ(browser_.category, c.category);
    if (const PresetEntry* e = browser_.selected_entry()) {
      EXPECT_EQ(e->user, c.record.user);
    }
    // Writes the bar's selection back. For a matched record this changes nothing; for one without
    // a match the bar has no selection and the record becomes empty.
    store_selection(browser_, shared);
    EXPECT_EQ(shared.read(), browser_.selected_entry() ? c.record : Selected{}) << "an unmatched record is cleared";
  }
}

TEST_F(PresetBrowserTest, RecordIsWrittenOnlyWhenTheBarSelectionChanged) {
  SharedSelected shared;
  apply(index_of("Mastering", "Air", false));
  store_selection(browser_, shared);
  EXPECT_EQ(shared.read(), (Selected{"Mastering", "Air", false}));

  // The host loads a state between two frames: the bar follows it.
  shared.write({"Mix", "Mud Cut", false});
  // The bar's selection has not changed since it was last stored, so nothing is written. Writing
  // here would overwrite what the host has just loaded, before the sync below could pick it up.
  store_selection(browser_, shared);
  EXPECT_EQ(shared.read(), (Selected{"Mix", "Mud Cut", false})) << "an unchanged bar writes nothing";
  sync_selection(browser_, shared, *host_, now_);
  EXPECT_EQ(selected_name(), "Mix/Mud Cut");
  EXPECT_EQ(browser_.category, "Mix");
  // The six sets come from applying Air at the start, three bands on each side. Following the
  // record only moves the selection, since the host restores the parameter values itself.
  EXPECT_EQ(host_->set_ids().size(), 6u) << "following the record applies nothing";
}

TEST_F(PresetBrowserTest, DuplicateUserEntriesAlwaysResolveToTheFirst) {
  // Both files are listed as User/x, one lying in the folder itself and one in its User subfolder.
  // They take indices 6 and 7 after the factory presets, and a lookup by target or by record must
  // agree on 6.
  write_user_preset("x.json", "");
  write_user_preset("User/x.json", "");
  refresh_preset_browser(browser_, PresetTarget{"User", "x"});
  ASSERT_EQ(browser_.entries.size(), 8u);
  const std::size_t first = 6;
  EXPECT_EQ(browser_.selection, first);
  EXPECT_EQ(browser_.entries[first].path, preset_dir() / "x.json");
  EXPECT_EQ(find_selected_entry({"User", "x", true}, browser_.entries), first);
}

TEST_F(PresetBrowserTest, RefreshWithoutAMatchSelectsNothingAndKeepsTheCategory) {
  apply(index_of("Mix", "Presence", false));
  // Targets are matched against user entries only, so the selection is lost although Mix/Presence
  // is in the list.
  refresh_preset_browser(browser_, PresetTarget{"Mix", "Presence"});  // a factory entry is no target
  EXPECT_FALSE(browser_.selection);
  EXPECT_EQ(browser_.category, "Mix");
  write_user_preset("Mix/n.json", "");
  // The file is new since the last listing, and one call both lists it and selects it.
  refresh_preset_browser(browser_, PresetTarget{"Mix", "n"});
  EXPECT_EQ(selected_name(), "Mix/n");
}

}  // namespace
}  // namespace mrq_common::gui::testing

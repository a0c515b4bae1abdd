// What the bar's controls do to the browser and the preset folder.
#include "mrq_common/gui_presets/preset_actions.hpp"

#include <gtest/gtest.h>

#include "mrq_common/preset/preset.hpp"
#include "preset_fixture.hpp"

namespace mrq_common::gui::testing {
namespace {

namespace fs = std::filesystem;

// Takes the category first, the other way round from PresetEntry's name-first member order, so the
// two strings must not be passed through in sequence.
PresetEntry entry(std::string category, std::string name, bool user) {
  return {std::move(name), std::move(category), {}, std::nullopt, user};
}

// The names and user flags are all the same, so only the categories and their order can influence
// what category_list returns.
std::vector<std::string> categories(std::initializer_list<const char*> cs) {
  std::vector<PresetEntry> entries;
  for (const char* c : cs) entries.push_back(entry(c, "p", true));
  return category_list(entries);
}

// Entries arrive in list order and the result keeps that order, dropping a category already seen.
// "User" goes at the end only when the list has no exact "User" of its own.
TEST(CategoryListTest, OffersEachCategoryOnceAndUserAtLeastOnce) {
  using V = std::vector<std::string>;
  EXPECT_EQ(categories({"Init", "Mastering", "Mastering", "Mix", "Mix", "Effect"}),
            (V{"Init", "Mastering", "Mix", "Effect", "User"}));
  EXPECT_EQ(categories({}), V{"User"});
  // Case variants: the first form stays; exactly "User" is still appended.
  EXPECT_EQ(categories({"Init", "user", "User"}), (V{"Init", "user", "User"}));
  // "mix" folds to the same key as the earlier "MIX" and is dropped, so the spelling that comes
  // first is the one offered.
  EXPECT_EQ(categories({"Init", "MIX", "mix"}), (V{"Init", "MIX", "User"}));
  // Presets directly in the folder put "User" where the sort puts them.
  EXPECT_EQ(categories({"Init", "User", "Zeta"}), (V{"Init", "User", "Zeta"}));
  // Only ASCII letters fold.
  EXPECT_EQ(categories({"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"}), (V{"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", "User"}));
}

class PresetActionsTest : public PresetBrowserTest {
 protected:
  void step(int s) { step_preset(browser_, s, host_->params(), *host_, now_); }
  void pick(const char* c) { pick_category(browser_, c, host_->params(), *host_, now_); }
  // Reads the file back from disk, so a check on it covers what was written and not what the
  // browser holds in memory. The error text is only evaluated when the check fails, and a failed
  // parse then returns an empty preset because a helper with a return value cannot use ASSERT.
  preset::Preset read_preset(const fs::path& path) {
    auto p = preset::parse_preset(mrq::preset_info(), read(path));
    EXPECT_TRUE(p) << p.error();
    return p ? *p : preset::Preset{};
  }
};

// Indices here run over the six factory entries, 0 to 5. Without a selection either direction
// lands on 0; from 0 a step back gives 5, and from 5 a step forward gives 0. Loudness is 2, so a
// step forward reaches 3, Mud Cut, and the shown category moves from Mastering to Mix with it.
TEST_F(PresetActionsTest, StepsWrapOverTheWholeListAcrossCategories) {
  step(+1);
  EXPECT_EQ(selected_name(), "Init/Init") << "nothing selected: entry 0";
  // Clears the selection again so the backward step also starts from nothing; with Init still
  // selected it would wrap to Telephone.
  browser_.selection.reset();
  step(-1);
  EXPECT_EQ(selected_name(), "Init/Init");
  step(-1);
  EXPECT_EQ(selected_name(), "Effect/Telephone");
  EXPECT_EQ(browser_.category, "Effect");
  step(+1);
  EXPECT_EQ(selected_name(), "Init/Init");
  apply(index_of("Mastering", "Loudness", false));
  step(+1);
  EXPECT_EQ(selected_name(), "Mix/Mud Cut");
  EXPECT_EQ(browser_.category, "Mix");
}

// Mix has entries, so its first one is applied and moves band 4 to -3.5 dB. User has none in the
// empty folder, so only the shown category changes and the selection is dropped.
TEST_F(PresetActionsTest, PickingACategoryAppliesItsFirstPreset) {
  pick("Mix");
  EXPECT_EQ(selected_name(), "Mix/Mud Cut");
  EXPECT_FLOAT_EQ(set_->l.band[3].value(), -3.5f);

  // Forgets the edits sent for Mud Cut, so the emptiness check below speaks for the User pick
  // alone.
  host_->edits.clear();
  pick("User");
  EXPECT_EQ(browser_.category, "User");
  EXPECT_FALSE(browser_.selection);
  EXPECT_TRUE(host_->edits.empty());
  EXPECT_FLOAT_EQ(set_->l.band[3].value(), -3.5f);
}

// Both actions return without a status text, and the missing folder shows that the save did not
// even get as far as creating directories.
TEST_F(PresetActionsTest, FactoryPresetsCanNeitherBeSavedNorDeleted) {
  apply(0);
  EXPECT_FALSE(selection_is_user_preset(browser_));
  save_selected_preset(browser_, *host_);
  press_delete(browser_);
  EXPECT_FALSE(browser_.delete_armed);
  EXPECT_TRUE(browser_.status.empty());
  EXPECT_FALSE(fs::exists(preset_dir()));
}

TEST_F(PresetActionsTest, SaveAsProposesTheSelectedNameAndAUserCategoryForInit) {
  // An armed delete and an old status are planted by hand to show that opening the row clears
  // both.
  browser_.delete_armed = true;
  browser_.status = "saved";
  open_save_as(browser_);
  EXPECT_TRUE(browser_.save_dialog_open);
  EXPECT_FALSE(browser_.delete_armed);
  EXPECT_TRUE(browser_.status.empty());
  EXPECT_EQ(browser_.save_name, "");
  EXPECT_EQ(browser_.save_category, "User") << "the shown category is Init";

  // Init's name is proposed as it stands, but its category is replaced by User; for Air below both
  // name and category carry over.
  apply(0);
  open_save_as(browser_);
  EXPECT_EQ(browser_.save_name, "Init");
  EXPECT_EQ(browser_.save_category, "User");

  apply(index_of("Mastering", "Air", false));
  open_save_as(browser_);
  EXPECT_EQ(browser_.save_name, "Air");
  EXPECT_EQ(browser_.save_category, "Mastering");
}

TEST_F(PresetActionsTest, SaveAsWithoutANameKeepsTheRowOpen) {
  open_save_as(browser_);
  // Only spaces and dots: nothing usable remains as a file name, so the save is refused, and the
  // typed text has to stay in the fields for correction.
  browser_.save_name = "  ..  ";
  browser_.save_category = "Mix";
  confirm_save_as(browser_, *host_);
  EXPECT_EQ(browser_.status, "preset potrebuje meno");
  EXPECT_TRUE(browser_.save_dialog_open);
  EXPECT_EQ(browser_.save_name, "  ..  ");
  EXPECT_EQ(browser_.save_category, "Mix");

  cancel_save_as(browser_);
  EXPECT_FALSE(browser_.save_dialog_open);
  EXPECT_TRUE(browser_.status.empty()) << "Cancel clears the failed OK's text";
  EXPECT_EQ(browser_.save_name, "  ..  ") << "the fields wait for the next Save as";
}

// Typed category and name, and where the saved preset lands in the bar.
struct SaveAsCase {
  const char* category;
  const char* name;
  const char* file;      // below the user preset folder
  const char* selected;  // category/name of the new selection
};

TEST_F(PresetActionsTest, SaveAsSelectsTheFileActuallyWritten) {
  // An empty category becomes User. Characters such as '/' and '?' turn into '_', so " / " ends up
  // as the folder "_". "con" is a reserved device name on Windows and gets a leading '_'. A typed
  // ".json" is part of the name, and the extension is still added after it.
  const SaveAsCase cases[] = {
      {"", "Warm", "User/Warm.json", "User/Warm"},
      {"Mix", "a/b?c", "Mix/a_b_c.json", "Mix/a_b_c"},
      {" / ", "con", "_/_con.json", "_/_con"},
      {"Mastering", "Air", "Mastering/Air.json", "Mastering/Air"},
      {"Mix", "a.json", "Mix/a.json.json", "Mix/a.json"},
  };
  // A value off the default, so finding 6.0 under l_band_1 in each file shows that the current
  // parameters were saved. The array index counts from 0, the id from 1.
  ASSERT_TRUE(set_->l.band[0].set_plain(6.0));
  for (const SaveAsCase& c : cases) {
    SCOPED_TRACE(c.file);
    open_save_as(browser_);
    // The fields are set after opening because open_save_as fills them from the selection, which
    // by now is the preset saved in the previous round.
    browser_.save_category = c.category;
    browser_.save_name = c.name;
    confirm_save_as(browser_, *host_);
    EXPECT_EQ(browser_.status, "saved");
    EXPECT_FALSE(browser_.save_dialog_open);
    // Stops the test here if the file is missing, since the lines below read it and dereference
    // the selected entry.
    ASSERT_TRUE(fs::exists(preset_dir() / c.file));
    EXPECT_EQ(selected_name(), c.selected);
    ASSERT_TRUE(browser_.selected_entry());
    EXPECT_TRUE(browser_.selected_entry()->user);
    EXPECT_EQ(browser_.category, browser_.selected_entry()->category);
    EXPECT_EQ(read_preset(preset_dir() / c.file).params.at("l_band_1"), preset::PresetValue(6.0f));
  }
  // The user Air sits beside the factory one.
  EXPECT_EQ(index_of("Mastering", "Air", false), 1u);
  // User entries follow the six factory ones, so an index above 5 proves that the saved Air is a
  // separate entry and did not replace the one at index 1.
  EXPECT_GT(index_of("Mastering", "Air", true), 5u);
}

TEST_F(PresetActionsTest, SaveOverwritesTheSelectedUserPreset) {
  open_save_as(browser_);
  browser_.save_category = "Mix";
  browser_.save_name = "Mine";
  confirm_save_as(browser_, *host_);
  // The record has to hold the bar's selection before the first sync; an empty record would be
  // taken as a change from the host and would drop the selection.
  SharedSelected shared;
  store_selection(browser_, shared);

  ASSERT_TRUE(set_->r.band[2].set_plain(-4.5));
  // One second is well past the 250 ms during which the modified mark is held back after a preset
  // is applied.
  sync_selection(browser_, shared, *host_, now_ + std::chrono::seconds(1));
  EXPECT_TRUE(browser_.modified);

  save_selected_preset(browser_, *host_);
  EXPECT_EQ(browser_.status, "saved");
  EXPECT_EQ(selected_name(), "Mix/Mine");
  EXPECT_EQ(read_preset(preset_dir() / "Mix" / "Mine.json").params.at("r_band_3"), preset::PresetValue(-4.5f));
  sync_selection(browser_, shared, *host_, now_ + std::chrono::seconds(2));
  EXPECT_FALSE(browser_.modified) << "the file now holds the current values";
}

// A file directly in the folder is listed under User, so saving it goes to User/Old.json while
// Old.json stays. Both then read as User/Old, giving 6 + 2 = 8 entries, and the selection resolves
// to the first match, index 6, which is the old file.
TEST_F(PresetActionsTest, SaveOfAPresetDirectlyInTheFolderWritesIntoUserAndKeepsTheFirst) {
  write_user_preset("Old.json", "");
  refresh_preset_browser(browser_, std::nullopt);
  apply(index_of("User", "Old", true));
  save_selected_preset(browser_, *host_);
  EXPECT_TRUE(fs::exists(preset_dir() / "User" / "Old.json"));
  ASSERT_EQ(browser_.entries.size(), 8u);
  EXPECT_EQ(browser_.selection, 6u);
  EXPECT_EQ(browser_.selected_entry()->path, preset_dir() / "Old.json");
}

TEST_F(PresetActionsTest, FailedSaveShowsTheErrorAndKeepsTheList) {
  // A plain file named Mix blocks the category folder of that name, which makes the save fail at
  // the directory step.
  write(preset_dir() / "Mix", "a file where the category folder should be");
  write_user_preset("Keep.json", "");
  refresh_preset_browser(browser_, std::nullopt);
  apply(index_of("User", "Keep", true));
  // Taken before Later.json is written, so an unchanged count proves that the failed save did not
  // read the folder again.
  const std::size_t listed = browser_.entries.size();
  write_user_preset("Later.json", "");  // would show after a re-list
  open_save_as(browser_);
  // Only the category is changed; the name stays "Keep", as proposed from the selected preset.
  browser_.save_category = "Mix";
  confirm_save_as(browser_, *host_);
  EXPECT_TRUE(browser_.status.starts_with("priečinok presetov: ")) << browser_.status;
  EXPECT_TRUE(browser_.save_dialog_open);
  EXPECT_EQ(browser_.entries.size(), listed);
  EXPECT_EQ(selected_name(), "User/Keep");
}

TEST_F(PresetActionsTest, DeleteNeedsTwoClicksAndApplyingDisarmsIt) {
  write_user_preset("Mix/Gone.json", "");
  refresh_preset_browser(browser_, std::nullopt);
  apply(index_of("Mix", "Gone", true));

  press_delete(browser_);
  EXPECT_TRUE(browser_.delete_armed);
  EXPECT_TRUE(fs::exists(preset_dir() / "Mix" / "Gone.json"));
  // Applying the preset that is already selected still disarms, so the next press counts as a
  // first click again and leaves the file in place.
  apply(index_of("Mix", "Gone", true));
  EXPECT_FALSE(browser_.delete_armed);
  press_delete(browser_);
  EXPECT_TRUE(fs::exists(preset_dir() / "Mix" / "Gone.json")) << "re-armed only";

  press_delete(browser_);
  EXPECT_FALSE(fs::exists(preset_dir() / "Mix")) << "the emptied category folder goes too";
  EXPECT_EQ(browser_.status, "deleted");
  EXPECT_FALSE(browser_.delete_armed);
  EXPECT_FALSE(browser_.selection);
  EXPECT_EQ(browser_.category, "Mix");
  // Only the six factory presets remain. The shown category stays Mix although the selection is
  // gone.
  EXPECT_EQ(browser_.entries.size(), 6u);
}

TEST_F(PresetActionsTest, FailedDeleteShowsTheSystemTextAndStillReLists) {
  write_user_preset("Mix/Gone.json", "");
  refresh_preset_browser(browser_, std::nullopt);
  apply(index_of("Mix", "Gone", true));
  press_delete(browser_);
  // The entry is still listed and armed, but its file is gone, so the second press fails in the
  // file system. The list must be read again even then, or the dead entry would stay.
  fs::remove(preset_dir() / "Mix" / "Gone.json");  // removed behind the editor's back
  press_delete(browser_);
  EXPECT_FALSE(browser_.status.empty());
  EXPECT_NE(browser_.status, "deleted");
  EXPECT_FALSE(browser_.selection);
  EXPECT_EQ(browser_.entries.size(), 6u);
}

}  // namespace
}  // namespace mrq_common::gui::testing

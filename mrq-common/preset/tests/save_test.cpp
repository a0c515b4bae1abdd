/*
 * Tests saving and deleting user presets on a real temporary folder. A save cleans the category
 * and name into file names, writes a hidden temporary file and renames it into place, so a failed
 * save leaves the earlier file whole. The results are read back through the parser and the
 * listing. Deletion takes an entry of the list, and the refusal cases show which entries and paths
 * it will not touch.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "mrq_common/preset/save.hpp"
#include "temp_folder.hpp"
#include "test_product.hpp"

namespace mrq_common::preset {
namespace {

namespace fs = std::filesystem;
using testing::test_product;

TEST(SanitizeFileName, Table) {
  const std::string seventy(70, 'a');
  // Forbidden characters, control characters and invalid bytes each become one underscore, and
  // dots and spaces are trimmed from both ends. "../../etc/passwd" first turns into
  // ".._.._etc_passwd" and then loses its leading dots. The names con, nul and lpt3 get a leading
  // underscore in either case, but only as the whole name: con.x stays.
  struct Case {
    std::string name;
    // The limit is 64 characters, not bytes: 63 letters plus é take 65 bytes and stay whole.
    // Trimming also follows the cut: 63 letters and ". tail" are cut after the dot, which is then
    // removed.
    std::string file;
  } cases[] = {
      {"", ""},
      {"  ..  ", ""},
      {"..", ""},
      {".", ""},
      {"../../etc/passwd", "_.._etc_passwd"},
      {"a/b?c", "a_b_c"},
      {"a\tb", "a_b"},
      {"<>:\"/\\|?*", "_________"},
      {"a\x7F\xC2\x85z", "a__z"},  // DEL and U+0085 inside the name
      {"\xC2\xA0 name\xE3\x80\x80", "name"},
      {"con", "_con"},
      {"CON", "_CON"},
      {"Lpt3", "_Lpt3"},
      {"nul", "_nul"},
      {"com5", "com5"},
      {"con.x", "con.x"},
      {"nul1", "nul1"},
      {" .con. ", "_con"},
      {"a.json", "a.json"},
      {"Žltý kôň", "Žltý kôň"},
      {"bad\xFF" "byte", "bad_byte"},
      {"nul\0byte", "nul_byte"},
      {seventy, std::string(64, 'a')},
      {std::string(63, 'a') + ". tail", std::string(63, 'a')},
      {std::string(64, 'a') + "é", std::string(64, 'a')},
      {std::string(63, 'a') + "éb", std::string(63, 'a') + "é"},
  };
  // A std::string made from a plain literal ends at the first NUL, so the table row holds only
  // "nul". The explicit length 8 keeps the zero byte. The index has to follow this row if rows are
  // added above it.
  cases[21].name = std::string("nul\0byte", 8);
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.name), c.file) << c.name;
}

class SavePreset : public testing::TempFolderTest {
 protected:
  fs::path dir() const { return root_ / "ZEL" / "TEST-1" / "presets"; }
  // Includes power, which the test product excludes, so that a test can show it is left out of the
  // file.
  static SavedState state(float band) {
    return SavedState{.version = "1",
                      .params = {{"l_band_1", band}, {"power", false}, {"mode", std::string("link")}},
                      .fields = {}};
  }
};

TEST_F(SavePreset, WritesTheSanitisedNamesAndReadsBack) {
  const auto path = save_user_preset(test_product(), "Mix", " a/b?c ", state(2.5f));
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, dir() / "Mix" / "a_b_c.json");
  const auto p = parse_preset(test_product(), read(*path));
  ASSERT_TRUE(p) << p.error();
  // The name stored in the file is the cleaned one too, so it agrees with the file name.
  EXPECT_EQ(*p, preset_from_current(test_product(), "a_b_c", "Mix", state(2.5f)));
  EXPECT_FALSE(p->params.contains("power"));
  EXPECT_EQ(read(*path), write_preset(*p));
  // The iterator also returns hidden files, so a leftover temporary file would make the count 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir() / "Mix"), fs::directory_iterator()), 1)
      << "no temporary file is left";

  const auto list = list_presets(test_product(), dir());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].name, "a_b_c");
  EXPECT_EQ(list[2].category, "Mix");
}

TEST_F(SavePreset, CategoryFolders) {
  // A category is cleaned like a name, but an empty result falls back to User instead of being
  // refused. "../.." becomes ".._.." and, after trimming, "_", so it stays inside the presets
  // folder.
  struct Case {
    const char* category;
    const char* folder;
  } cases[] = {{"", "User"}, {" . . ", "User"}, {"Mix", "Mix"}, {"/", "_"}, {"..", "User"}, {"../..", "_"}};
  for (const auto& c : cases) {
    const auto path = save_user_preset(test_product(), c.category, "n", state(0.0f));
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, dir() / c.folder / "n.json") << c.category;
  }
}

TEST_F(SavePreset, SavingAgainReplacesTheFile) {
  const auto first = save_user_preset(test_product(), "Mix", "n", state(1.0f));
  const auto second = save_user_preset(test_product(), "Mix", "n", state(-3.0f));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  const auto p = parse_preset(test_product(), read(*second));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->params.at("l_band_1"), PresetValue(-3.0f));
}

TEST_F(SavePreset, Refusals) {
  // Trimming leaves nothing of this name, so it counts as missing, and that is found before a
  // folder is created.
  EXPECT_EQ(save_user_preset(test_product(), "Mix", "  ..  ", state(0.0f)).error(), "preset potrebuje meno");
  EXPECT_EQ(save_user_preset(test_product(), "Mix", "", state(0.0f)).error(), "preset potrebuje meno");
  EXPECT_FALSE(fs::exists(dir())) << "nothing is written";

  // A regular file in the folder's place makes creating the category fail, which has its own
  // message prefix, apart from write errors.
  write(dir() / "Blocked", "a file where the category folder should be");
  const auto blocked = save_user_preset(test_product(), "Blocked", "n", state(0.0f));
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("priečinok presetov: ")) << blocked.error();

  fs::create_directories(dir() / "Mix" / "n.json");  // a folder in the final file's place
  // A file cannot be renamed over a directory, so this save gets as far as its last step and has
  // to clean up after itself.
  const auto rename_fails = save_user_preset(test_product(), "Mix", "n", state(0.0f));
  ASSERT_FALSE(rename_fails);
  EXPECT_TRUE(rename_fails.error().starts_with("zápis: ")) << rename_fails.error();
  EXPECT_FALSE(fs::exists(dir() / "Mix" / ".n.json.tmp")) << "the temporary file is removed";
}

TEST_F(SavePreset, AFailedWriteKeepsTheEarlierFile) {
  const auto path = save_user_preset(test_product(), "Mix", "n", state(1.0f));
  ASSERT_TRUE(path);
  const std::string before = read(*path);
  // A link planted at the temporary name is not followed: the write fails.
  fs::create_symlink(root_ / "elsewhere", dir() / "Mix" / ".n.json.tmp");
  // The link's target does not exist, so a write that followed the link would create
  // root_/elsewhere.
  const auto again = save_user_preset(test_product(), "Mix", "n", state(5.0f));
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().starts_with("zápis: ")) << again.error();
  EXPECT_FALSE(fs::exists(root_ / "elsewhere"));
  EXPECT_EQ(read(*path), before);
}

TEST_F(SavePreset, DeleteRemovesTheFileAndItsEmptiedFolder) {
  const auto a = save_user_preset(test_product(), "Mix", "a", state(0.0f));
  const auto b = save_user_preset(test_product(), "Mix", "b", state(0.0f));
  const auto c = save_user_preset(test_product(), "Solo", "c", state(0.0f));
  ASSERT_TRUE(a && b && c);
  const auto list = list_presets(test_product(), dir());
  // Two built-in entries, then Mix/a, Mix/b and Solo/c at 2 to 4. The list is a snapshot, so these
  // indices stay valid while files disappear.
  ASSERT_EQ(list.size(), 5u);
  ASSERT_TRUE(delete_user_preset(test_product(), list[2]));  // Mix/a
  EXPECT_FALSE(fs::exists(*a));
  EXPECT_TRUE(fs::exists(dir() / "Mix")) << "the folder still holds b";
  ASSERT_TRUE(delete_user_preset(test_product(), list[4]));  // Solo/c
  EXPECT_FALSE(fs::exists(dir() / "Solo"));
  // Clearing emptied folders stops at the category; the presets folder itself remains.
  EXPECT_TRUE(fs::exists(dir()));

  // The file of this entry is already gone: a second delete is an error with a message, not a
  // silent success.
  const auto gone = delete_user_preset(test_product(), list[2]);
  ASSERT_FALSE(gone);
  EXPECT_FALSE(gone.error().empty());
}

TEST_F(SavePreset, DeleteRefusesBuiltInEntriesAndForeignPaths) {
  const auto list = list_presets(test_product(), dir());
  EXPECT_EQ(delete_user_preset(test_product(), list[0]).error(), "továrenský preset sa zmazať nedá");

  write(root_ / "outside.json", "keep");
  write(dir() / "Mix" / "notes.txt", "keep");
  write(dir() / ".hidden" / "x.json", "keep");
  write(dir() / "A" / "B" / "x.json", "keep");
  // All these entries claim to be user presets, so it is the path that has to be refused. The
  // presets folder lies three levels below root_, so the first dotted path really reaches
  // outside.json, although its text begins with the presets folder. The others are not .json,
  // hidden, too deep, the folder itself or relative.
  for (const fs::path& path : {root_ / "outside.json", dir() / ".." / ".." / ".." / "outside.json",
                               dir() / "Mix" / ".." / ".." / "outside.json", dir() / "Mix" / "notes.txt",
                               dir() / ".hidden" / "x.json", dir() / "A" / "B" / "x.json", dir(), fs::path("x.json")}) {
    const PresetEntry entry{"x", "User", {}, path, true};
    EXPECT_FALSE(delete_user_preset(test_product(), entry)) << path;
  }
  EXPECT_TRUE(fs::exists(root_ / "outside.json"));
  EXPECT_TRUE(fs::exists(dir() / "Mix" / "notes.txt"));
  EXPECT_TRUE(fs::exists(dir() / ".hidden" / "x.json"));
  EXPECT_TRUE(fs::exists(dir() / "A" / "B" / "x.json"));
}

}  // namespace
}  // namespace mrq_common::preset

/*
 * Checks how presets are found: which folder the environment selects, how built-in entries and
 * files on disk merge into one ordered list, and which files are left out. The fixture tests work
 * under a temporary root that the base fixture has set as $APPDATA, and compare category/name rows
 * or whole entries. The comparison function is also tested directly, with hand-made entries that
 * need no folder.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "mrq_common/preset/list.hpp"
#include "mrq_common/preset/values.hpp"
#include "temp_folder.hpp"
#include "test_product.hpp"

namespace mrq_common::preset {
namespace {

namespace fs = std::filesystem;
using testing::test_product;

class PresetList : public testing::TempFolderTest {
 protected:
  // Spelled out by hand instead of calling user_preset_dir, so that the folder test has an
  // independent value to compare with. Valid only once SetUp has filled root_.
  fs::path dir() const { return root_ / "ZEL" / "TEST-1" / "presets"; }

  // A valid preset file of the test product whose name member is `name`.
  static std::string preset_text(const std::string& name = "x", const std::string& plugin = "com.zel-plugin.test",
                                 int version = 1) {
    Preset p{"zel-preset", static_cast<std::uint32_t>(version), plugin, name, "", "", {{"l_band_1", 1.0f}}};
    return write_preset(p);
  }

  // (user, category, name) of the entries after the built-in ones.
  std::vector<std::string> user_rows() const {
    // Keeps the order of the list, so one comparison with a literal vector checks both sorting and
    // filtering.
    std::vector<std::string> rows;
    for (const auto& e : list_presets(test_product(), dir())) {
      if (e.user) rows.push_back(e.category + "/" + e.name);
    }
    return rows;
  }
};

TEST_F(PresetList, FolderFromTheEnvironment) {
  EXPECT_EQ(user_preset_dir(test_product()), dir());
  ::setenv("APPDATA", "relative/path", 1);
  ::setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
  // APPDATA is set but relative, so the lookup moves on to XDG_DATA_HOME.
  EXPECT_EQ(user_preset_dir(test_product()), root_ / "xdg" / "ZEL" / "TEST-1" / "presets")
      << "a relative folder is not used";
  ::unsetenv("APPDATA");
  ::setenv("XDG_DATA_HOME", "", 1);
  const char* home = std::getenv("HOME");
  // With APPDATA unset and XDG_DATA_HOME empty, the home folder is next. Without an absolute HOME
  // there is no expected path to build, so the check is skipped.
  if (home && fs::path(home).is_absolute()) {
    EXPECT_EQ(user_preset_dir(test_product()), fs::path(home) / ".local/share/ZEL/TEST-1/presets");
  }
  ::unsetenv("XDG_DATA_HOME");
}

TEST_F(PresetList, BuiltInEntriesFirstWithoutAFolder) {
  const auto list = list_presets_default_dir(test_product());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "Init");
  EXPECT_EQ(list[0].category, "Init");
  EXPECT_EQ(list[0].preset, init_preset(test_product()));
  EXPECT_EQ(list[1].name, "Lift");
  EXPECT_EQ(list[1].category, "Mastering");
  for (const auto& e : list) {
    EXPECT_FALSE(e.user);
    EXPECT_FALSE(e.path);
  }
  EXPECT_FALSE(fs::exists(dir())) << "listing creates nothing";
}

TEST_F(PresetList, OrderAndCategories) {
  write(dir() / "mix" / "b.json", preset_text());
  write(dir() / "Mix" / "A.json", preset_text());
  write(dir() / "c.json", preset_text());
  write(dir() / "Mastering" / "Lift.json", preset_text("Lift"));
  write(dir() / "Ελλάδα" / "Σ.json", preset_text());
  write(dir() / "Foo.json", preset_text("Another name"));
  // Names compare in lower case: by raw bytes "Foo" would come before "c". The stored name
  // "Another name" does not appear, because the file name decides. Files directly in the folder
  // get the category User. Mix and mix are two folders here, so the test needs a case-sensitive
  // file system.
  EXPECT_EQ(user_rows(), (std::vector<std::string>{"Mastering/Lift", "Mix/A", "mix/b", "User/c", "User/Foo",
                                                   "Ελλάδα/Σ"}));
  const auto list = list_presets(test_product(), dir());
  ASSERT_EQ(list.size(), 8u);
  // A built-in entry and a user file share the category and name Mastering/Lift. Both stay in the
  // list, told apart by the user flag.
  EXPECT_EQ(list[1].name, "Lift");
  EXPECT_FALSE(list[1].user) << "the built-in entry keeps its place";
  EXPECT_TRUE(list[2].user);
  EXPECT_EQ(list[2].path, dir() / "Mastering" / "Lift.json");
  EXPECT_EQ(list[2].preset.params.at("l_band_1"), PresetValue(1.0f));
}

TEST_F(PresetList, LeavesOutWhatIsNotAPresetOfTheProduct) {
  // The extension is matched with its case, and a bare ".json" has no name in front of it.
  // ".x.json.tmp" has the form of the temporary file that a save uses.
  for (const char* name : {"x.JSON", "x.json.tmp", ".json", "x.txt", ".x.json.tmp"}) write(dir() / name, preset_text());
  write(dir() / "foreign.json", preset_text("x", "com.other.eq"));
  write(dir() / "newer.json", preset_text("x", "com.zel-plugin.test", 2));
  write(dir() / "bom.json", "\xEF\xBB\xBF" + preset_text());
  std::string latin1 = preset_text("cafe");
  latin1.replace(latin1.find("cafe"), 4, "caf\xE9");
  write(dir() / "latin1.json", latin1);
  write(dir() / "damaged.json", preset_text().substr(0, 40));
  // Trailing spaces are legal JSON whitespace, so it is the size alone that rules this file out.
  write(dir() / "huge.json", preset_text() + std::string(kMaxPresetBytes, ' '));
  write(dir() / ".hidden" / "h.json", preset_text());
  // Categories are one level deep, so a file two folders down is not listed.
  write(dir() / "Cat" / "Inner" / "deep.json", preset_text());
  write(dir() / "Empty" / "notes.txt", "x");
  // Opening a FIFO for reading blocks until a writer appears, so a listing that opened this one
  // like a normal file would hang the test.
  ASSERT_EQ(::mkfifo((dir() / "pipe.json").c_str(), 0600), 0);
  write(dir() / "ok.json", preset_text());
  EXPECT_EQ(user_rows(), (std::vector<std::string>{"User/ok"}));
}

TEST_F(PresetList, UnreadableFolderGivesTheBuiltInEntries) {
  write(dir() / "ok.json", preset_text());
  fs::permissions(dir(), fs::perms::none);
  // Root passes over the permission bits and would still see the file.
  if (::geteuid() != 0) {
    EXPECT_TRUE(user_rows().empty());
  }
  fs::permissions(dir(), fs::perms::owner_all);
  EXPECT_EQ(user_rows(), (std::vector<std::string>{"User/ok"}));
}

TEST(PresetEntries, CompareLowerCasesCategoryThenName) {
  const auto entry = [](std::string category, std::string name) {
    return PresetEntry{std::move(name), std::move(category), {}, std::nullopt, true};
  };
  EXPECT_TRUE(compare_preset_entries(entry("Mix", "A"), entry("mix", "b")));
  EXPECT_FALSE(compare_preset_entries(entry("mix", "b"), entry("Mix", "A")));
  // The comparison is strict, as std::sort requires: entries that differ only in case give false.
  EXPECT_FALSE(compare_preset_entries(entry("MIX", "a"), entry("mix", "A"))) << "equal under the comparison";
  EXPECT_TRUE(compare_preset_entries(entry("User", "ab"), entry("User", "abc"))) << "a prefix sorts first";
  EXPECT_TRUE(compare_preset_entries(entry("Zz", "x"), entry("Äa", "x"))) << "bytes of UTF-8, not a collation";
  EXPECT_TRUE(compare_preset_entries(entry("User", "ΣΑΣ"), entry("User", "σασα")))
      << "a final sigma (U+03C2) sorts before the other sigma";
}

}  // namespace
}  // namespace mrq_common::preset

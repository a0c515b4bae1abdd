/*
 * Checks reading of stored data files and of the named sections within them, then the environment
 * switch. The file tests go from raw bytes through unscrambling to parsed lists, and pin the fatal
 * messages for bad input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solver/hidden.hpp"

namespace {

using namespace solver;

TEST(StoredFile, BytesOfTheDataFile) {
  const auto bytes = stored_file("solver_names.txt");
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes[0], '#');
  EXPECT_EQ(unscramble(bytes).size(), bytes.size());
  EXPECT_EQ(unscramble_string(bytes), unscramble(bytes));
}

TEST(StoredFile, MissingFileIsAProgramError) {
  EXPECT_DEATH(stored_file("no_such_file.txt"), "stored file missing: no_such_file.txt");
}

TEST(Unscramble, InvalidUtf8IsFatal) {
  // 0xff never occurs in UTF-8, so decoding has to fail at the second byte.
  const unsigned char bad[] = {'a', 0xff};
  EXPECT_DEATH(unscramble(bad), "skr");
  EXPECT_DEATH(unscramble_string(bad), "netlist");
}

TEST(HiddenList, SectionsAndComments) {
  EXPECT_EQ(hidden_list("solver_names.txt", "switches"), (std::vector<std::string>{"SW1", "SW2", "SW3"}));
  EXPECT_EQ(hidden_name("solver_names.txt", "rail_positive"), "VCC");
  // Trailing comments on name lines are not names.
  const auto refs = hidden_list("default_model_names.txt", "tolerance_refs");
  // 101 entries end in R55, so the names are not simply R1 to R101 in sequence.
  ASSERT_EQ(refs.size(), 101u);
  EXPECT_EQ(refs.front(), "R1");
  EXPECT_EQ(refs.back(), "R55");
  EXPECT_DEATH(hidden_list("solver_names.txt", "nothing"), "no such section");
  // The section exists but holds three names, and hidden_name accepts just one.
  EXPECT_DEATH(hidden_name("solver_names.txt", "switches"), "expected one name");
}

TEST(HiddenLists, ElaboratorReferences) {
  EXPECT_EQ(plain_diode_refs(), (std::vector<std::string>{"D91", "D92"}));
  EXPECT_EQ(gain_capped_opamp_refs(), (std::vector<std::string>{"U91"}));
}

TEST(Nofast, ReadsTheEnvironment) {
  // The initialiser itself reads the variable every time it runs.
  ASSERT_EQ(setenv("ZEL_NOFAST", "0", 1), 0);
  // Presence counts, not value: "0", "1" and empty all give false, while unset gives true.
  EXPECT_FALSE(read_nofast());
  ASSERT_EQ(setenv("ZEL_NOFAST", "1", 1), 0);
  EXPECT_FALSE(read_nofast());
  ASSERT_EQ(setenv("ZEL_NOFAST", "", 1), 0);
  EXPECT_FALSE(read_nofast());
  ASSERT_EQ(setenv("ZEL_NOFAST", "\xff", 1), 0);  // not valid Unicode: ignored
  EXPECT_TRUE(read_nofast());
  // Also leaves the process-wide environment without the variable for later tests.
  ASSERT_EQ(unsetenv("ZEL_NOFAST"), 0);
  EXPECT_TRUE(read_nofast());
}

}  // namespace

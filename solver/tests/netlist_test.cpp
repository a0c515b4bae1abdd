/*
 * Checks the netlist reader from the bottom up: text to a nested list, that list to components and
 * nets, and a file on disk to the same result. Each stage returns either a value or an error
 * string, and the tests compare the exact text of both, so rewording a message breaks them. Lexer
 * results are first rendered to one string, which lets a single table hold trees and errors alike.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "solver/netlist.hpp"

namespace {

using solver::Sexpr;

// Renders a tree compactly: atoms in brackets, lists in parentheses.
std::string show(const Sexpr::List& list) {
  // Calls itself once per nesting level. The brackets show where an atom ends: ("a b") gives ([a
  // b]), while two atoms would give ([a] [b]).
  std::string out = "(";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ' ';
    out += list[i].is_atom() ? "[" + list[i].atom() + "]" : show(list[i].list());
  }
  return out + ")";
}

struct LexCase {
  const char* text;
  const char* expect;  // rendered tree, or the error text
};

TEST(ReadSexpr, LexerAndErrors) {
  // Rules pinned here: a later top-level list replaces an earlier one, so (a)(b) yields ([b]); an
  // unclosed list or string reports the same error as empty input; a quote inside a bare atom is
  // an ordinary character; a backslash in a string keeps the next character as it is, so \n
  // becomes n.
  const LexCase cases[] = {
      {"", "prázdny vstup"},
      {" \t\n\u3000 ", "prázdny vstup"},
      {"(export (components)", "prázdny vstup"},
      {"(a)(b)", "([b])"},
      {"(a) b", "atóm mimo zoznamu"},
      {"x", "atóm mimo zoznamu"},
      {"\"q\"", "atóm mimo zoznamu"},
      {")", "nevyvážená )"},
      {"(a))", "nevyvážená )"},
      {"()", "()"},
      {"(a\"b c)", "([a\"b] [c])"},
      {"(\"a b\")", "([a b])"},
      {"(\"a\\\"b\" c)", "([a\"b] [c])"},
      {"(\"a\\\\b\\n\")", "([a\\bn])"},
      {"(\"ab\"cd)", "([ab] [cd])"},
      {"(\"open", "prázdny vstup"},
      {"(x \"open)", "prázdny vstup"},
      {"(\"trail\\", "prázdny vstup"},
      {"(a\u00a0b\u2003c)", "([a] [b] [c])"},
      {"(a(b)c)", "([a] ([b]) [c])"},
      {"(\u00e1tom \"\u017e\")", "([\u00e1tom] [\u017e])"},
  };
  for (const auto& c : cases) {
    auto r = solver::read_sexpr(c.text);
    const std::string got = r ? show(*r) : r.error();
    EXPECT_EQ(got, c.expect) << "input: " << c.text;
  }
}

TEST(ReadSexpr, RefusesInvalidUtf8) {
  auto r = solver::read_sexpr("(a \xff)");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "text nie je platné UTF-8");
}

TEST(ReadSexpr, DeepNestingDoesNotRecurse) {
  // Only success is checked, because show() would recurse 200000 levels. The result is also
  // destroyed at the end of the test, so freeing the tree must cope with this depth too.
  const std::string deep = std::string(200000, '(') + std::string(200000, ')');
  auto r = solver::read_sexpr(deep);
  ASSERT_TRUE(r);
}

constexpr const char* kExtraction = R"(
(export (version "E")
  (nets
    (net (code "1") (name "/in") (node (ref "R1") (pin "1")))
    (net (code "2") (name "//in") (node (ref "R2") (pin "1")) (node (ref "R2") (pin "2")))
    (net (code "3") (name "out") (node (ref "R1") (pin "2")) (node (ref "R2") (pin "2")))
    (net (code "4") (node (ref "X1") (pin "1")))
    (junk))
  (libraries (library (logical "Device")))
  (components
    (comp (ref "R1") (value "4k7") (libsource (lib "Device") (part "R")))
    (comp (ref "R2") (value "10k"))
    (comp (ref) (value (nested)) (libsource (part)))
    (notcomp (ref "Q9"))
    (comp (ref "U1") (ref "U2") (value "TL072") (libsource (part "TL072") (part "X")))))
)";

TEST(ParseKicadNetlist, Extraction) {
  auto r = solver::parse_kicad_netlist(kExtraction);
  ASSERT_TRUE(r) << r.error();
  const auto& nl = *r;
  // The notcomp entry is skipped, but the comp with an empty ref still counts.
  ASSERT_EQ(nl.components.size(), 4u);
  EXPECT_EQ(nl.components[0].ref, "R1");
  EXPECT_EQ(nl.components[0].value, "4k7");
  EXPECT_EQ(nl.components[0].part, "R");
  EXPECT_EQ(nl.components[1].part, "");  // no libsource
  EXPECT_EQ(nl.components[2].ref, "");   // (ref) has no value
  EXPECT_EQ(nl.components[2].value, "");  // value is a list
  EXPECT_EQ(nl.components[3].ref, "U1");  // first entry counts
  EXPECT_EQ(nl.components[3].part, "TL072");

  // /in and //in collapse into "in"; the later net wins with its pins.
  ASSERT_EQ(nl.nets.size(), 3u);
  EXPECT_EQ(nl.nets.at("in"), (std::vector<std::string>{"R2.1", "R2.2"}));
  EXPECT_EQ(nl.nets.at("out"), (std::vector<std::string>{"R1.2", "R2.2"}));
  // A net without a name is stored under the empty string, and (junk) adds nothing.
  EXPECT_EQ(nl.nets.at(""), (std::vector<std::string>{"X1.1"}));
  // A pin on two nets maps to the later one; R1.1 keeps its (replaced) net name.
  EXPECT_EQ(nl.pin_nets.at("R2.2"), "out");
  EXPECT_EQ(nl.pin_nets.at("R1.1"), "in");
  EXPECT_EQ(nl.pin_nets.at("X1.1"), "");
}

TEST(ParseKicadNetlist, MissingSections) {
  // Components are looked up before nets, a bare atom named nets is not a section, and a reader
  // error passes through unchanged.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"(export (nets))", "netlist: časť 1"},
      {"(export (components (comp (ref \"R1\"))))", "netlist: časť 2"},
      {"(export (components) (nets)", "prázdny vstup"},
      {"(export (components) nets)", "netlist: časť 2"},
  };
  for (const auto& c : cases) {
    auto r = solver::parse_kicad_netlist(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(ReadNetlistFile, FileErrors) {
  auto missing = solver::read_netlist_file("/nonexistent/x.net");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");

  const std::string path = testing::TempDir() + "bad_utf8.net";
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // read. The final 0xC3 opens a two-byte sequence that the file end cuts off.
  std::ofstream(path, std::ios::binary) << "(export (components) (nets)) \xc3";
  auto bad = solver::read_netlist_file(path);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "stream did not contain valid UTF-8");

  // A directory opens but cannot be read: the read error, not an empty text.
  auto dir = solver::read_netlist_file("/");
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error(), "Is a directory");
}

TEST(ReadNetlistFile, Example) {
  // ZEL_SOURCE_DIR must expand to a string literal, since it is joined to the path at compile
  // time.
  auto r = solver::read_netlist_file(ZEL_SOURCE_DIR "/examples/band.net");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->components.size(), 4u);
  EXPECT_EQ(r->nets.at("out").size(), 4u);
}

}  // namespace

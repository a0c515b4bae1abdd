/*
 * Builds tolerance and capacitor tables by joining reference names read through hidden_list with
 * the numbers kept here. Tolerance bounds are written as runs of consecutive positions, which
 * build_tolerance_table expands while checking that they leave no gap or overlap. Capacitor groups
 * pair one name with one value. Position is the only link between a name and its number, so the
 * checks catch a wrong count but not a changed order. Each table is built on first access and
 * shared afterwards.
 */
#include "solver/model_tables.hpp"

#include <span>

#include "base/format.hpp"
#include "fatal.hpp"
#include "solver/hidden.hpp"

namespace solver {
namespace {

// Bounds for the positions first..last of a tolerance table.
struct BoundsRun {
  // Both ends are inclusive, so a run for a single position has first == last.
  std::size_t first, last;
  // Fractions of the nominal value: -0.1 and 1.0 mean -10 % and +100 %.
  double lo, hi;
};

// Symmetric bounds: pm(0, 5, 0.02) gives six positions -0.02 and 0.02. The overload with one
// position is chosen by the number of arguments.
constexpr BoundsRun pm(std::size_t first, std::size_t last, double x) { return {first, last, -x, x}; }
constexpr BoundsRun pm(std::size_t at, double x) { return {at, at, -x, x}; }
// For bounds that differ in size on the two sides, as with the electrolytic capacitors.
constexpr BoundsRun span_of(std::size_t first, std::size_t last, double lo, double hi) {
  return {first, last, lo, hi};
}
constexpr BoundsRun span_of(std::size_t at, double lo, double hi) { return {at, at, lo, hi}; }

// Electrolytic capacitors: -10/+100 % and -20/+80 %.
constexpr double kE1Lo = -0.1, kE1Hi = 1.0, kE2Lo = -0.2, kE2Hi = 0.8;

// Covers positions 0 to 100. Inserting a name in the middle of the stored list means shifting
// every later run and raising the count in default_tolerance_table.
constexpr BoundsRun kDefaultBounds[] = {
    pm(0, 5, 0.02),   pm(6, 0.05),      pm(7, 0.02),      pm(8, 0.05),      pm(9, 15, 0.02),
    pm(16, 18, 0.05), pm(19, 0.3),      pm(20, 23, 0.05), pm(24, 25, 0.1),  pm(26, 28, 0.05),
    pm(29, 0.2),      pm(30, 0.1),      pm(31, 32, 0.02), pm(33, 0.1),      pm(34, 37, 0.02),
    pm(38, 39, 0.1),  pm(40, 41, 0.05), pm(42, 0.3),      pm(43, 45, 0.05), pm(46, 0.1),
    pm(47, 48, 0.05), pm(49, 0.2),      pm(50, 0.3),      pm(51, 0.2),      pm(52, 54, 0.05),
    pm(55, 0.3),      pm(56, 0.2),      pm(57, 0.3),      pm(58, 62, 0.05), pm(63, 0.3),
    pm(64, 65, 0.05), pm(66, 0.1),      pm(67, 0.2),      pm(68, 69, 0.1),  pm(70, 72, 0.05),
    pm(73, 75, 0.1),  span_of(76, 78, kE1Lo, kE1Hi),      span_of(79, 80, kE2Lo, kE2Hi),
    span_of(81, kE1Lo, kE1Hi),          pm(82, 0.1),      span_of(83, kE1Lo, kE1Hi),
    pm(84, 85, 0.1),  span_of(86, 87, kE1Lo, kE1Hi),      pm(88, 0.1),
    span_of(89, kE1Lo, kE1Hi),          span_of(90, 91, kE2Lo, kE2Hi),
    span_of(92, 93, kE1Lo, kE1Hi),      span_of(94, 95, kE2Lo, kE2Hi),
    pm(96, 0.1),      pm(97, 98, 0.05), pm(99, 0.1),      pm(100, 0.02),
};

// Covers positions 0 to 122. Nothing checks the runs at compile time; a gap shows up as a fatal
// error when the table is first asked for.
constexpr BoundsRun kAltModelBounds[] = {
    pm(0, 0.05),      pm(1, 0.1),       pm(2, 0.05),      pm(3, 0.1),       pm(4, 0.05),
    pm(5, 0.1),       pm(6, 0.05),      pm(7, 9, 0.1),    span_of(10, kE1Lo, kE1Hi),
    pm(11, 0.1),      pm(12, 0.06098),  pm(13, 0.1),      pm(14, 0.05),     pm(15, 0.1),
    pm(16, 0.05),     pm(17, 0.1),      pm(18, 0.05),     pm(19, 0.1),      pm(20, 0.05),
    pm(21, 0.1),      pm(22, 0.05),     pm(23, 0.1),      pm(24, 0.05),     pm(25, 0.06098),
    pm(26, 0.05),     pm(27, 0.1),      pm(28, 0.05),     pm(29, 36, 0.1),  pm(37, 0.06098),
    span_of(38, 39, kE1Lo, kE1Hi),      pm(40, 41, 0.05), span_of(42, kE1Lo, kE1Hi),
    pm(43, 44, 0.05), span_of(45, kE1Lo, kE1Hi),          pm(46, 47, 0.05),
    span_of(48, kE1Lo, kE1Hi),          pm(49, 50, 0.1),  span_of(51, 52, kE1Lo, kE1Hi),
    pm(53, 0.05),     pm(54, 56, 0.1),  span_of(57, kE1Lo, kE1Hi),          pm(58, 0.05),
    pm(59, 0.01),     pm(60, 0.02),     pm(61, 64, 0.01), pm(65, 0.05),     pm(66, 104, 0.01),
    pm(105, 0.05),    pm(106, 114, 0.01), pm(115, 120, 0.05), span_of(121, 122, kE1Lo, kE1Hi),
};

// Zips the stored references with the bounds; the runs cover 0..count-1 in order.
ToleranceTable build_tolerance_table(std::string_view file, std::size_t count, std::span<const BoundsRun> runs) {
  std::vector<std::string> refs = hidden_list(file, "tolerance_refs");
  // Must come before the loop, which indexes refs up to count - 1.
  if (refs.size() != count)
    detail::fatal(base::format("{}: {} tolerance references, expected {}", file, refs.size(), count));
  ToleranceTable table;
  table.reserve(count);
  for (const BoundsRun& run : runs) {
    // table.size() is the next free position: after pm(0, 5, ...) it is 6, so the next run has to
    // start at 6. The other two tests refuse an empty run and keep refs[i] in range.
    if (run.first != table.size() || run.last < run.first || run.last >= count)
      detail::fatal("tolerance bounds do not cover the table in order");
    for (std::size_t i = run.first; i <= run.last; ++i) table.push_back({std::move(refs[i]), run.lo, run.hi});
  }
  // Catches runs that stop early; those that go too far were refused above.
  if (table.size() != count) detail::fatal("tolerance bounds do not cover the table");
  return table;
}

// The n-th name of the section gets the n-th value, so both lists must have the same length and
// order.
CapacitorTable build_capacitor_group(std::string_view section, std::span<const double> farads) {
  std::vector<std::string> refs = hidden_list("alt_model_names.txt", section);
  if (refs.size() != farads.size())
    detail::fatal(base::format("{}: {} capacitors, expected {}", section, refs.size(), farads.size()));
  CapacitorTable group;
  group.reserve(refs.size());
  for (std::size_t i = 0; i < refs.size(); ++i) group.push_back({std::move(refs[i]), farads[i]});
  return group;
}

// Capacitances in farads, so 2.2e-8 is 22 nF. Repeated values are separate parts and must stay.
constexpr double kGroupA[] = {2.2e-8, 1.5e-8, 2.2e-8, 1.5e-8, 2.2e-8, 1e-6, 1e-7, 6.8e-8, 4.7e-8, 3.3e-8, 4.7e-8};
constexpr double kGroupB[] = {1e-6, 1e-6, 3.3e-7, 1.5e-7, 6.8e-8, 1.5e-8, 4.7e-9, 2.2e-9, 1e-9, 4.7e-10, 1.5e-8};
constexpr double kGroupC[] = {4.7e-8, 3.3e-8, 4.7e-8, 3.3e-8, 1.5e-8, 1e-8,
                              6.8e-7, 4.7e-7, 6.8e-7, 4.7e-7, 2.2e-7, 1.5e-7};
constexpr double kGroupD[] = {4.7e-10, 1e-9, 1e-9, 1e-9, 1e-9};

// The span only refers to its array, which is a constant with static storage and so cannot dangle.
struct GroupSource {
  std::string_view section;
  std::span<const double> farads;
};
// The row number is the template argument of capacitor_group, so moving a row changes what the
// accessors at the end return.
constexpr GroupSource kGroups[] = {
    {"capacitor_group_a", kGroupA}, {"capacitor_group_b", kGroupB},
    {"capacitor_group_c", kGroupC}, {"capacitor_group_d", kGroupD}};

// One lazily built static per group.
template <std::size_t G>
const CapacitorTable& capacitor_group() {
  // Each instantiation has its own static, so asking for one group does not load the others.
  static const CapacitorTable group = build_capacitor_group(kGroups[G].section, kGroups[G].farads);
  return group;
}

}  // namespace

const ToleranceTable& default_tolerance_table() {
  // The count must match both the number of stored names and the last run's end plus one, here 100
  // + 1.
  static const ToleranceTable table = build_tolerance_table("default_model_names.txt", 101, kDefaultBounds);
  return table;
}

const ToleranceTable& alt_model_tolerance_table() {
  static const ToleranceTable table = build_tolerance_table("alt_model_names.txt", 123, kAltModelBounds);
  return table;
}

const CapacitorTable& capacitor_group_a() { return capacitor_group<0>(); }
const CapacitorTable& capacitor_group_b() { return capacitor_group<1>(); }
const CapacitorTable& capacitor_group_c() { return capacitor_group<2>(); }
const CapacitorTable& capacitor_group_d() { return capacitor_group<3>(); }

}  // namespace solver

// The channel circuit module and the stored channel circuit: setters, tables,
// section lists, and a consistency and response check of the netlist as our
// own elaborator sees it (small-signal AC of the elaborated sections; the
// figures agree with the ngspice run of tools/m12/channel_spice.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "m12_ac.hpp"
#include "solver/circuit.hpp"
#include "solver/elaborate.hpp"
#include "solver/m12.hpp"
#include "solver/model_module.hpp"
#include "solver/part_names.hpp"
#include "solver/value.hpp"

namespace {

using namespace solver;
using m12_test::AcSection;
using m12_test::cplx;
using m12_test::db;

// Parses and converts the stored netlist on the first call and returns the same object from then
// on. The elaborated sections and the node lookups in these tests both go through it, so a number
// from channel().nodes means the same node in an ElabOutput.
const Circuit& channel() {
  static const Circuit c = netlist_to_circuit(parse_stored_netlist(m12_netlist()));
  return c;
}

// The partition and record tests loop over this list. A section left out of it would make its
// parts count as owned by nobody.
constexpr ChannelSection kSections[] = {ChannelSection::Input, ChannelSection::Corrector, ChannelSection::Output};

// --- setters and records --------------------------------------------------------

TEST(M12FaderLaw, WiperNeverReachesATrackEnd) {
  // The argument is clamped to 0..1 before the law applies, so -1 gives exactly what 0 gives, and
  // 2 what 1 gives.
  EXPECT_EQ(m12_fader_position(-1.0), 0.0007446808510638298);
  EXPECT_EQ(m12_fader_position(0.0), 0.0007446808510638298);
  EXPECT_EQ(m12_fader_position(1.0), 0.9992553191489362);
  EXPECT_EQ(m12_fader_position(2.0), 0.9992553191489362);
  // The law is symmetric about mid travel, and the comparison is exact: a centred fader must stay
  // at 0.5 with no rounding residue.
  EXPECT_EQ(m12_fader_position(0.5), 0.5);
  ElabParams p = m12_base();
  m12_set_fader(p, 9, 1.0);
  // The record holds the wiper position after the law, not the fader value that was passed in.
  EXPECT_EQ(p.pots.at(m12_band_faders()[9]), 0.9992553191489362);
  m12_set_level_pot(p, 0.0);
  // The level potentiometer goes through the same law as the band faders, so it stops short of its
  // track end too.
  EXPECT_EQ(p.pots.at(m12_level_pot()), 0.0007446808510638298);
  m12_set_switch(p, 0);
  EXPECT_EQ(p.switches.at(m12_eq_switch()), 0);
}

TEST(M12Base, CommonSettings) {
  const ElabParams p = m12_base();
  EXPECT_EQ(p.pots.at(m12_level_pot()), 0.5127809361702128);
  // Between the ends the law is linear: 0.5 + 0.0128 * (1 - 2 * 0.00074468) = 0.51278094. The base
  // record must hold just what the setter would store for the default level.
  EXPECT_EQ(m12_fader_position(0.5128), 0.5127809361702128);  // the law at 1 - 0.4872
  ASSERT_EQ(m12_band_faders().size(), kBandCount);
  for (const auto& f : m12_band_faders()) EXPECT_EQ(p.pots.at(f), 0.5);
  // One potentiometer per band plus the level control. An extra entry would mean a name that the
  // setters here do not reach.
  EXPECT_EQ(p.pots.size(), kBandCount + 1);
  EXPECT_EQ(p.switches.size(), 1u);
  EXPECT_EQ(p.switches.at(m12_eq_switch()), 1);
  EXPECT_TRUE(p.dc_shorted_caps.empty());
  ASSERT_EQ(p.rails.size(), 2u);
  EXPECT_EQ(p.rails[0].volts, 15.0);
  EXPECT_EQ(p.rails[1].volts, -15.0);
  EXPECT_EQ(p.opamp_gain, 200000.0);
  EXPECT_TRUE(p.two_stage_opamps);
  EXPECT_TRUE(p.sw_topology);
  EXPECT_EQ(p.diode_rs, 0.66);
  EXPECT_EQ(p.seed, 0u);
  EXPECT_EQ(p.ideal_opamps, m12_unlimited_opamps());
}

TEST(M12SetCaps, PrewarpOfTheBandCapacitors) {
  const auto& caps = m12_band_capacitors();
  ASSERT_EQ(caps.size(), kBandCapacitorCount);
  ElabParams p = m12_base();
  m12_set_caps(p, 48000.0);
  // The factor is theta / tan(theta) with theta = pi * centre / fs. For 16 kHz at 48 kHz theta is
  // pi/3, so 1.0472 / 1.7321 = 0.6046.
  EXPECT_DOUBLE_EQ(p.c_values.at(caps[25]) / kBandCapacitorNominal[25], 0.6045997880780727);
  EXPECT_EQ(p.c_values.size(), kBandCapacitorCount);
  // A second call on the same record must start from the nominal values again. At 96 kHz theta is
  // pi/6 and the factor 0.9069; scaling the values left by the first call would give 0.548.
  m12_set_caps(p, 96000.0);
  EXPECT_DOUBLE_EQ(p.c_values.at(caps[25]) / kBandCapacitorNominal[25], 0.9068996821171089);
  m12_set_caps(p, 30000.0);  // theta of the 16 kHz band beyond 1.5: nominal
  EXPECT_EQ(p.c_values.at(caps[25]), kBandCapacitorNominal[25]);
  EXPECT_EQ(p.c_values.at(caps[26]), kBandCapacitorNominal[26]);
  // The cutoff is decided band by band: at 30 kHz this capacitor still gets its factor while the
  // two after it stay nominal.
  EXPECT_LT(p.c_values.at(caps[24]), kBandCapacitorNominal[24]);
}

TEST(M12New, SectionInputs) {
  const ElabParams in = m12_new(ChannelSection::Input);
  EXPECT_EQ(in.input_ohms, 100.0);
  EXPECT_EQ(in.frozen_parts, m12_input_bjts());
  EXPECT_FALSE(in.frozen_parts.empty());
  EXPECT_EQ(in.input_net_a, channel_input_1_net());
  EXPECT_EQ(in.input_net_b, channel_input_2_net());
  const ElabParams eq = m12_new(ChannelSection::Corrector);
  // The later sections are driven through a mere 10 milliohms, nearly an ideal source. The AC
  // solves below pass the matching conductance, 1 / 0.01, for their input node.
  EXPECT_EQ(eq.input_ohms, 0.01);
  EXPECT_TRUE(eq.frozen_parts.empty());
  EXPECT_EQ(eq.input_net_a, m12_input_net());
  EXPECT_EQ(eq.input_net_b, channel_input_2_net());
  const ElabParams out = m12_new(ChannelSection::Output);
  EXPECT_EQ(out.input_ohms, 0.01);
  EXPECT_TRUE(out.frozen_parts.empty());
  EXPECT_EQ(out.input_net_a, m12_corrector_net());
  for (const ChannelSection s : kSections) {
    // Two records made in a row must agree, so making one may not depend on an earlier call or
    // change what a later one gets.
    const ElabParams a = m12_new(s), b = m12_new(s);
    EXPECT_EQ(a.excluded, m12_section_parts(s));
    EXPECT_EQ(a.excluded, b.excluded);
    EXPECT_EQ(a.pots, b.pots);
    EXPECT_EQ(a.switches, b.switches);
    EXPECT_EQ(a.input_net_a, b.input_net_a);
  }
}

TEST(M12Variant, UnbalancedInsert) {
  const ElabParams v = m12_variant_params();
  EXPECT_EQ(v.opamp_gain, 45000.0);
  EXPECT_EQ(v.rails[0].volts, 15.0);
  EXPECT_EQ(v.extra_input_nets.size(), 1u);
  // The sizes add up only when both lists are taken whole and no name is dropped as a duplicate.
  EXPECT_EQ(v.excluded.size(), m12_variant_left_out_a().size() + m12_variant_left_out_b().size());
  EXPECT_EQ(v.frozen_parts, m12_variant_bjts());
  EXPECT_EQ(v.pots.at(m12_level_pot()), 0.44397);
  // every name exists in the channel
  for (const auto& net : v.extra_input_nets) EXPECT_TRUE(channel().nodes.contains(net)) << net;
}

// --- common machinery -------------------------------------------------------------

TEST(ModelModule, NamesWithHidden) {
  // The second input net follows the given name even when the list is empty; the listed names come
  // after both.
  EXPECT_EQ(names_with_hidden("n", {}), (std::vector<std::string>{"n", channel_input_2_net()}));
  const std::vector<std::string> list = {"a", "b"};
  EXPECT_EQ(names_with_hidden("n", list), (std::vector<std::string>{"n", channel_input_2_net(), "a", "b"}));
}

TEST(ModelModule, AppendAbsentIsIdempotent) {
  std::vector<std::string> target = {"R1"};
  const std::vector<std::string> names = {"R2", "R1", "R2", "R3"};
  // Each name is checked against the target as it grows, not as it was at the start. The second R2
  // is therefore skipped, and new names keep the order in which they first appear.
  append_absent(target, names);
  EXPECT_EQ(target, (std::vector<std::string>{"R1", "R2", "R3"}));
  append_absent(target, names);
  EXPECT_EQ(target, (std::vector<std::string>{"R1", "R2", "R3"}));
}

TEST(ModelModule, SectionPartsOfASmallNetlist) {
  Netlist nl;
  // R2 stands before R1 on purpose, so that the two results below show which function sorts and
  // which keeps the netlist's order.
  nl.components = {{"R2", "1k", "R"}, {"R1", "1k", "R"}, {"C1", "1n", "C"}, {"H1", "", "MountingHole"}};
  nl.pin_nets = {{"R1.1", "VCC"}, {"R1.2", "a"}, {"R2.1", "a"}, {"R2.2", "b"}, {"C1.1", "a"}, {"C1.2", "GND"}};
  const std::string common[] = {"VCC", "VEE", "GND"};
  const std::vector<BlockSpec> specs = {block_spec("blk", {"a"})};
  // R1 (rail and section net) and C1 belong; R2 reaches b; H1 has no pins
  EXPECT_EQ(section_parts(nl, common, specs), (std::vector<std::string>{"H1", "R2"}));
  // With no nets given, every component is returned, in netlist order. The section_parts result
  // above is sorted instead, H1 before R2.
  EXPECT_EQ(section_net_filter(nl, {}), (std::vector<std::string>{"R2", "R1", "C1", "H1"}));
}

TEST(ModelModule, SharedTextsAreTheSameNames) {
  // Addresses are compared here, not texts: both accessors must return the same string object.
  EXPECT_EQ(&m12_out_plus_net(), &channel_out_plus_net());
  EXPECT_EQ(m12_eq_switch(), channel_eq_switch());
  EXPECT_EQ(m12_section_parts(ChannelSection::Output), m12_section_parts(ChannelSection::Output));
}

// --- consistency of the stored circuit -------------------------------------------

TEST(M12Circuit, EveryComponentIsRecognised) {
  // Nothing in the channel is decorative, so the ignore list is empty.
  const std::set<std::string> ignored = {};
  for (const Component& c : channel().components) {
    if (!ignored.contains(c.ref)) {
      EXPECT_NE(part_kind(c.part), PartKind::Unknown) << c.ref << " " << c.part;
    }
  }
}

TEST(M12Circuit, LookedUpNamesExist) {
  std::unordered_set<std::string> refs;
  for (const Component& c : channel().components) refs.insert(c.ref);
  auto is_part = [&](const std::string& ref) { return refs.contains(ref); };
  for (const auto* list : {&m12_band_faders(), &m12_band_capacitors(), &m12_unlimited_opamps(), &m12_input_bjts(),
                           &m12_variant_left_out_a(), &m12_variant_left_out_b(), &m12_variant_bjts()})
    for (const auto& ref : *list) EXPECT_TRUE(is_part(ref)) << ref;
  // the variant's potentiometers (those ElabParams::make does not bring)
  const auto default_pots = ElabParams::make().pots;
  // Potentiometers that ElabParams::make already brings are skipped, since their names need not
  // exist in this circuit.
  for (const auto& [pot, position] : m12_variant_params().pots)
    if (!default_pots.contains(pot)) {
      EXPECT_TRUE(is_part(pot)) << pot;
    }
  EXPECT_TRUE(is_part(m12_level_pot()));
  EXPECT_TRUE(is_part(m12_eq_switch()));
  for (const std::string* net : {&m12_input_net(), &m12_corrector_net(), &m12_out_plus_net(), &m12_out_minus_net(),
                                 &channel_input_1_net(), &channel_input_2_net(), &channel_rail_positive(),
                                 &channel_rail_negative(), &channel_common_net()})
    EXPECT_TRUE(channel().nets.contains(*net)) << *net;
  // Block nets are looked up among the nodes, not the nets, because a block also lists the
  // internal nodes of its op-amps, and those are not nets.
  for (const auto& block_spec : m12_three_block_specs())
    for (const auto& net : block_spec.nets) EXPECT_TRUE(channel().nodes.contains(net)) << block_spec.name << ": " << net;
  // The stored capacitor values are the nominal ones of the band table.
  for (std::size_t i = 0; i < kBandCapacitorCount; ++i) {
    const auto it = std::find_if(channel().components.begin(), channel().components.end(),
                                 [&](const Component& c) { return c.ref == m12_band_capacitors()[i]; });
    // This has to stop the test, as the iterator is dereferenced right after it.
    ASSERT_NE(it, channel().components.end());
    const auto v = parse_value(it->value, CAPACITANCE_LETTERS);
    ASSERT_TRUE(v);
    // The tolerance is relative: capacitances in farads are so small that a fixed one would either
    // accept anything or demand exact equality.
    EXPECT_NEAR(*v, kBandCapacitorNominal[i], 1e-6 * kBandCapacitorNominal[i]) << it->ref;
  }
}

TEST(M12Circuit, NoNetNameIsAnInternalNodeName) {
  // Every name in the node map is either a net or an internal node; a clash
  // would leave a number without a name.
  EXPECT_EQ(channel().nodes.size(), channel().node_count);
  for (const Component& c : channel().components)
    for (const OpAmpUnit& u : op_amp_units(c.part))
      EXPECT_FALSE(channel().nets.contains(op_amp_unit_node_name(c.ref, u.o))) << c.ref;
}

TEST(M12Circuit, ThreeSectionsPartitionTheChannel) {
  for (const Component& c : channel().components) {
    int owners = 0;
    for (const ChannelSection s : kSections) {
      const auto& out = m12_section_parts(s);
      // The section lists name the parts left out, so a part missing from the list is owned by
      // that section and adds one. The binary search needs each list to be sorted.
      owners += !std::binary_search(out.begin(), out.end(), c.ref);
    }
    // A count of 0 would be a part that no section simulates, 2 a part simulated twice.
    EXPECT_EQ(owners, 1) << c.ref;
  }
  // Block nets: no rail, no net twice across the three blocks, and every
  // net and internal node that a section's parts touch.
  std::set<std::string> seen;
  for (std::size_t b = 0; b < 3; ++b) {
    for (const auto& net : m12_three_block_specs()[b].nets) {
      // The set lives across all three blocks, so a net repeated in another block fails just like
      // one repeated in its own.
      EXPECT_TRUE(seen.insert(net).second) << net;
      EXPECT_NE(net, channel_rail_positive());
      EXPECT_NE(net, channel_rail_negative());
      EXPECT_NE(net, channel_common_net());
    }
  }
  for (const ChannelSection s : kSections) {
    const auto& block_spec = m12_block_specs(s).front();
    const std::set<std::string> own(block_spec.nets.begin(), block_spec.nets.end());
    const auto& out = m12_section_parts(s);
    for (const Component& c : channel().components) {
      if (std::binary_search(out.begin(), out.end(), c.ref)) continue;
      for (const OpAmpUnit& u : op_amp_units(c.part))
        EXPECT_TRUE(own.contains(op_amp_unit_node_name(c.ref, u.o))) << block_spec.name << ": " << c.ref;
    }
  }
}

TEST(M12Circuit, EndNetsAreOwnedByTheirSections) {
  const auto& t = m12_three_block_specs();
  auto owns = [](const BlockSpec& b, const std::string& net) {
    return std::find(b.nets.begin(), b.nets.end(), net) != b.nets.end();
  };
  EXPECT_TRUE(owns(t[0], m12_input_net()));
  EXPECT_TRUE(owns(t[1], m12_corrector_net()));
  EXPECT_TRUE(owns(t[2], m12_out_plus_net()));
  EXPECT_TRUE(owns(t[2], m12_out_minus_net()));
  // The one-block tables of the later sections own the net they are driven at.
  EXPECT_EQ(m12_block_specs(ChannelSection::Corrector).front().nets.front(), m12_input_net());
  // Each later section starts its net list with the end net of the section before it.
  EXPECT_EQ(m12_block_specs(ChannelSection::Output).front().nets.front(), m12_corrector_net());
  ASSERT_EQ(m12_corrector_loads().size(), 1u);
  EXPECT_EQ(m12_corrector_loads()[0].net, m12_corrector_net());
  // Corrector::with_load below puts the same 30 kohm in place by hand; the two values have to
  // change together.
  EXPECT_EQ(m12_corrector_loads()[0].ohms, 30000.0);
  EXPECT_TRUE(m12_corrector_loads()[0].driver.empty());
}

// --- the sections as our elaborator builds them ------------------------------------

ElabOutput elaborate_section(ChannelSection s, const std::vector<double>& faders, std::uint8_t sw, double level,
                             double fs = 0.0) {
  // Follows the order of a real setup: section record, capacitors, faders, switch, level, then
  // elaboration.
  ElabParams p = m12_new(s);
  // With fs left at 0 the capacitors are not pre-warped, and the section shows its plain analog
  // response.
  if (fs > 0) m12_set_caps(p, fs);
  // A list shorter than the number of bands leaves the remaining faders where the record put them.
  for (std::size_t k = 0; k < faders.size(); ++k) m12_set_fader(p, k, faders[k]);
  m12_set_switch(p, sw);
  // The potentiometer turns against the level: full level 1.0 is position 0 before the law.
  m12_set_level_pot(p, 1.0 - level);
  auto out = elaborate(channel(), p, ElabMode::Engine);
  // An ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
  // an empty output is returned.
  EXPECT_TRUE(out) << (out ? "" : out.error());
  return out ? std::move(*out) : ElabOutput{};
}

const std::vector<double> kFlat(kBandCount, 0.5);

// Corrector gain from its input net to its end net (the 30 kohm load of
// the block table in place).
struct Corrector {
  // Must be declared before ac, which keeps a reference to it and reads it while being
  // constructed. For the same reason a copied Corrector would still solve on the source's
  // elements.
  ElabOutput out;
  AcSection ac;
  Corrector(const std::vector<double>& faders, std::uint8_t sw, double fs = 0.0)
      : out(with_load(elaborate_section(ChannelSection::Corrector, faders, sw, 0.4872, fs))),
        ac(out, channel().nodes.at(m12_input_net()), 1.0 / 0.01) {}
  // Static, because it runs in the initialiser list before any member exists. It adds the load
  // before AcSection collects the nodes.
  static ElabOutput with_load(ElabOutput o) {
    // Resistor elements carry a conductance, hence 1 / 30000; node 0 is the ground that the AC
    // solve leaves out of its matrix.
    o.elements.push_back(Element{el::R{channel().nodes.at(m12_corrector_net()), 0, 1.0 / 30000.0}});
    return o;
  }
  cplx gain(double f) const {
    const auto v = ac.solve(f);
    // Dividing by the solved input voltage, not by the unit source, takes the small drop across
    // the source resistance out of the gain.
    return v.at(channel().nodes.at(m12_corrector_net())) / v.at(channel().nodes.at(m12_input_net()));
  }
};

TEST(M12Corrector, ElaboratesOnlyLinearElementsWithAFixedStateCount) {
  // Zero stands for "not yet known": the first of the six settings fixes the count and the other
  // five must match it, so neither a fader end nor the switch may add or remove a capacitor.
  std::size_t states = 0;
  for (const std::uint8_t sw : {std::uint8_t{0}, std::uint8_t{1}}) {
    for (const double x : {0.0, 0.5, 1.0}) {
      const ElabOutput out = elaborate_section(ChannelSection::Corrector, std::vector<double>(kBandCount, x), sw, 0.4872);
      for (const Element& e : out.elements) {
        const auto k = e.kind();
        EXPECT_TRUE(k == ElementKind::R || k == ElementKind::Isrc || k == ElementKind::OpAmp2 || k == ElementKind::Gyr)
            << fmt_element(e);
        if (const auto* o = e.get_if<el::OpAmp2>()) {
          // the block engine's linear test
          EXPECT_GE(o->ilim, 1.0);
          EXPECT_GE(o->vmax, 1e5);
          EXPECT_EQ(o->kdb, 0.0);
        }
      }
      if (states == 0) states = out.capacitors.size();
      EXPECT_EQ(out.capacitors.size(), states);
    }
  }
  // 27 band capacitors and the internal node of each of the 12 op-amps
  EXPECT_EQ(states, kBandCapacitorCount + m12_unlimited_opamps().size());
}

TEST(M12Sections, InputAndOutputAreSwitchModeFriendly) {
  for (const ChannelSection s : {ChannelSection::Input, ChannelSection::Output}) {
    const ElabOutput out = elaborate_section(s, kFlat, 1, 0.4872);
    std::size_t opamps = 0;
    for (const Element& e : out.elements) {
      const auto k = e.kind();
      if (const auto* o = e.get_if<el::OpAmp2>()) {
        EXPECT_EQ(o->kdb, 0.0);
        ++opamps;
      } else if (const auto* q = e.get_if<el::Bjt>()) {
        // Only the presence of a linearised model is checked, not its values.
        EXPECT_TRUE(q->lin.has_value());  // frozen; the partition fills the point
      } else {
        // Gyrators, which the corrector may contain, are not accepted in these two sections.
        EXPECT_TRUE(k == ElementKind::R || k == ElementKind::Isrc) << fmt_element(e);
      }
    }
    EXPECT_LE(opamps, 3u);
  }
}

TEST(M12Corrector, FlatAtDefaultsAndBypassed) {
  for (const std::uint8_t sw : {std::uint8_t{1}, std::uint8_t{0}}) {
    const Corrector eq(kFlat, sw);
    // Steps of 1.25 give 31 tones from 20 Hz to about 16.2 kHz.
    for (double f = 20.0; f <= 20000.0; f *= 1.25) EXPECT_NEAR(db(eq.gain(f)), 0.0, 0.05) << f << " Hz, switch " << int(sw);
  }
}

TEST(M12Corrector, BandsReachFifteenDecibelsMonotonically) {
  for (std::size_t k = 0; k < kBandCount; ++k) {
    // Lies far below any gain expected here, so the first fader step passes the comparison.
    double last = -100.0;
    for (int i = 0; i <= 10; ++i) {
      std::vector<double> faders = kFlat;
      faders[k] = i / 10.0;
      // The temporary Corrector lives to the end of this statement, long enough for the solve that
      // refers to its elements. No rate is given, so the gain is read directly at the analog
      // centre.
      const double g = db(Corrector(faders, 1).gain(kBandCentres[k]));
      EXPECT_GT(g, last) << "band " << k << " fader " << i / 10.0;
      last = g;
      if (i == 0) {
        EXPECT_NEAR(g, -15.0, 1.0) << "band " << k;
      }
      if (i == 10) {
        EXPECT_NEAR(g, 15.0, 1.0) << "band " << k;
      }
    }
  }
}

// With the trapezoidal rule at internal rate fs, the digital response at f is
// the analog response at fs/pi tan(pi f/fs) of the circuit with the
// pre-warped capacitors; the peak must stay within 3 % of the centre.
TEST(M12Corrector, PrewarpedPeaksStayOnTheCentres) {
  // The lowest and the highest internal rate, where the pre-warp is strongest and weakest.
  for (const double fs : {44100.0, 192000.0}) {
    for (std::size_t k = 0; k < kBandCount; ++k) {
      std::vector<double> faders = kFlat;
      faders[k] = 1.0;
      const Corrector eq(faders, 1, fs);
      // For 16 kHz at 44.1 kHz the angle is 1.140 and its tangent 2.175, so the analog circuit is
      // solved at about 30.5 kHz. The frequency must stay below fs/2, where the tangent runs away;
      // the search's upper end of 17.6 kHz does.
      auto gain_at = [&](double f) { return db(eq.gain(fs / std::numbers::pi * std::tan(std::numbers::pi * f / fs))); };
      // golden-section search for the peak over +/- 10 % in log frequency
      const double phi = (std::sqrt(5.0) - 1) / 2;
      double a = std::log(kBandCentres[k] / 1.1), b = std::log(kBandCentres[k] * 1.1);
      // Each pass keeps 0.618 of the interval. Thirty passes shrink its log width from 0.19 to
      // about 1e-7, far finer than the 3 % tolerance.
      for (int it = 0; it < 30; ++it) {
        const double c = b - phi * (b - a), d = a + phi * (b - a);
        // Keeps the side with the higher gain, which finds the peak only if the window holds a
        // single one.
        if (gain_at(std::exp(c)) > gain_at(std::exp(d))) {
          b = d;
        } else {
          a = c;
        }
      }
      const double peak = std::exp((a + b) / 2);
      // A peak outside the window would drive the search to one edge, a ratio near 0.91 or 1.1,
      // and fail here as well.
      EXPECT_NEAR(peak / kBandCentres[k], 1.0, 0.03) << "band " << k << " at " << fs;
      EXPECT_NEAR(gain_at(kBandCentres[k]), 15.0, 1.0) << "band " << k << " at " << fs;
    }
  }
}

// Output section: differential gain from the corrector's end net follows the
// level taper (relative to the default level, where the input section's
// gain of 0.52 and this stage together give 0 dB).
TEST(M12Output, LevelFollowsTheTaper) {
  const float taper[] = {13.89f, 11.68f, 9.78f, 8.09f, 6.55f, 5.11f, 3.76f, 2.46f, 1.20f, -0.03f, -1.26f,
                         -2.48f, -3.71f, -4.97f, -6.26f, -7.61f, -9.05f, -10.58f, -12.27f, -14.16f, -16.35f};
  auto gain_db = [&](double level) {
    const ElabOutput out = elaborate_section(ChannelSection::Output, kFlat, 1, level);
    const AcSection ac(out, channel().nodes.at(m12_corrector_net()), 1.0 / 0.01);
    const auto v = ac.solve(1000.0);
    const auto node = [&](const std::string& n) { return v.at(channel().nodes.at(n)); };
    // The difference of the two outputs is taken as complex values before the magnitude, so their
    // phases count.
    return db((node(m12_out_plus_net()) - node(m12_out_minus_net())) / node(m12_corrector_net()));
  };
  const double at_default = gain_db(0.4872);
  // input section: (10k2 / 19k6) times the followers' 0.9987
  EXPECT_NEAR(at_default + db(10.2 / 19.6 * 0.9987), 0.0, 0.1);
  for (int i = 0; i <= 20; ++i) {
    const double level = 1.0 - i / 20.0;
    // The offset puts 0 dB at the default level. Level 0.5 gives -1.26 + 1.57 = 0.31 dB and 0.45
    // gives -0.91 dB; a straight line between them crosses zero at 0.4872.
    const double expected = taper[i] + 1.5723195;  // the taper's value at its own points
    // Subtracting the gain at the default level removes the stage's fixed gain, leaving only the
    // shape of the taper to compare.
    EXPECT_NEAR(gain_db(level) - at_default, expected, 0.5) << "level " << level;
  }
}

}  // namespace

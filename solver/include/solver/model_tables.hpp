#pragma once
// Fixed tables of the library's other circuit models: tolerance tables and
// capacitor groups. Each is built on first use and shared read-only.
#include "solver/elab_params.hpp"

namespace solver {

// Used by tolerance_factor when a record carries no table: 101 entries.
const ToleranceTable& default_tolerance_table();
// The alternative model's table, installed by alt_model_params: 123 entries.
const ToleranceTable& alt_model_tolerance_table();

// Capacitors of the alternative model switched by its frequency selectors
// (11, 11, 12 and 5 entries), nominal values.
const CapacitorTable& capacitor_group_a();  // high band: 2800 ... 11000 Hz
const CapacitorTable& capacitor_group_b();  // low mid band: 63 ... 1000 Hz
const CapacitorTable& capacitor_group_c();  // high mid band: 700 ... 4000 Hz
const CapacitorTable& capacitor_group_d();  // low-pass: 44800 ... 4000 Hz

}  // namespace solver

#pragma once
// The parameter list a plug-in's parameter set gives the framework, and the
// persisted non-parameter fields that travel with the saved state.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/param.hpp"

namespace framework {

struct ParamEntry {
  std::string id;     // stable text id, stored in saved state and presets
  Param* param;       // owned by the parameter set
  std::string group;  // "" or a '/'-separated path shown as the host's module
};
using ParamList = std::vector<ParamEntry>;

// Persisted field key -> JSON text.
using FieldMap = std::map<std::string, std::string>;

// What a plug-in's parameters offer the framework.
class ParamSet {
 public:
  virtual ~ParamSet() = default;
  // The parameters in host index order.
  virtual ParamList list_params() = 0;
  // Host thread, when the host saves the state.
  virtual FieldMap serialize_persisted_fields() const { return {}; }
  // Host thread, when the host loads a state: after the parameter values were
  // set, before the plug-in is re-initialized.
  virtual void deserialize_persisted_fields(const FieldMap&) {}
};

// Appends an inner list with id_prefix before every id and the group before
// every group: an inner group g becomes "group/g", an empty one "group".
void append_nested(ParamList& out, ParamList inner, std::string_view id_prefix, std::string_view group);

// The host-facing numeric id of a text id: FNV-1a 64 folded to 31 bits, so
// automation stored by the host survives a reordering of the list and the
// value is never CLAP's invalid id.
std::uint32_t param_hash_id(std::string_view id) noexcept;

}  // namespace framework

/*
 * Nested parameter lists are flattened under an id prefix and a group path, and string ids are
 * hashed into numeric ones.
 */
#include "framework/param_list.hpp"

#include "base/fnv.hpp"

namespace framework {

void append_nested(ParamList& out, ParamList inner, std::string_view id_prefix, std::string_view group) {
  for (auto& e : inner) {
    std::string g(group);
    // "A" around "B" gives "A/B"; if either is empty, no slash appears.
    if (!e.group.empty()) g = g.empty() ? e.group : g + "/" + e.group;
    out.push_back({std::string(id_prefix) + e.id, e.param, std::move(g)});
  }
}

std::uint32_t param_hash_id(std::string_view id) noexcept {
  const std::uint64_t h = base::fnv1a64(id);
  // Folds both halves of the hash together and clears the top bit, so the result fits a
  // non-negative 32-bit integer.
  return static_cast<std::uint32_t>(h ^ (h >> 32)) & 0x7FFFFFFFu;
}

}  // namespace framework

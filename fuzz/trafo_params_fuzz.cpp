// Transformer parameter text ("key = value" lines): any bytes give a map of
// known keys with finite values, the sixteen-value record exactly when every
// key is there, and a map that a text written from it reads back unchanged.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "trafo/params.hpp"

namespace {

// One "key = value" line per entry, values in shortest round-trip digits.
std::string write_map(const trafo::TrafoParamMap& map) {
  std::string out;
  for (const auto& [key, value] : map) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out += key + " = " + std::string(buf, r.ptr) + "\n";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const trafo::TrafoParamMap map = trafo::parse_trafo_param_map(text);
  for (const auto& [key, value] : map) {
    ZEL_FUZZ_CHECK(std::find(trafo::kTrafoParamKeys.begin(), trafo::kTrafoParamKeys.end(), key) !=
                       trafo::kTrafoParamKeys.end(),
                   "only known keys are read");
    ZEL_FUZZ_CHECK(std::isfinite(value), "only finite values are read");
  }
  const auto params = trafo::parse_trafo_params(text);
  ZEL_FUZZ_CHECK(params.has_value() == (map.size() == trafo::kTrafoParamKeys.size()),
                 "the record reads exactly when every key is there");
  if (params) {
    const double fields[] = {params->n1, params->ratio, params->ae, params->le, params->lg, params->rp,
                             params->rsec, params->rl, params->llk, params->cs, params->rc, params->rs,
                             params->ms, params->a, params->k, params->c};
    for (std::size_t i = 0; i < trafo::kTrafoParamKeys.size(); ++i) {
      ZEL_FUZZ_CHECK(*trafo::trafo_param(map, trafo::kTrafoParamKeys[i]) == fields[i],
                     "every field holds its key's value");
    }
  }
  ZEL_FUZZ_CHECK(trafo::parse_trafo_param_map(write_map(map)) == map, "a written map reads back unchanged");
  return 0;
}

#pragma once
// Construction of a block's reduced linear sub-network (block build only).
#include <optional>
#include <span>

#include "base/result.hpp"
#include "solver/rt_blocks_block.hpp"

namespace solver {

// The reduction of a block of n nodes whose system holds its companions:
// none when the device elements touch no node or every node (the block then
// stays unreduced); "redukcia: singulárna lineárna podsieť bloku" when the
// linear sub-network is singular.
base::Result<std::optional<ReducedNetwork>> make_reduced_network(
    const MnaSystem& system, std::span<const Companion> companions, std::size_t n);

}  // namespace solver

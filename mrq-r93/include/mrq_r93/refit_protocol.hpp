#pragma once
// A channel's side of its equalizer refits: when to ask for a fit, how a
// finished fit takes over (state carried through the physical form, 15 ms
// linear crossfade), what waits and what is pooled for freeing elsewhere.
// At most one request per channel is outstanding. Runs on the thread that
// runs the channel; nothing here fits except offline.
#include <optional>

#include "mrq_r93/channel_model.hpp"

namespace mrq {

// None when nothing is to be asked (or, offline, after fitting at once).
std::optional<RefitRequest> request_channel_refit(ChannelModel& ch, const ChannelSettings& s);

// Installs or stashes a fit; returns a spare for the caller to dispose of.
CorrectorBox apply_refit_result(ChannelModel& ch, const ChannelSettings& s, CorrectorBox m) noexcept;

// A finished fading model goes to the pool; a stashed result is installed
// once the crossfade has ended.
void recycle_refit_results(ChannelModel& ch) noexcept;

// recycle_refit_results, then the last pooled model (none when empty).
CorrectorBox take_pooled_corrector(ChannelModel& ch) noexcept;

// The request answers this channel's outstanding one.
bool refit_result_matches(const ChannelModel& ch, const RefitRequest& q) noexcept;

// A failed fit of an answered request: nothing pending, settings remembered.
void mark_refit_failed(ChannelModel& ch, const RefitRequest& q) noexcept;

}  // namespace mrq

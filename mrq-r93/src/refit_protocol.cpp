/*
 * Moves new corrector fits into a running channel. A request notes its settings as pending, the
 * finished model is installed with the old state and a crossfade, and a result that arrives during
 * a crossfade waits in the stash. recycle_refit_results has to be called regularly, since it
 * collects the faded model and installs the waiting one. Replaced models return to the caller or
 * go to the pool.
 */
#include "mrq_r93/refit_protocol.hpp"

namespace mrq {

namespace {

// Into the pool, or freed here when the pool is full.
void pool_or_free(ChannelModel& ch, CorrectorBox m) noexcept {
  if (!m) return;
  if (ch.pool.size() < kCorrectorPoolCapacity) ch.pool.push_back(std::move(m));
}

bool crossfade_running(const ChannelModel& ch) noexcept { return ch.fading_corrector && ch.crossfade_left > 0; }

}  // namespace

// Returns a request only when the caller has to compute a fit. Settings already applied, pending,
// stashed or last failed are not asked for again.
std::optional<RefitRequest> request_channel_refit(ChannelModel& ch, const ChannelSettings& s) {
  if (s == ch.applied) return std::nullopt;
  if (ch.pending && *ch.pending == s) return std::nullopt;
  if (ch.stash && ch.stash_settings && *ch.stash_settings == s) return std::nullopt;
  if (ch.last_failed && *ch.last_failed == s) return std::nullopt;
  if (ch.offline) {
    auto fit = build_corrector_model(ch.refit_solver, RefitRequest{ch.internal_rate(), s});
    if (!fit) {
      ch.last_failed = s;
      return std::nullopt;
    }
    // Marked as pending so that the install below clears it, as it does for a fit made elsewhere.
    ch.pending = s;
    CorrectorBox spare = apply_refit_result(ch, s, std::make_unique<CorrectorModel>(std::move(*fit)));
    return std::nullopt;  // spare freed here
  }
  // One request at a time: newer settings are not queued, so the caller must ask again once the
  // result is in.
  if (ch.pending) return std::nullopt;
  ch.pending = s;
  return RefitRequest{ch.internal_rate(), s};
}

// Takes the model over and returns the one no longer needed, or null; the caller decides where
// that is freed. A null model only clears the pending mark.
CorrectorBox apply_refit_result(ChannelModel& ch, const ChannelSettings& s, CorrectorBox m) noexcept {
  if (ch.pending && *ch.pending == s) ch.pending.reset();
  if (!m) return nullptr;
  // The scratch buffers and the state transfer rely on equal dimensions. The refused model goes
  // back to the caller.
  if (m->n != ch.corrector->n) {
    ch.last_failed = s;
    return m;
  }
  // Only two models can be mixed at a time, so the newest result waits and pushes out an earlier
  // waiting one.
  if (crossfade_running(ch)) {
    ch.stash_settings = s;
    std::swap(ch.stash, m);
    return m;  // the one it replaced, if any
  }

  // A model still waiting here is older than the one being installed.
  pool_or_free(ch, std::move(ch.stash));
  ch.stash_settings.reset();
  ch.last_failed.reset();

  // the new model continues from the state the network is in
  solver::modal_to_physical(*ch.corrector, ch.scratch_a, ch.scratch_b);
  solver::modal_from_physical(*m, ch.scratch_a);

  CorrectorBox old = std::move(ch.corrector);
  ch.corrector = std::move(m);
  ch.applied = s;
  if (ch.crossfade_len > 0) {
    CorrectorBox finished = std::move(ch.fading_corrector);
    ch.fading_corrector = std::move(old);
    ch.crossfade_left = ch.crossfade_len;
    return finished;
  }
  if (ch.fading_corrector) return std::move(ch.fading_corrector);  // old freed here
  return old;
}

void recycle_refit_results(ChannelModel& ch) noexcept {
  if (ch.fading_corrector) {
    if (ch.crossfade_left > 0) return;
    pool_or_free(ch, std::move(ch.fading_corrector));
  }
  if (ch.stash) {
    const ChannelSettings s = *ch.stash_settings;
    ch.stash_settings.reset();
    // Taken out before the install, which would otherwise send the waiting model to the pool.
    CorrectorBox m = std::move(ch.stash);
    pool_or_free(ch, apply_refit_result(ch, s, std::move(m)));
  }
}

CorrectorBox take_pooled_corrector(ChannelModel& ch) noexcept {
  // Collects first, so a model whose crossfade has just ended can be handed out at once.
  recycle_refit_results(ch);
  if (ch.pool.empty()) return nullptr;
  CorrectorBox m = std::move(ch.pool.back());
  ch.pool.pop_back();
  return m;
}

bool refit_result_matches(const ChannelModel& ch, const RefitRequest& q) noexcept {
  // The rate is compared too, so a fit made for a former internal rate does not match.
  return ch.pending && *ch.pending == q.settings && q.rate == ch.internal_rate();
}

void mark_refit_failed(ChannelModel& ch, const RefitRequest& q) noexcept {
  if (!refit_result_matches(ch, q)) return;
  ch.pending.reset();
  ch.last_failed = q.settings;
}

}  // namespace mrq

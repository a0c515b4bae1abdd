#pragma once
// The parts around a channel's circuit, shared with the product family: the
// resampler between host and internal rate and the output transformer.
#include "mrq_common/resample.hpp"
#include "mrq_common/xfmr.hpp"

namespace mrq {

using mrq_common::downsample_step;
using mrq_common::new_output_transformer;
using mrq_common::new_resampler;
using mrq_common::output_transformer_step;
using mrq_common::OutputTransformer;
using mrq_common::reset_output_transformer;
using mrq_common::reset_resampler;
using mrq_common::ResampleSlots;
using mrq_common::Resampler;
using mrq_common::resampler_latency;
using mrq_common::set_transformer_drive;
using mrq_common::transformer_resampler_latency;
using mrq_common::upsample_step;

}  // namespace mrq

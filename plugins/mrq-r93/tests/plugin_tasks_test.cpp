// The worker's side: builds, refits and frees answered through the model channel.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mrq/plugin_tasks.hpp"

namespace mrq {
namespace {

// Runs tasks on the test's own thread, so an answer is already in the channel when run_task
// returns. The executor is built from channel and params, and members are initialized in order of
// declaration, so it must stay last.
struct Executor {
  explicit Executor(std::size_t capacity = kModelChannelCapacity)
      : channel(std::make_shared<ModelChannel>(capacity)), params(default_params()), run(channel, params) {
    params->os.set_plain(0);
  }
  std::shared_ptr<ModelChannel> channel;
  std::shared_ptr<EqParams> params;
  PluginTaskExecutor run;
};

TEST(PluginTasks, BuildModelAnswersWithTheModelOrNone) {
  Executor e;
  e.run.run_task(BuildModel{48000.0, 2});
  auto answer = e.channel->try_pop();
  ASSERT_TRUE(answer);
  auto& built = std::get<NewModel>(*answer);
  EXPECT_EQ(built.rate, 48000.0);
  // The factor comes from the task, not from the parameters, where oversampling was switched off.
  EXPECT_EQ(built.factor, 2);
  ASSERT_TRUE(built.model);
  EXPECT_EQ(built.model->factor, 2);
  EXPECT_FALSE(built.model->left.offline) << "built for real-time use";

  // A failed build is still answered, with an empty model, so the asker learns that its request
  // has ended.
  e.run.run_task(BuildModel{std::numeric_limits<double>::quiet_NaN(), 1});
  answer = e.channel->try_pop();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(std::get<NewModel>(*answer).model) << "a rate no channel can be built for";
}

TEST(PluginTasks, RefitAnswersWithTheFitAndATwinWhenItServesBoth) {
  Executor e;
  RefitRequest q{48000.0, {}};
  q.settings.band_gain_db[4] = 7.5f;
  e.run.run_task(Refit{{q, true}});
  auto answer = e.channel->try_pop();
  ASSERT_TRUE(answer);
  auto& r = std::get<RefitResult>(*answer);
  ASSERT_TRUE(r.corrector);
  ASSERT_TRUE(r.twin);
  // The twin is a separate object with the same content, so each channel can own and free its fit
  // independently.
  EXPECT_NE(r.corrector.get(), r.twin.get());
  EXPECT_EQ(r.twin->n, r.corrector->n);
  EXPECT_TRUE(r.request.settings == q.settings);
  // the next fit on this thread updates the kept solver in place
  e.run.run_task(Refit{{q, false}});
  answer = e.channel->try_pop();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(std::get<RefitResult>(*answer).twin);
}

TEST(PluginTasks, AFullChannelDropsTheAnswerOnTheWorker) {
  Executor e(2);
  // The queue is filled with messages of another kind, so a model that pushed one out would show
  // up in the pops below.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(e.channel->try_push(ModelMessage{RefitFailed{}}));
  e.run.run_task(BuildModel{48000.0, 1});
  for (int i = 0; i < 2; ++i) {
    auto queued = e.channel->try_pop();
    ASSERT_TRUE(queued);
    EXPECT_TRUE(std::holds_alternative<RefitFailed>(*queued));
  }
  EXPECT_FALSE(e.channel->try_pop()) << "the built model was freed, not queued";
}

// The task is passed by value, so what it owns is freed by the end of the call. An empty model is
// allowed and frees nothing.
TEST(PluginTasks, DropsAnswerNothing) {
  Executor e;
  e.run.run_task(DropRefitResult{std::make_unique<CorrectorModel>()});
  e.run.run_task(DropModel{nullptr});
  EXPECT_FALSE(e.channel->try_pop());
}

}  // namespace
}  // namespace mrq

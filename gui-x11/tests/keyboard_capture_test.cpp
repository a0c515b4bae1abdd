/*
 * Pins down the rules for holding the keyboard: how the allowance of focus retakes is spent and
 * refilled, and what switches capture off. Most tests use a fresh capture object of their own, so
 * no window or X server is involved. The last one adds the follower, which turns a per-frame focus
 * flag into capture changes.
 */
#include "gui-x11/keyboard_capture.hpp"

#include <gtest/gtest.h>

namespace gui {
namespace {

TEST(KeyboardCapture, SwitchingOnRefillsOnlyOnTheTransition) {
  KeyboardCapture k;
  EXPECT_FALSE(k.capturing());
  k.set_capture(true);
  EXPECT_EQ(k.retake_budget(), KeyboardCapture::kFocusRetakeBudget);
  ASSERT_TRUE(k.take_retake());
  k.set_capture(true);  // every frame while a widget has focus
  EXPECT_EQ(k.retake_budget(), KeyboardCapture::kFocusRetakeBudget - 1);
  k.key_delivered();
  EXPECT_EQ(k.retake_budget(), KeyboardCapture::kFocusRetakeBudget) << "a keystroke refills";
}

TEST(KeyboardCapture, ThirtyThreeLossesGiveThirtyTwoRetakes) {
  KeyboardCapture k;
  k.set_capture(true);
  int retakes = 0;
  // Only the first 32 calls succeed; the refused one leaves the count at 0 instead of wrapping
  // below it.
  for (int i = 0; i < 33; ++i) retakes += k.take_retake() ? 1 : 0;
  EXPECT_EQ(retakes, 32);
  EXPECT_EQ(k.retake_budget(), 0u);
}

TEST(KeyboardCapture, KeystrokesWithCaptureOffRefillNothing) {
  KeyboardCapture k;
  k.key_delivered();
  EXPECT_EQ(k.retake_budget(), 0u);
}

TEST(KeyboardCapture, DestroyingAnEditorWindowSwitchesCaptureOff) {
  KeyboardCapture k;
  // The ids are arbitrary, as the object only has to tell them apart.
  k.add_window(7);
  k.add_window(9);
  k.set_capture(true);
  EXPECT_TRUE(k.is_editor_window(7));
  k.remove_window(7);
  EXPECT_FALSE(k.is_editor_window(7));
  EXPECT_TRUE(k.is_editor_window(9));
  EXPECT_FALSE(k.capturing());
  k.set_capture(true);
  EXPECT_TRUE(k.capturing()) << "the other editor switches it on again";
}

TEST(CaptureFollower, OffOnceWhenTheFocusIsGone) {
  KeyboardCapture k;
  CaptureFollower follow(k);
  follow.frame(true);
  ASSERT_TRUE(k.capturing());
  ASSERT_TRUE(k.take_retake());
  follow.frame(true);
  EXPECT_EQ(k.retake_budget(), KeyboardCapture::kFocusRetakeBudget - 1) << "no refill while it stays on";
  follow.frame(false);
  EXPECT_FALSE(k.capturing());
  // Another editor's capture is left alone by a follower whose widget has no focus.
  k.set_capture(true);
  // The follower already saw false in the previous frame, so there is no change to pass on.
  follow.frame(false);
  EXPECT_TRUE(k.capturing());
}

}  // namespace
}  // namespace gui

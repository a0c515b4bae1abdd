// The preset bar drawn by a headless Dear ImGui context: the texts it shows,
// clicks on its widgets and lists, and the Save-as row.
#include "mrq_common/gui_presets/preset_bar.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "preset_fixture.hpp"

namespace mrq_common::gui::testing {
namespace {

namespace fs = std::filesystem;

// Used both to open the window and to look it up; widget ids are hashed from it, so the two uses
// must agree.
constexpr const char* kBarWindow = "preset-bar";

class PresetBarTest : public PresetBrowserTest {
 protected:
  void SetUp() override {
    // The base comes first because the frame drawn at the end of this method already needs the
    // browser and the host.
    PresetBrowserTest::SetUp();
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Keeps the toolkit from reading or writing a settings file, so one run cannot influence the
    // next.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1315.0f, 250.0f);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // Fetching the pixels builds the font atlas, which has to exist before the first frame when no
    // renderer backend does it. The pixels themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    // Draws once so that the bar's window exists when locate looks it up.
    frame();
  }
  void TearDown() override {
    ImGui::DestroyContext(context_);
    PresetBrowserTest::TearDown();
  }

  // One GUI frame of the bar, or of another body; returns every text rendered
  // in the bar's window (the toolkit stops logging at the end of a list's
  // window, so a list's own rows are read by drawing them in the window).
  std::string frame(const std::function<void()>& body = {}) {
    // The window covers the whole display from the origin, so window and mouse coordinates are the
    // same. Passing a body replaces the bar for that frame only.
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin(kBarWindow, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::LogToBuffer();
    if (body) {
      body();
    } else {
      preset_bar(browser_, *host_, kPresetStatusColour, host_->params(), now_);
    }
    // Copied before LogFinish, which empties the log buffer.
    std::string text = context_->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::End();
    ImGui::Render();
    return text;
  }

  void move_to(ImVec2 at) { ImGui::GetIO().MousePos = at; }
  // Press and release at a point; returns the texts of the frame after.
  std::string click(ImVec2 at) {
    // The first frame lets the toolkit see the pointer over the widget before the button goes
    // down. A button reacts on release, in the third frame, after part of the bar may already be
    // drawn; the fourth frame shows the settled result.
    move_to(at);
    frame();
    ImGui::GetIO().MouseDown[0] = true;
    frame();
    ImGui::GetIO().MouseDown[0] = false;
    frame();
    return frame();
  }

  // The centre of a bar widget, found by hovering along the row.
  ImVec2 locate(const char* label) {
    // The id is computed as the widget itself would get it directly in this window, so a widget
    // drawn under a pushed id would not be found.
    const ImGuiID id = ImGui::FindWindowByName(kBarWindow)->GetID(label);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float y = style.WindowPadding.y + ImGui::GetFrameHeight() / 2.0f;
    for (float x = 1.0f; x < ImGui::GetIO().DisplaySize.x; x += 2.0f) {
      move_to(ImVec2(x, y));
      frame();
      if (context_->HoveredId == id) {
        // From the first hit the pointer moves right by single pixels until it leaves the widget.
        // A hit at x = 101 that ends at 151 gives a centre of 126.
        float right = x;
        do {
          right += 1.0f;
          move_to(ImVec2(right, y));
          frame();
        } while (context_->HoveredId == id);
        return ImVec2((x + right) / 2.0f, y);
      }
    }
    ADD_FAILURE() << "no widget " << label;
    // A point outside the window, so a click after a failed search lands on nothing.
    return ImVec2(-1.0f, -1.0f);
  }

  // The centre of row k of the open drop-down list.
  ImVec2 list_row(int k) {
    // The name the toolkit gives to a combo's popup at the first level; it works only while a
    // single list is open.
    const ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    EXPECT_TRUE(popup && popup->Active) << "no open list";
    if (!popup) return ImVec2(-1.0f, -1.0f);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Rows are one text line plus the vertical spacing apart. With a 13 px font and 4 px spacing
    // that is 17, so the centre of row 2 lies 34 + 6.5 px below the popup's padding.
    const float row = ImGui::GetFontSize() + style.ItemSpacing.y;
    return ImVec2(popup->Pos.x + popup->Size.x / 2.0f,
                  popup->Pos.y + style.WindowPadding.y + static_cast<float>(k) * row + ImGui::GetFontSize() / 2.0f);
  }
  // The extra frame gives the popup time to settle its size and position before list_row reads
  // them.
  void open(ImVec2 box) {
    click(box);
    frame();
  }

  ImGuiContext* context_ = nullptr;
};

bool has(const std::string& texts, const std::string& text) { return texts.find(text) != std::string::npos; }

TEST_F(PresetBarTest, NormalRowShowsItsControls) {
  const std::string texts = frame();
  // The long dash is what the preset box shows while nothing is selected.
  for (const char* t : {"Init", "\u2014", "\u25C0", "\u25B6", "Save", "Save as\u2026", "Delete"}) {
    EXPECT_TRUE(has(texts, t)) << t << " in " << texts;
  }
  EXPECT_FALSE(has(texts, "Really"));
}

TEST_F(PresetBarTest, PresetBoxShowsTheNameAndTheModifiedMark) {
  apply(index_of("Mastering", "Air", false));
  EXPECT_TRUE(has(frame(), "Mastering"));
  EXPECT_TRUE(has(frame(), "Air"));
  EXPECT_FALSE(has(frame(), "Air *"));
  // Set by hand, because drawing the bar shows the flag as it is; sync_selection is what
  // recomputes it.
  browser_.modified = true;
  EXPECT_TRUE(has(frame(), "Air *"));
}

TEST_F(PresetBarTest, StepButtonsApplyPresets) {
  // Both positions are measured once and reused, which relies on the buttons staying put when the
  // texts in the boxes change.
  const ImVec2 next = locate("\u25B6");
  const ImVec2 previous = locate("\u25C0");
  click(next);
  EXPECT_EQ(selected_name(), "Init/Init");
  click(previous);
  EXPECT_EQ(selected_name(), "Effect/Telephone");
  EXPECT_TRUE(has(frame(), "Effect"));
  EXPECT_FLOAT_EQ(set_->l.band[0].value(), -15.0f);
}

TEST_F(PresetBarTest, CategoryBoxListsCategoriesAndPicksThem) {
  // Drawn straight into the bar's window so the rows reach the log. The false result means that no
  // row was picked in this frame.
  const std::string rows = frame([&] { EXPECT_FALSE(category_rows(browser_.entries, browser_.category)); });
  EXPECT_EQ(rows, "Init\nMastering\nMix\nEffect\nUser");
  const ImVec2 box = locate("##preset-category");
  open(box);
  // Row 2 is Mix, counting from 0 in the order checked above. Row 4, used further down, is User,
  // which has no presets here and so clears the selection.
  click(list_row(2));
  EXPECT_EQ(selected_name(), "Mix/Mud Cut");

  host_->edits.clear();
  open(box);
  const std::string after = click(list_row(4));
  EXPECT_EQ(browser_.category, "User");
  EXPECT_FALSE(browser_.selection);
  EXPECT_TRUE(host_->edits.empty());
  EXPECT_TRUE(has(after, "\u2014"));
}

TEST_F(PresetBarTest, PresetBoxListsTheCategoryWithUserMarks) {
  // Gives Mastering two entries named Air. The factory one keeps row 0 and the user one comes last
  // with its dot, so picking row 2 must select by entry and not by name.
  write_user_preset("Mastering/Air.json", "");
  refresh_preset_browser(browser_, std::nullopt);
  apply(index_of("Mastering", "Loudness", false));
  const std::string rows = frame([&] { preset_list(browser_.entries, browser_.category, browser_.selection); });
  EXPECT_EQ(rows, "Air\nLoudness\nAir  \u00B7");
  open(locate("##preset-name"));
  click(list_row(2));
  EXPECT_EQ(selected_name(), "Mastering/Air");
  EXPECT_TRUE(browser_.selected_entry()->user);
}

TEST_F(PresetBarTest, HoveringAPresetRowShowsItsNote) {
  write_user_preset("Mastering/Mine.json", "");
  refresh_preset_browser(browser_, std::nullopt);
  browser_.category = "Mastering";
  const auto draw = [&] { preset_list(browser_.entries, browser_.category, browser_.selection); };
  // The list is drawn directly in the window, so rows are measured from its padding and not from a
  // popup. Two frames let the hover register before the tooltip is looked up.
  const auto tooltip_shown = [&](int row) {
    const ImGuiStyle& style = ImGui::GetStyle();
    move_to(ImVec2(40.0f, style.WindowPadding.y + static_cast<float>(row) * (ImGui::GetFontSize() + style.ItemSpacing.y) +
                              ImGui::GetFontSize() / 2.0f));
    frame(draw);
    frame(draw);
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    // Once created, the tooltip window stays known to the toolkit, so for the second row only
    // Active tells whether it was drawn.
    return tip && tip->Active;
  };
  EXPECT_TRUE(tooltip_shown(0)) << "Air's note";
  EXPECT_FALSE(tooltip_shown(2)) << "a user preset's empty note shows nothing";
}

TEST_F(PresetBarTest, SaveAndDeleteAreGreyedForFactoryPresets) {
  write_user_preset("Mix/Gone.json", "");
  refresh_preset_browser(browser_, std::nullopt);
  apply(index_of("Mix", "Gone", true));
  // Measured with a user preset selected, while both buttons are enabled; the same points are then
  // clicked with a factory preset selected.
  const ImVec2 save = locate("Save");
  // Only the part from "###" on forms the id, so this finds the button whether it reads "Delete"
  // or "Really delete?".
  const ImVec2 remove = locate("###preset-delete");

  apply(index_of("Mix", "Presence", false));
  click(save);
  click(remove);
  EXPECT_FALSE(browser_.delete_armed);
  EXPECT_TRUE(browser_.status.empty());

  apply(index_of("Mix", "Gone", true));
  EXPECT_TRUE(has(click(remove), "Really delete?"));
  EXPECT_TRUE(fs::exists(preset_dir() / "Mix" / "Gone.json"));
  const std::string texts = click(remove);
  EXPECT_FALSE(fs::exists(preset_dir() / "Mix" / "Gone.json"));
  EXPECT_TRUE(has(texts, "deleted"));
  // The search is case-sensitive: neither the status "deleted" nor "Really delete?" contains
  // "Delete", so this matches the button's normal text.
  EXPECT_TRUE(has(texts, "Delete"));
  EXPECT_FALSE(has(texts, "Really"));
}

TEST_F(PresetBarTest, SaveAsRowValidatesThroughTheLibraryAndSelectsTheNewPreset) {
  apply(0);
  click(locate("Save as\u2026"));
  ASSERT_TRUE(browser_.save_dialog_open);
  std::string texts = frame();
  for (const char* t : {"Name", "Category", "\u25BE", "OK", "Cancel"}) EXPECT_TRUE(has(texts, t)) << texts;
  EXPECT_FALSE(has(texts, "Delete"));
  EXPECT_EQ(browser_.save_category, "User");

  // The picker never offers Init.
  const std::string picks = frame([&] { category_picker(browser_.entries, browser_.save_category); });
  EXPECT_EQ(picks, "Mastering\nMix\nEffect\nUser");
  open(locate("##preset-save-picker"));
  // Leaving out Init shifts the rows up by one, so Mix is row 1 here and row 2 in the category
  // box.
  click(list_row(1));  // Mastering, Mix, Effect, User
  EXPECT_EQ(browser_.save_category, "Mix");

  // Removes the proposed name "Init", both to provoke the refusal and so that the text typed later
  // becomes the whole name.
  browser_.save_name.clear();
  const ImVec2 ok = locate("OK");
  texts = click(ok);
  EXPECT_TRUE(has(texts, "preset potrebuje meno")) << texts;
  EXPECT_TRUE(browser_.save_dialog_open);

  // The click gives the field keyboard focus; without it the queued characters would go nowhere.
  // The next frame takes them in.
  click(locate("##preset-save-name"));
  ImGui::GetIO().AddInputCharactersUTF8("Bright");
  frame();
  EXPECT_EQ(browser_.save_name, "Bright");
  texts = click(ok);
  EXPECT_FALSE(browser_.save_dialog_open);
  EXPECT_TRUE(fs::exists(preset_dir() / "Mix" / "Bright.json"));
  EXPECT_EQ(selected_name(), "Mix/Bright");
  texts = frame();
  EXPECT_TRUE(has(texts, "saved"));
  EXPECT_TRUE(has(texts, "Bright"));
}

TEST_F(PresetBarTest, CancelClosesTheRowAndClearsTheStatus) {
  // The row is opened by setting the flag, with the status of a refused OK, to test Cancel on its
  // own.
  browser_.save_dialog_open = true;
  browser_.status = "preset potrebuje meno";
  const std::string texts = click(locate("Cancel"));
  EXPECT_FALSE(browser_.save_dialog_open);
  EXPECT_TRUE(browser_.status.empty());
  EXPECT_TRUE(has(texts, "Save as\u2026"));
}

}  // namespace
}  // namespace mrq_common::gui::testing

/*
 * Tests two plain helpers and the scripted test doubles for prompts and file or color choosers.
 * FilterFromPipes turns "name|pattern" pairs into Qt filter text, and WithDefaultExt adds an
 * extension only when a name lacks one. The doubles are installed by scoped guards, answer from
 * queued scripts in order and, once a script runs out, give the declining answer. Every prompt
 * call is recorded in Log, so tests can check what was asked.
 */
#include "services/prompt_service.h"

#include <gtest/gtest.h>

namespace {

TEST(PromptServiceTest, FiltersFromPipePairs) {
  struct TCase {
    const char* pipes;
    const char* filter;
  } cases[] = {
      {"Bitmap Images (*.bmp)|*.bmp", "Bitmap Images (*.bmp)"},
      {"Velloria Files (*.abm)|*.abm|Executable Files (*.exe)|*.exe",
       "Velloria Files (*.abm);;Executable Files (*.exe)"},
      {"All Supported|*.jpg;*.png|All|*.*", "All Supported (*.jpg *.png);;All (*.*)"},
      {"", ""},
      {"Name without pattern", ""},
  };
  // Example: "All Supported|*.jpg;*.png" becomes "All Supported (*.jpg *.png)"; a name that
  // already shows its pattern is not given it twice, and a name without a pattern gives "".
  for (const TCase& c : cases) EXPECT_EQ(vel::FilterFromPipes(c.pipes), c.filter) << c.pipes;
}

TEST(PromptServiceTest, DefaultExtensionOnlyForNamesWithout) {
  // Only a dot in the file part counts, so "/a.b/out" still gets ".gif"; an empty path or an empty
  // extension leaves the name unchanged.
  EXPECT_EQ(vel::WithDefaultExt("/a/out", "bmp"), "/a/out.bmp");
  EXPECT_EQ(vel::WithDefaultExt("/a/out.jpeg", "jpg"), "/a/out.jpeg");
  EXPECT_EQ(vel::WithDefaultExt("/a.b/out", "gif"), "/a.b/out.gif");
  EXPECT_EQ(vel::WithDefaultExt("", "gif"), "");
  EXPECT_EQ(vel::WithDefaultExt("/a/out", ""), "/a/out");
}

// Scripted answers run out into the safe answer: Cancel, No, a cancelled dialog.
TEST(PromptServiceTest, ScriptedDoublesAnswerInTurnThenDecline) {
  vel::TScriptedPrompts prompts;
  vel::TScriptedChooser chooser;
  {
    // The guards install the doubles for this block only; afterwards both accessors return nullptr
    // again.
    vel::TScopedPrompts a(&prompts);
    vel::TScopedChooser b(&chooser);
    EXPECT_EQ(vel::InstalledPrompts(), &prompts);
    prompts.Answers = {vel::TPromptAnswer::No, vel::TPromptAnswer::Yes};
    // Answers are used in order; once both are used, AskYesNoCancel gives Cancel and AskYesNo
    // gives false.
    EXPECT_EQ(prompts.AskYesNoCancel("q1", vel::TPromptKind::Warning, nullptr), vel::TPromptAnswer::No);
    EXPECT_TRUE(prompts.AskYesNo("q2", vel::TPromptKind::Confirmation, nullptr));
    EXPECT_EQ(prompts.AskYesNoCancel("q3", vel::TPromptKind::Confirmation, nullptr),
              vel::TPromptAnswer::Cancel);
    EXPECT_FALSE(prompts.AskYesNo("q4", vel::TPromptKind::Confirmation, nullptr));
    const QStringList buttons{"Save As...", "Overwrite", "Cancel"};
    prompts.Choices = {"Overwrite", "Nonsense"};
    // Choices are matched by button text, so "Overwrite" gives 1; "Nonsense" matches no button and
    // gives 2, as does running out.
    EXPECT_EQ(prompts.AskChoice("q5", buttons, vel::TPromptKind::Warning, nullptr), 1);
    EXPECT_EQ(prompts.AskChoice("q6", buttons, vel::TPromptKind::Warning, nullptr), 2);
    EXPECT_EQ(prompts.AskChoice("q7", buttons, vel::TPromptKind::Warning, nullptr), 2);
    // Log keeps every call in order, so entry 4 is the first choice, q5, and the error makes eight
    // entries.
    EXPECT_EQ(prompts.Log[4].Buttons, buttons);
    EXPECT_EQ(prompts.Texts(vel::TScriptedPrompts::TRecord::Choice),
              (QStringList{"q5", "q6", "q7"}));
    prompts.ShowError("e", nullptr);
    EXPECT_EQ(prompts.Log.size(), 8u);
    EXPECT_EQ(prompts.Log[0].Kind, vel::TPromptKind::Warning);
    EXPECT_EQ(prompts.Errors(), QStringList{"e"});

    chooser.Colors = {0x00102030};
    // The scripted color comes back with its top byte set: 0x00102030 becomes 0xFF102030.
    EXPECT_EQ(chooser.ChooseColor(0xFF000000, nullptr), std::optional<vel::TColor32>(0xFF102030));
    EXPECT_EQ(chooser.ChooseColor(0xFF000000, nullptr), std::nullopt);
    vel::TFileDialogOptions o;
    o.DefaultExt = "abm";
    chooser.Files = {"/x/album"};
    // SaveFile adds DefaultExt to a name without an extension; OpenFile then finds the file list
    // empty and returns "".
    EXPECT_EQ(chooser.SaveFile(o, nullptr), "/x/album.abm");
    EXPECT_EQ(chooser.OpenFile(o, nullptr), "");
  }
  EXPECT_EQ(vel::InstalledPrompts(), nullptr);
  EXPECT_EQ(vel::InstalledChooser(), nullptr);
}

}  // namespace

// The help contexts the windows name lead to pages of their own: the editors', the main window's and its
// assistant's topics; any other context leads to the index. (That the pages are installed: app/tests.)
#include <gtest/gtest.h>

#include "windows/core/HelpTopics.h"
#include "windows/core/NodeEditorsCore.h"
#include "windows/core/OXNViewFormCore.h"

namespace kv {
namespace {

bool HasOwnPage(int context) { return HelpPageFile(context) != "help/index.html"; }

TEST(HelpTopics, TheEditorsAndTheAssistantsContextsHaveTheirOwnPages) {
  for (const TEditorDesc& desc : NodeEditorDescs()) EXPECT_TRUE(HasOwnPage(desc.HelpContext)) << desc.EditorClass;
  for (const char* link : {"#WybierzZeznanie", "#EdycjaZeznania", "#DrukowanieZeznania", "#eDeklaracje"}) {
    const TOXNAssistantLink decoded = DecodeAssistantLink(link);
    ASSERT_EQ(decoded.Action, TOXNAssistantAction::Help) << link;
    EXPECT_TRUE(HasOwnPage(decoded.HelpContext)) << link;
  }
  EXPECT_EQ(HelpPageFile(kHelpMainWindow), "help/okno_glowne.html");
  EXPECT_EQ(HelpPageFile(kHelpIndex), "help/index.html");
  EXPECT_EQ(HelpPageFile(-7), "help/index.html");
}

}  // namespace
}  // namespace kv

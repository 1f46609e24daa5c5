// The program's help pages as the build installs them in the program folder: every help context the
// windows name has its page with its title, the index leads to every page, no page links to a file that is
// not there, every page the wizard and the main window load is there, and the assistant's links do what
// the main window offers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "pitwizard/PITCreatorFrm.h"
#include "windows/core/HelpTopics.h"
#include "windows/core/OXNViewFormCore.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

const fs::path kProgram = KALVOR_PROGRAM_FOLDER;

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The targets of a page's links and style sheets, in order.
std::vector<std::string> Links(const std::string& html) {
  std::vector<std::string> links;
  static const std::regex href(R"re(href="([^"]*)")re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), href); it != std::sregex_iterator(); ++it)
    links.push_back((*it)[1].str());
  return links;
}

TEST(HelpPages, EveryHelpContextHasItsPageWithItsTitle) {
  std::set<std::string> pages;
  for (const THelpTopic& topic : HelpTopics()) {
    SCOPED_TRACE(topic.Page);
    EXPECT_TRUE(pages.insert(topic.Page).second) << "two contexts share a page";
    EXPECT_EQ(HelpPageFile(topic.Context), std::string("help/") + topic.Page);
    const std::string html = ReadText(kProgram / "help" / topic.Page);
    ASSERT_FALSE(html.empty());
    EXPECT_NE(html.find(std::string("<title>") + topic.Title + "</title>"), std::string::npos);
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
  }
  // A context without a page of its own opens the index.
  EXPECT_EQ(HelpPageFile(9999), "help/index.html");
}

TEST(HelpPages, TheIndexLeadsToEveryPageAndNoLinkLeadsNowhere) {
  const std::vector<std::string> fromIndex = Links(ReadText(kProgram / "help" / "index.html"));
  const std::set<std::string> indexed(fromIndex.begin(), fromIndex.end());
  int pages = 0;
  for (const fs::path& folder : {kProgram / "help", kProgram / "html"}) {
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
      if (e.path().extension() != ".html") continue;
      ++pages;
      const std::string name = e.path().filename().string();
      if (folder == kProgram / "help" && name != "index.html") {
        EXPECT_TRUE(indexed.count(name)) << name;
      }
      for (const std::string& link : Links(ReadText(e.path()))) {
        if (link.empty() || link[0] == '#' || link.rfind("http", 0) == 0) continue;
        const std::string file = link.substr(0, link.find('#'));
        EXPECT_TRUE(fs::exists(folder / file)) << name << " -> " << link;
      }
    }
  }
  EXPECT_GE(pages, 30);
}

TEST(HelpPages, EveryPageTheWizardAndTheMainWindowLoadIsThere) {
  std::set<std::string> named = {"PITKrokPoKroku.html", "Asystent_PIT.html", "kreator_dochody_najem.html",
                                 "kreator_dochody_dziecka.html", "kreator_dochody_zagraniczne.html",
                                 "kreator_pit39.html"};
  for (int page = 0; page < pit::PITPageCount; ++page)
    if (pit::PITPageDesc(page).HelpFile != nullptr) named.insert(pit::PITPageDesc(page).HelpFile);
  for (const std::string& name : named) {
    const std::string html = ReadText(kProgram / "html" / name);
    EXPECT_NE(html.find("<body"), std::string::npos) << name;
  }
}

// The assistant offers every link of the main window: the four actions and the four help topics.
TEST(HelpPages, TheAssistantsLinksAreTheMainWindowsOwn) {
  std::vector<TOXNAssistantLink> links;
  for (const std::string& href : Links(ReadText(kProgram / "html" / "Asystent_PIT.html")))
    links.push_back(DecodeAssistantLink(href));
  using A = TOXNAssistantAction;
  EXPECT_EQ(links, (std::vector<TOXNAssistantLink>{{A::NewTaxpayer, 0},
                                                   {A::Wizard, 0},
                                                   {A::AddDeclarationForTaxpayer, 0},
                                                   {A::AddDeclaration, 0},
                                                   {A::Help, kHelpMainWindow},
                                                   {A::Help, kHelpFormWindow},
                                                   {A::Help, kHelpPrinting},
                                                   {A::Help, kHelpSending}}));
}

}  // namespace
}  // namespace kv::test

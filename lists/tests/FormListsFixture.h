// The books and catalogue of the document context's and the form lists' tests: the domain fixture's books
// (the firm DomainFixtureID(1), the owner "Jan Kowalski" DomainFixtureID(40)) with the firm's and the
// owner's sections made, a catalogue of three test definitions installed as the program's, and the fakes of
// the list windows and of the workspaces' services.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "catalogue/FormReports.h"
#include "core/Clock.h"
#include "forms/tests/FormsFixture.h"
#include "lists/tests/FakeListWindows.h"
#include "node/FormNode.h"
#include "nodesets/DBTree.h"
#include "nodesets/NodeSet.h"
#include "workspaces/tests/FakeServices.h"

namespace kv::test {

// An owner's declaration (category "WLASCICIEL"); its script's ZapiszDaneIdentyfikacyjne writes the owner's
// surname into the global value "GSTR_Zapisany".
inline constexpr const char* kOwnerForm = "T_WLASC_1";
// A declaration of the other documents (category "INNE") and a company's one ("FIRMA").
inline constexpr const char* kOtherForm = "T_INNE_1";
inline constexpr const char* kCompanyForm = "T_FIRMA_1";

class FormListsTest : public FormsBooksTest {
 protected:
  void SetUp() override {
    FormsBooksTest::SetUp();
    RegisterFormNodeClass();
    const std::string folder = FFolder.File("lists-forms");
    std::filesystem::create_directories(folder);
    WriteDefinition(folder + "/wlasciciel.oxr", Header(kOwnerForm, "T_WLASC", 1, 1, "WLASCICIEL"), {{"Nazwa"}},
                    "procedure ZapiszDaneIdentyfikacyjne; begin GSTR_Zapisany := Wlasciciel.Nazwisko; end;");
    WriteDefinition(folder + "/inne.oxr", Header(kOtherForm, "T_INNE", 1, 1, "INNE"), {{"Nazwa"}});
    WriteDefinition(folder + "/firma.oxr", Header(kCompanyForm, "T_FIRMA", 1, 1, "FIRMA"), {{"Nazwa"}});
    FReports.SetFormsFolder(folder);
    FReports.ScanReports();
    FReportsInstall = InstallFormReports(&FReports);
    Node(1)->CreateSections();
    for (const char* path : {"Place", "ST", "Faktury"}) Section(1, path)->CreateSections();
    Node(40)->CreateSections();
  }

  void TearDown() override {
    FReportsInstall.Reset();
    FormsBooksTest::TearDown();
  }

  // The node at the relative path below the fixture's node.
  TNode* Section(uint32_t fixtureID, const std::string& path) {
    return FTree->GetNode(Node(fixtureID), path, false, false);
  }

  // A new form of the definition started on the day and saved into a new node below the section; the node's
  // ID.
  TGUID SaveForm(const std::string& reportID, TNode* section, TDateTime today = EncodeDate(2011, 12, 15)) {
    TManualClock clock(today);
    const TScopedInstall<IClock*> use = InstallClock(&clock);
    std::unique_ptr<OXNFormReportData> form = FReports.GetInstance(reportID, "", FTree.get());
    form->CreateNewReport();
    form->NodeBinding().SetOwnedNodeSet(TNodeSet::CreateChildren(FTree.get(), section, &OXNFormNode::StaticClass()));
    form->NodeBinding().SaveReport(true, false, false, false);
    return form->NodeBinding().NodeID();
  }

  OXNFormNode* FormNode(const TGUID& id) { return dynamic_cast<OXNFormNode*>(FTree->GetNode(id, false, false)); }

  TFakeServicesScope FServices;
  TFakeListWindowsScope FWindows;
  TScopedInstall<OXNFormReports*> FReportsInstall;
};

}  // namespace kv::test

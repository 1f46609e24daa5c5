// The VAT register printout "Zestawienie rejestrów VAT" of a calculated VAT aggregator: the summaries of the
// sales, purchase and fixed-asset purchase registers and, register by register, the listing of their
// documents with the amounts by rate, laid out as a tree report and shown in the print window
// (lists/ListServices.h). The layout is plain C++; the report drawing library draws it. GUI thread only.
#pragma once

#include <string>

namespace kv {

class OXNTreeReport;
class TVATAggregator;

// What the printout raises (kv::Exception) for an aggregator not calculated.
inline constexpr const char* kAggregatorNotCalculated = "Agregator nie przeliczony.";

// Builds the printout into the report (its content below the root; the report's title and headers are the
// caller's, see RaportVATLeftHeader). Exception "Agregator nie przeliczony." before anything is built when
// the aggregator is not calculated. The aggregator's result tree is only read (its children lists are
// sorted); its document set is narrowed to VAT documents as Calc narrows it, and every register filter the
// listings set is taken off again before the call returns, so a later Calc sees every register.
void BuildRaportVAT(OXNTreeReport& report, TVATAggregator& aggregator);

// "Zestawienie rejestrów VAT za " + the month's Polish name (a quarter's: its Roman number + " kwartał") +
// "/" + the year + " - " + the client's name + " - " + the client's address.
std::string RaportVATLeftHeader(const TVATAggregator& aggregator);

// The printout in a new print window of the aggregator's database (zoomed to the page width, portrait),
// shown modally unless the report is cancelled; the window and the report are freed when it closes.
// Nothing is shown when no print window can be made.
void RaportVAT(TVATAggregator& aggregator);

}  // namespace kv

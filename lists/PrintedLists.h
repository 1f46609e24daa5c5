// The printouts the list workspaces lay out in code as tree reports and show in the print window: the
// company list "Spis firm", the envelope "Koperta" (to a tax office, an invoice contractor, an employee or an
// employee's tax office) and the stocktaking list "Spis z natury". Called by the list workspaces
// (lists/ListSpaces.h); the print window comes from the list windows (lists/ListServices.h). GUI thread only.
#pragma once

#include <string>

#include "core/Guid.h"

namespace kv {

class OXNReport;
class OXNTreeReport;
class TBaseDBTree;
class TFirma;
class TNodeSet;
class TWorkSpace;

// The company list of the companies of the node set, in the order of its current index; shown in the print
// window when preview is set. Without preview it is printed at once through the report the print window was
// given (its printer, and the print dialog with showPrintDialog), and the window is not shown.
void PrintSpisFirm(TBaseDBTree& database, TNodeSet& companies, bool preview, bool showPrintDialog);
// The company list's content built into the report: the root's font and the table of the companies.
void BuildSpisFirm(OXNTreeReport& report, TNodeSet& companies);

// Who an envelope goes to: a tax office of the offices' list, an invoice contractor, an employee (operation
// 2001) or his tax office (operation 2002).
enum class TKopertaAddressee { UrzadSkarbowy, Kontrahent, Pracownik };

// Shows the envelope to the node with that ID of the node set (the list the workspace shows); the report
// renders it afresh on every render from the ID and operation kept in its render context.
void PrintKoperta(TBaseDBTree& database, TNodeSet& nodeSet, TKopertaAddressee addressee, const TGUID& nodeID,
                  int operationID);

// The render-context entries of an envelope: the addressee's ID (a GUID text) under the key of its kind,
// and the operation ID (an integer) of a contractor's or employee's envelope.
const char* KopertaIDKey(TKopertaAddressee addressee);
inline constexpr const char* kKopertaOperationKey = "OPID";

// The envelope's render handler: builds the report's content afresh from the ID and operation in its render
// context, the addressee found in the node set (raising when it is not there). An employee's envelope for
// his tax office (operation 2002) raises node-not-found when his office no longer exists.
void RenderKoperta(OXNTreeReport& report, TBaseDBTree& database, TNodeSet& nodeSet, TKopertaAddressee addressee);

// The stocktaking list "Remanent" of the products of the node set, the company being the nearest TFirma
// above the workspace's parent node: rendered into the report when one is given (the print window renders
// again through the workspace), otherwise in a new print window and report of its own, which renders again
// through the workspace (its RenderSpace and ProcessReport) for the ReportID "Remanent" only. A report given
// must be a tree report (EInvalidCast otherwise); the company missing raises the node cache's error.
void ProcessRemanent(TWorkSpace& space, TNodeSet& products, OXNReport* report);

// The stocktaking list's report parameters.
inline constexpr const char* kDataRemanentu = "DataRemanentu";
inline constexpr const char* kPominStanZero = "PomińStanZero";
// Adds the two parameters with their initial values (today, true) to the report's parameter tree.
void AddRemanentParams(OXNReport& report);
// The stocktaking list's content built into the report (its content cleared first) for the company, from
// the report's parameters; also sets the report's left page header.
void BuildRemanent(OXNTreeReport& report, const TFirma& company, TNodeSet& products);

}  // namespace kv

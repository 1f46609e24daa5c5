// The printouts the list workspaces lay out in code as tree reports and show in the print window: the
// company list "Spis firm", the envelope "Koperta" (to a tax office, an invoice contractor, an employee or an
// employee's tax office) and the stocktaking list "Spis z natury". Called by the list workspaces
// (lists/ListSpaces.h); the print window comes from the list windows (lists/ListServices.h). GUI thread only.
#pragma once

#include <string>

#include "core/Guid.h"

namespace kv {

class OXNReport;
class TBaseDBTree;
class TNodeSet;
class TWorkSpace;

// The company list of the companies of the node set, in the order of its current index; shown in the print
// window when preview is set.
void PrintSpisFirm(TBaseDBTree& database, TNodeSet& companies, bool preview, bool showPrintDialog);

// Who an envelope goes to: a tax office of the offices' list, an invoice contractor, an employee (operation
// 2001) or his tax office (operation 2002).
enum class TKopertaAddressee { UrzadSkarbowy, Kontrahent, Pracownik };

// Shows the envelope to the node with that ID of the node set (the list the workspace shows); the report
// renders it afresh on every render from the ID and operation kept in its render context.
void PrintKoperta(TBaseDBTree& database, TNodeSet& nodeSet, TKopertaAddressee addressee, const TGUID& nodeID,
                  int operationID);

// The stocktaking list "Remanent" of the products of the node set, the company being the nearest TFirma
// above the workspace's parent node: rendered into the report when one is given (the print window renders
// again through the workspace), otherwise in a new print window and report of its own.
void ProcessRemanent(TWorkSpace& space, TNodeSet& products, OXNReport* report);

}  // namespace kv

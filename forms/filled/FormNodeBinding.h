// TFormNodeBinding: a filled form's place in the database - the node set it works in (lent, or owned and
// freed with it), the ID of its form node (OXNFormNode, node/FormNode.h) and that node's edit lock - with
// loading the form from its node and saving it into it, the filing and payment state copied both ways.
// Owned by its OXNFormReportData and reached through NodeBinding(); used by the catalogue, the document
// lists and the form windows.
#pragma once

#include <memory>
#include <vector>

#include "core/Guid.h"
#include "core/Registration.h"
#include "nodesets/NodeSetObservers.h"

namespace kv {

class OXNClass;
class OXNFormNode;
class OXNFormReportData;
class TNodeSet;

// Lifecycle with a node: LoadReport keeps the node's ID, watches its node set and, unless ReadOnly, holds
// the node's edit lock; SaveReport writes the form into the node (a new form makes its node first) and
// applies; the lock is released by SaveReport with unlock, UnLockNode, FreeNode or the form's destructor
// (ReleaseOnDestroy). The binding observes the one node of the form in its set (IObserver). GUI thread only.
class TFormNodeBinding : public IObserver {
 public:
  // Form: the owner, which is loaded from and saved into the node.
  explicit TFormNodeBinding(OXNFormReportData& form);
  ~TFormNodeBinding() override;
  TFormNodeBinding(const TFormNodeBinding&) = delete;
  TFormNodeBinding& operator=(const TFormNodeBinding&) = delete;

  TNodeSet* NodeSet() const { return FNodeSet; }
  // Detaches the form from its node set (freeing a set it owned) and attaches it to this one (lent).
  void SetNodeSet(TNodeSet* nodeSet);
  // The same for a set the form then owns and frees (FreeNodeSet).
  void SetOwnedNodeSet(std::unique_ptr<TNodeSet> nodeSet);
  bool FreeNodeSet() const { return FOwnedNodeSet != nullptr; }
  const TGUID& NodeID() const { return FNodeID; }
  // The node set's node of the form's ID as a form node; nullptr without set, ID or such a node.
  OXNFormNode* Node() const;
  void SetNode(const OXNFormNode* node);  // keeps only its ID (empty for nullptr)
  // Opened for reading: loading takes no edit lock.
  bool ReadOnly = false;
  // The form has a node, or a node set and is new.
  bool DefaultDBStorage() const;
  // The node class of the definition (the catalogue record's, OXNFormNode without one).
  const OXNClass& NodeClass() const;

  // Loads the form from a form node of the set: the node must be of the form's definition (Exception
  // "Nieprawidłowy typ obiektu formularza.", raised before the form takes the node or its lock); then the
  // form keeps the node, takes its edit lock unless ReadOnly (OXNLockFailedException when it is locked
  // elsewhere), copies the node's filing and payment state and reads the stream of FormContent. A failure
  // after the node was taken gives the node and its lock back.
  void LoadReport(OXNFormNode& node, TNodeSet* nodeSet, bool doNotReCalcReport);
  // Saves the form into its node (appendix: OXNException "OXNFormReportData.SaveReport: nie można
  // zapisywać załącznika."; no node: "OXNFormReportData.SaveReport: obiekt nie ustawiony."); a form that
  // is not modified is saved only with forceSave. resetSentState clears the filing state of a copy.
  void SaveReport(bool unlock, bool forceSave, bool resetSentState, bool savingAsNew);
  // Releases the node's edit lock (only a lock the form's own node set holds); a node in edit is
  // cancelled with cancelEdit, else OXNException "OXNFormReportData.UnLockNode: node is in edit state.".
  // Nothing without set, ID or node.
  void UnLockNode(bool cancelEdit);
  // UnLockNode, then the form lets its node set and node ID go.
  void FreeNode(bool cancelEdit);
  // The form goes: its lock is given back, a node still in edit cancelled; never raises.
  void ReleaseOnDestroy() noexcept;

  // IObserver: the binding follows the form's one node.
  bool ObservesNode(const TGUID& nodeID) override { return !FNodeID.IsEmpty() && nodeID == FNodeID; }
  const TGUID* ObservedNodeID() override { return FNodeID.IsEmpty() ? nullptr : &FNodeID; }
  void ObservedNodeUpdated() override {}
  void ObservedNodeDeleted() override {}
  void NodesUpdated(TNodeSet*, void*, const std::vector<TGUID>&, const std::vector<TGUID>&,
                    const std::vector<TGUID>&) override {}
  void NodeSetRefreshed(TNodeSet*, void*, TRefreshReason) override {}

 private:
  void ReadNodeState(const OXNFormNode& node);
  void WriteNodeState(OXNFormNode& node);
  void ReadNodePayment(const OXNFormNode& node);
  void WriteNodePayment(OXNFormNode& node);

  OXNFormReportData& FForm;
  TNodeSet* FNodeSet = nullptr;
  std::unique_ptr<TNodeSet> FOwnedNodeSet;  // FNodeSet when the form frees it
  TRegistration FNodeSetObserver;
  TGUID FNodeID;
};

}  // namespace kv

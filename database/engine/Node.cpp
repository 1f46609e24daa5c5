// The tree node: construction, children, navigation, reference counting and the edit protocol.
// The record forms (base data, children, snapshot) are in NodeRecords.cpp.
#include "engine/Node.h"

#include <utility>

#include "core/Clock.h"
#include "engine/OXNExcept.h"

namespace kv {

// Publishes the node's properties to the object model: the two timestamp members are exposed
// read-only as TDateTime, and the two date properties are computed from those same members through
// DateOf, so they change only when the timestamps do.
void TNode::DeclareProperties(OXNProperties<TNode>& p) {
  p.Property("NodeClassName", &TNode::GetNodeClassName);
  p.Property("SID", &TNode::SID);
  p.Property("NodeName", &TNode::GetNodeName);
  p.Property("NodeDescription", &TNode::GetNodeDescription);
  p.Property("DescriptionPath", &TNode::DescriptionPath);
  p.Member("CreationDateTime", &TNode::FDateTimeCreated).As("TDateTime").ReadOnly();
  p.Member("ModificationDateTime", &TNode::FDateTimeLastModified).As("TDateTime").ReadOnly();
  p.Property("CreationDate", &TNode::GetCreationDate).As("TDate");
  p.Property("ModificationDate", &TNode::GetModificationDate).As("TDate");
}

TNode::TNode(IDBTree* tree, const OXNClass& cls) : OXNObject(tree, cls) {}

// Frees the edit snapshot (FOldData) if an edit is still open; the child list is released by its
// unique_ptr.
TNode::~TNode() {
  DropSnapshot();
  // A clone's child list is the cached node's; ours is freed with us (unique_ptr).
}

TDate TNode::GetCreationDate() const { return DateOf(FDateTimeCreated); }
TDate TNode::GetModificationDate() const { return DateOf(FDateTimeLastModified); }

// ---- construction ----------------------------------------------------------------------------------------

namespace {
// Frees a node made by a factory when its construction fails half-way.
struct TNodeGuard {
  // Owned by the guard until Take hands it out; if InitAsNew throws, the destructor deletes the
  // half-built node.
  TNode* Node;
  ~TNodeGuard() { delete Node; }
  TNode* Take() { return std::exchange(Node, nullptr); }
};

TNode* MakeNode(const OXNClass& cls, IDBTree* tree) {
  // New nodes are made without registering classes that are not registered yet.
  GetOXNClassInfos().GetClassInfo(cls, false);
  // The class factory may make an object that is not a TNode; such a class is refused here with an
  // OXNException.
  auto* node = dynamic_cast<TNode*>(cls.NewInstance(tree));
  if (!node) throw OXNException("TNode.Create: klasa " + cls.ClassName() + " nie jest klasą węzła.");
  return node;
}
}  // namespace

// Sets every field before the hooks run so that InitNewNode and InitTransientData see a complete
// new node. They run while Reading() is true, so any BeginEdit or FieldChanged they trigger
// returns at once. FLoaded stays false, which is what lets the node set later open an edit on it.
void TNode::InitAsNew(IOXNNodeSet& nodeSet, const TGUID* forceGUID, std::string key, TNode* parent) {
  FNodeSet = &nodeSet;
  FLoaded = false;
  FModified = true;
  FID = forceGUID ? *forceGUID : NewGuid();
  FKey = std::move(key);
  FClone = FEdit = FSimpleEdit = FDeleted = false;
  FRefCount = 0;
  // A null parent leaves FParent as the empty GUID, so HasParent() is false and the node is a top
  // node.
  FParent = parent ? parent->ID() : TGUID{};
  FDateTimeCreated = Now();
  FDateTimeLastModified = Now();
  FVersionID = 1;
  FVersionAware = true;
  SetReading(true);
  try {
    InitNewNode();
    InitTransientData();
  } catch (...) {
    SetReading(false);
    throw;
  }
  SetReading(false);
  // Registration runs last, after reading has ended, so the edit that AddNew opens goes through
  // the normal BeginEdit path.
  nodeSet.AddNew(*this);
}

TNode* TNode::Create(const OXNClass& cls, IOXNNodeSet& nodeSet, const TGUID* forceGUID, std::string key,
                     TNode* parent) {
  TNodeGuard guard{MakeNode(cls, nodeSet.Tree())};
  guard.Node->InitAsNew(nodeSet, forceGUID, std::move(key), parent);
  return guard.Take();
}

TNode* TNode::Create(const OXNClass& cls, IOXNNodeSet* nodeSet, const TGUID* forceGUID) {
  if (!nodeSet) throw OXNException("TNode.Create: nodeset not specified.");
  TNode* root = nodeSet->RootNode();
  if (!root) throw OXNException("TNode.Create: root node not definded in nodeset.");
  return Create(cls, *nodeSet, forceGUID, std::string(), root);
}

TNode* TNode::Create(const OXNClass& cls, IDBTree& tree, std::string key, TNode* parent) {
  IOXNNodeSet* defaultSet = tree.DefaultNodeSet();
  if (!defaultSet) throw OXNException("TNode.Create: nodeset not specified.");
  return Create(cls, *defaultSet, nullptr, std::move(key), parent);
}

// Because Create put the node in the tree's default node set, Update applies that whole node set
// at once, not only this node.
TNode* TNode::CreateAndApply(const OXNClass& cls, IDBTree& tree, std::string key, TNode* parent) {
  TNode* node = Create(cls, tree, std::move(key), parent);
  node->Update();
  return node;
}

TNode* TNode::Create(const OXNClass& cls, TNode& parent, std::string key) {
  if (!parent.FNodeSet) throw OXNException("TNode.Create: parent's nodeset is nil.");
  IOXNNodeSet* internal = parent.FNodeSet->InternalNodeSet();
  // Uses the parent node set's internal node set when it has one, and otherwise the parent's own
  // node set.
  return Create(cls, internal ? *internal : *parent.FNodeSet, nullptr, std::move(key), &parent);
}

void TNode::InitNewNode() { CreateSections(); }

// ---- children ----------------------------------------------------------------------------------------------

TNodeList& TNode::EnsureChildren() {
  // Created lazily on the first add. A clone never gets its own list, because every add and delete
  // throws for clones.
  if (!FChildren) FChildren = std::make_unique<TNodeList>(this, false, 0);
  return *FChildren;
}

const TNode& TNode::ChildSource() const {
  if (FClone) {
    // GetOriginal returns this node when there is no tree, so a clone outside a tree answers from
    // its own (usually absent) list.
    if (const TNode* original = GetOriginal(); original && original != this) return *original;
  }
  return *this;
}

void TNode::AddChild(TNode& node) {
  if (FClone) throw OXNException("TNode.AddChild: can not add child to cloned node.");
  EnsureChildren().AddNode(&node);
}

void TNode::AddChild(const TGUID& id) {
  if (FClone) throw OXNException("TNode.AddChild: can not add child to cloned node.");
  EnsureChildren().AddNode(id);
}

void TNode::DeleteChild(int index) {
  if (FClone) throw OXNException("TNode.DeleteChild: can not delete child from cloned node.");
  if (!FChildren) throw OXNException("TNode.DeleteChild: node have no children.");
  // An out-of-range index is ignored silently rather than raising an error.
  if (index >= 0 && index < FChildren->Count()) FChildren->DeleteNode(index);
}

void TNode::DeleteChild(const TNode& node) { DeleteChild(node.ID()); }

void TNode::DeleteChild(const TGUID& id) {
  if (FClone) throw OXNException("TNode.DeleteChild: can not delete child from cloned node.");
  if (!FChildren) throw OXNException("TNode.DeleteChild: node have no children.");
  FChildren->DeleteNode(id);
}

void TNode::DeleteChildren() {
  if (FClone) throw OXNException("TNode.DeleteChildren: can not delete children from cloned node.");
  if (FChildren) FChildren->DeleteAll();
}

TNode* TNode::GetChild(int index) const {
  const TNode& src = ChildSource();
  if (!src.FChildren) throw OXNException("TNode.GetChild: node have no children.");
  const TNodeRef ref = src.FChildren->GetNodeRef(index);
  // A child-list entry may hold only an ID. In that case the node is loaded through the tree, and
  // the result is null when there is no tree.
  if (ref.Ref) return ref.Ref;
  IDBTree* tree = Tree();
  return tree ? tree->LoadNode(ref.ID) : nullptr;
}

TNode* TNode::GetChild(const TGUID& id) const {
  const TNode& src = ChildSource();
  if (!src.FChildren) throw OXNException("TNodeList.GetNodeRef: node not fount.");
  const TNodeRef ref = src.FChildren->GetNodeRef(id);
  // Goes through GetNode, so the node set's own copy wins over the pointer held in the entry.
  return GetNode(ref.ID);
}

int TNode::GetChildIndex(const TGUID& id) const {
  const TNode& src = ChildSource();
  if (!src.FChildren) throw OXNException("TNode.GetChild: node have no children.");
  return src.FChildren->GetIndex(id);
}

TGUID TNode::GetChildID(int index) const {
  const TNode& src = ChildSource();
  if (!src.FChildren) throw OXNException("TNode.GetChild: node have no children.");
  return src.FChildren->GetNodeRef(index).ID;
}

bool TNode::ChildExists(const TGUID& id) const {
  const TNode& src = ChildSource();
  return src.FChildren && src.FChildren->GetIndex(id) >= 0;
}

int TNode::ChildCount() const {
  const TNode& src = ChildSource();
  return src.FChildren ? src.FChildren->Count() : 0;
}

int TNode::TotalCount() const {
  // Counts through the child nodes the entries hold; an entry without a loaded node counts as one.
  const TNode& src = ChildSource();
  if (!src.FChildren) return 0;
  int total = 0;
  for (int i = 0, n = src.FChildren->Count(); i < n; ++i) {
    const TNodeRef ref = src.FChildren->GetNodeRef(i);
    // Example: two entries, the first loaded with three childless loaded children and the second
    // unloaded, give (1+3) + 1 = 5.
    total += 1 + (ref.Ref ? ref.Ref->TotalCount() : 0);
  }
  return total;
}

TNodeList* TNode::Children() const { return ChildSource().FChildren.get(); }

TNode* TNode::FirstChild() const { return ChildCount() > 0 ? GetChild(0) : nullptr; }

TNode* TNode::LastChild() const {
  const int n = ChildCount();
  return n > 0 ? GetChild(n - 1) : nullptr;
}

TNode* TNode::NextSibling() const {
  TNode* parent = Parent();
  if (!parent) return nullptr;
  const int i = parent->GetChildIndex(FID);
  // GetChildIndex returns -1 when this node is not listed under its parent, and that case gives
  // null.
  return i >= 0 && i + 1 < parent->ChildCount() ? parent->GetChild(i + 1) : nullptr;
}

TNode* TNode::PrevSibling() const {
  if (!HasParent()) return nullptr;
  TNode* parent = Parent();
  if (!parent) return nullptr;
  const int i = parent->GetChildIndex(FID);
  return i > 0 ? parent->GetChild(i - 1) : nullptr;
}

// ---- navigation ----------------------------------------------------------------------------------------------

TNode* TNode::GetNode(const TGUID& id) const {
  // The node set is asked first, so new nodes and clones it holds hide the cached node with the
  // same ID.
  if (FNodeSet) return FNodeSet->XGet(id);
  IDBTree* tree = Tree();
  return tree ? tree->GetNode(id) : nullptr;
}

TNode* TNode::Parent() const { return HasParent() ? GetNode(FParent) : nullptr; }

TNode* TNode::GetParent(const OXNClass& parentClass, bool throwException) const {
  IDBTree* tree = Tree();
  if (!tree) {
    if (throwException) throw OXNException("TNode.GetParent: węzeł nie należy do bazy danych.");
    return nullptr;
  }
  return tree->GetParent(const_cast<TNode&>(*this), parentClass, throwException);
}

TNode* TNode::Root() const {
  const TNode* node = this;
  while (TNode* parent = node->Parent()) node = parent;
  return const_cast<TNode*>(node);
}

bool TNode::IsRoot() const {
  // True only for a node whose parent exists and has no parent itself. The parentless top node
  // gives false.
  if (!HasParent()) return false;
  const TNode* parent = Parent();
  return parent && !parent->HasParent();
}

int TNode::Level() const {
  int level = 0;
  // A node without a parent is at level 0, and its children are at level 1.
  for (const TNode* node = Parent(); node; node = node->Parent()) ++level;
  return level;
}

std::string TNode::Path() const {
  std::string path = FKey;
  // Prepends the ancestors' keys: keys "A", "B", "C" from the top down give "A/B/C" for the lowest
  // node.
  for (const TNode* node = Parent(); node; node = node->Parent()) path = node->FKey + "/" + path;
  return path;
}

std::string TNode::DescriptionPath() const {
  std::string path = GetNodeDescription();
  for (const TNode* node = Parent(); node; node = node->Parent()) path = node->GetNodeDescription() + "/" + path;
  return path;
}

TNode* TNode::GetOriginal() const {
  if (FClone && Tree()) return Tree()->GetNode(FID);
  return const_cast<TNode*>(this);
}

bool TNode::IsMyParent(const TNode& node) const {
  const TNode* parent = Parent();
  return parent && parent->ID() == node.ID();
}

bool TNode::IsOverMe(const TNode& node) const {
  for (const TNode* n = this; n; n = n->Parent())
    if (n->ParentID() == node.ID() && n->HasParent()) return true;
  return false;
}

bool TNode::IsMyChild(const TNode& node) const { return ChildExists(node.ID()); }

// A depth-first search that loads each child through GetChild and skips children that cannot be
// loaded.
bool TNode::IsUnderMe(const TNode& node) const {
  for (int i = 0, n = ChildCount(); i < n; ++i) {
    const TNode* child = GetChild(i);
    if (!child) continue;
    if (child->ID() == node.ID() || child->IsUnderMe(node)) return true;
  }
  return false;
}

// ---- editing -------------------------------------------------------------------------------------------------------

void TNode::SetKey(std::string key) {
  // BeginEdit runs before the assignment, so the snapshot still holds the old key and a shared
  // cached node throws before anything changes.
  BeginEdit(true);
  FKey = std::move(key);
}

void TNode::BeginEdit(bool saveBlobs) {
  // The order matters. Reading returns first, then shared cached nodes are refused, and a nested
  // call returns so the first snapshot is kept. BeforeEdit takes the snapshot before FEdit is set
  // and before observers are told.
  if (Reading()) return;
  if (FLoaded && !FClone) throw OXNException("TNode.BeginEdit: edycja nie jest dozwolona.");
  if (FEdit) return;
  BeforeEdit(saveBlobs);
  FEdit = true;
  if (FNodeSet) {
    if (FNodeSet->IsDataChainProducer()) FNodeSet->BeforeNodeChange(FID);
    FNodeSet->SendBeginEditToEditObservers(FID);
  }
}

void TNode::FieldChanged(const std::string& fieldName) {
  if (Reading()) return;
  if (FNodeSet) FNodeSet->NodeFieldChanged(*this, fieldName);
}

void TNode::Update() {
  if (FEdit) {
    DropSnapshot();
    FEdit = false;
    FModified = true;
    if (FNodeSet) FNodeSet->SendEndEditToEditObservers(FID, false);
  }
  IDBTree* tree = Tree();
  // Runs even when no edit was open, applying the whole default node set whenever this node
  // belongs to it.
  if (tree && FNodeSet && FNodeSet == tree->DefaultNodeSet()) tree->ApplyUpdates(*FNodeSet, true);
}

void TNode::CancelUpdate() {
  if (!FEdit) return;
  // The snapshot is restored before FEdit is cleared, and observers then get canceled = true.
  RestoreOldData();
  FEdit = false;
  if (FNodeSet) FNodeSet->SendEndEditToEditObservers(FID, true);
}

void TNode::CancelUpdateWithoutRestore() {
  if (!FEdit) return;
  DropSnapshot();
  FEdit = false;
  if (FNodeSet) FNodeSet->SendEndEditToEditObservers(FID, true);
}

void TNode::Delete() {
  // Opens an edit without saving blobs and only sets the flag; UnDelete clears it again.
  BeginEdit(false);
  FDeleted = true;
}

void TNode::BeforeChange() {
  // Gives the same refusal and data-chain notice as BeginEdit, but takes no snapshot and sets no
  // edit flag.
  if (FLoaded && !FClone) throw OXNException("TNode.BeforeChange: calculated property update not allowed.");
  if (FNodeSet && FNodeSet->IsDataChainProducer()) FNodeSet->BeforeNodeChange(FID);
}

void TNode::SetParent(TNode& node) {
  // A new node's parent is fixed when it is created; only loaded nodes (clones) can move.
  if (!FLoaded) throw OXNException("TNode.SetParent: can not change parent in new node.");
  BeginEdit(true);
  FParent = node.ID();
  ParentChanged();
}

void TNode::SetParentID(const TGUID& id) {
  if (!FLoaded) throw OXNException("TNode.SetParentID: can not change parent in new node.");
  // An empty ID is refused because it would silently turn the node into a parentless top node.
  if (id.IsEmpty()) throw OXNException("TNode.SetParentID: ID is nil.");
  BeginEdit(true);
  FParent = id;
  ParentChanged();
}

void TNode::ParentChanged() {
  if (Reading()) return;
  if (FNodeSet) FNodeSet->NodeParentChanged(*this);
}

void TNode::MarkStored(bool clone, TDateTime storedAt) {
  DropSnapshot();
  FEdit = false;
  FLoaded = true;
  FModified = false;
  FDeleted = false;
  FClone = clone;
  // Without Clone the node leaves its node set and becomes the cache's shared node. With FLoaded
  // true and FClone false, BeginEdit will refuse it from now on.
  if (!clone) FNodeSet = nullptr;
  FDateTimeCreated = storedAt;
  FDateTimeLastModified = storedAt;
}

TNode* TNode::CreateSection(const std::string& key, const OXNClass& sectionClass) {
  IDBTree* tree = Tree();
  if (!tree) throw OXNException("TNode.CreateSection: węzeł nie należy do bazy danych.");
  // Fails with an OXNException when the node has no tree; otherwise the tree finds or creates the
  // section.
  return tree->GetSectionNode(*this, key, sectionClass);
}

}  // namespace kv

// TNodeSetFilters: the filters of one node set and its visibility test - class, parent, three fast string,
// two enumeration, node-reference, Boolean, master-detail, distinct, expression and count filters - with
// the binding of the field definitions of the set's class. Owned by its TNodeSet, whose callers reach it
// through TNodeSet::Filters(); the set keeps the visible list itself (NodeSetVisibility.cpp). The
// expression is compiled and evaluated by the filter language (FilterExpr.h, FilterEval.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Guid.h"

namespace kv {

class OXNClass;
class OXNClassInfo;
class TExprParser;
class TNode;
class TNodeSet;

// One fast string filter: the text (and its upper-cased form for the search ignoring case), the field's
// index in the bound class, and its switches.
struct TFastStringFilter {
  std::string Text;
  std::string UpperText;
  int FieldIndex = -1;
  bool Filtered = false;
  bool FromBeginning = false;
  bool CaseInsensitive = false;
  bool ExactMatch = false;
};

// One step of an expression filter that is evaluated without a Variant per node: a comparison (EQ .. LE)
// of two operands, each a number or date field of the bound class (read by index) or a constant, or AND,
// OR, NOT over other steps (NodeSetFilters.cpp).
struct TNativeFilterTerm {
  uint32_t Operator = 0;  // TCANOperator
  int Left = -1, Right = -1;
  int FieldIndex[2] = {-1, -1};
  bool IntegerField[2] = {false, false};
  double Constant[2] = {0, 0};
};

// One enumeration filter: the accepted values and the field's index in the bound class.
struct TEnumFilter {
  std::vector<uint16_t> Values;
  int FieldIndex = -1;
  bool Filtered = false;
};

// A held node is visible when it is not marked deleted, has the parent of the parent filter, and - only
// while a class filter is set (Filtered) - passes the class, the fast string, enumeration, node-reference,
// Boolean, master-detail, distinct, expression and count filters, in that order. Every setter that
// changes a filter has the set re-run all filters (TNodeSet::ApplyFilters). Setters that check names raise
// before they change anything; a field of the wrong type raises while nodes are tested, from whatever
// operation tested them. GUI thread only.
class TNodeSetFilters {
 public:
  // NodeSet: the owner, whose visible list and indexes the filters act on.
  explicit TNodeSetFilters(TNodeSet& nodeSet);
  ~TNodeSetFilters();
  TNodeSetFilters(const TNodeSetFilters&) = delete;
  TNodeSetFilters& operator=(const TNodeSetFilters&) = delete;

  // ---- The visibility test --------------------------------------------------------------------------------------
  // AlreadyVisible: the count filter lets the node stay. AllNodes: the order of a full refilter
  // (master-detail before node reference and Boolean). VisibleCount: the nodes visible now. A node that
  // passes is taken to be shown: its value counts for the distinct filter from now on.
  bool Passes(TNode* node, int visibleCount, bool alreadyVisible, bool allNodes);
  // A full refilter starts: no value is shown yet.
  void ForgetDistinctValues() { FDistinctValues.clear(); }

  // ---- Class, expression and parent filters --------------------------------------------------------------------
  void SetClassFilter(const OXNClass* cls, bool includeDescendants);
  // Nothing when class, text and parent filter are all as they are (a nil or empty ParentFilter is no parent
  // filter; the case option counts only with a text). Without a class: OXNException "TNodeSet.SetFilter:
  // class filter not set." after the text, class and parent filter were taken. The text is compiled with
  // the set's class; a compile error raises the filter language's error.
  void SetFilter(const OXNClass* classFilter, const std::string& contentFilter, const TGUID* parentFilter = nullptr,
                 bool caseInsensitive = false);
  // Clears class, expression, parent, fast string, node-reference and Boolean filters and the set's indexes;
  // the enumeration, master-detail, distinct and count filters keep their settings. Only when Filtered.
  void ResetFilter();
  // Clears class, expression and fast string filters and the set's indexes. Only when Filtered.
  void ResetClassFilter();
  void SetContentFilter(const std::string& contentFilter, bool caseInsensitive = false);
  void ResetContentFilter();
  void SetParentFilter(const TGUID* parentFilter);  // nil: no parent filter
  void ResetParentFilter();

  // ---- Field filters (Number: 1, 2 or 3 for the fast string filters, 1 or 2 for the enumerations) --------------
  // Needs Filtered; an empty StringFilter resets the filter; StringField must be a field of the bound class.
  void SetFastStringFilter(int number, const std::string& stringFilter, const std::string& stringField,
                           bool caseInsensitive, bool fromBeginning, bool exactMatch);
  void ResetFastStringFilter(int number);
  // Binds the field definitions (MakeFieldDefs raises without a class); an empty Values list hides every node.
  void SetEnumFilter(int number, const std::vector<uint16_t>& values, const std::string& fieldName);
  void ResetEnumFilter(int number);
  void SetBooleanFilter(bool booleanFilter, const std::string& booleanField);
  void ResetBooleanFilter();
  void SetNodeRefFilter(const TGUID* ref, const std::string& nodeRefPropName);
  void ResetNodeRefFilter();

  // ---- Master-detail, count and distinct filters ---------------------------------------------------------------
  // Visible nodes are the children (by parent ID) of the master's current node, or the nodes whose
  // node-reference property NodeRefFieldName holds it; none while the master has no current node. The set
  // registers as a detail of the master; a nil master switches the filter off.
  void SetMasterDetailFilter(TNodeSet* masterNodeSet, bool byParent, const std::string& nodeRefFieldName);
  void ResetMasterDetailFilter();
  void SetCountFilter(int countFilter);  // -1: no limit
  void ResetCountFilter();
  // A node is hidden when a visible node has an equal value of the field; empty: no distinct filter.
  void SetDistinctFilter(const std::string& fieldName);
  void ResetDistinctFilter();

  // ---- State ----------------------------------------------------------------------------------------------------
  bool Filtered() const { return FFiltered; }
  // Whether Passes answers by the node's deleted mark alone (no parent filter, nothing filtered).
  bool PassesAllLiveNodes() const { return !FParentFiltered && !FFiltered; }
  const OXNClass* ClassFilter() const { return FClassFilter; }
  bool ClassFilterDescendants() const { return FClassFilterDescendants; }
  const std::string& ContentFilter() const { return FFilterText; }
  bool FilterCaseInsensitive() const { return FFilterCaseInsensitive; }
  const TExprParser* FilterParser() const { return FFilterParser.get(); }
  // The expression's native steps when the visibility test of a node of the class filter's classes comes to
  // them alone, with nothing before them that could raise: a class filter and a native expression, no fast
  // string, enumeration, node-reference, Boolean, master-detail or distinct filter. Else nullptr.
  const std::vector<TNativeFilterTerm>* NativeTermsAlone() const {
    const bool native = FFiltered && FFilterParser && FClassFilter && !FFilterNative.empty() &&
                        FFilterNativeClass == FClassFilter;
    return native && !FAnyFieldFilter ? &FFilterNative : nullptr;
  }
  bool ParentFiltered() const { return FParentFiltered; }
  const TGUID& ParentFilter() const { return FParentFilter; }
  const TFastStringFilter& FastStringFilter(int number) const;
  const TEnumFilter& EnumFilter(int number) const;
  bool NodeRefFiltered() const { return FNodeRefFiltered; }
  bool BooleanFiltered() const { return FBooleanFiltered; }
  bool MasterDetailFiltered() const { return FMasterDetailFiltered; }
  TNodeSet* MasterDetailMasterNodeSet() const { return FMasterDetailMasterNodeSet; }
  bool DistinctFiltered() const { return FDistinctFiltered; }
  const std::string& DistinctFilterFieldName() const { return FDistinctFilterFieldName; }
  bool CountFiltered() const { return FCountFiltered; }
  int CountFilter() const { return FCountFilter; }

  // ---- Field definitions of the set's class --------------------------------------------------------------------
  // Binds the class information of the class filter or, without one, of the held nodes' only class (which
  // then becomes the class filter); false when no class can be bound.
  bool BindFieldDefs();
  // The same; raises "TNodeSet.MakeFieldDefs: can not bind fields, node class not defined." when none.
  void MakeFieldDefs();
  // The bound class information, nullptr when unbound.
  const OXNClassInfo* ClassInfo() const { return FClassInfo; }

 private:
  void UnbindFieldDefs();
  void ClearIndexes();
  void Refilter();
  TFastStringFilter& FastString(int number);
  TEnumFilter& Enum(int number);
  bool PassesFieldFilters(TNode* node, bool allNodes);
  bool PassesMasterDetail(const TNode* node);
  bool PassesDistinct(const TNode* node);
  void RememberDistinct(const TNode* node);
  // Compiles the expression text (none when it is blank) and its native form.
  void CompileFilter(const std::string& text, bool caseInsensitive);
  void DropFilter();
  void LeaveMasterDetailMaster();

  TNodeSet& FSet;
  bool FFiltered = false;
  // Whether any fast string, enumeration, node-reference, Boolean, master-detail or distinct filter is on, so
  // that a node set with none of them skips their tests. Every change of those filters ends in Refilter,
  // which sets it.
  bool FAnyFieldFilter = false;
  const OXNClass* FClassFilter = nullptr;
  bool FClassFilterDescendants = true;
  TGUID FParentFilter;
  bool FParentFiltered = false;
  std::string FFilterText;
  bool FFilterCaseInsensitive = false;
  std::unique_ptr<TExprParser> FFilterParser;
  // The same expression as native steps (root first) when it has that shape; valid for FFilterNativeClass.
  std::vector<TNativeFilterTerm> FFilterNative;
  const OXNClass* FFilterNativeClass = nullptr;
  TFastStringFilter FFastStringFilter, FFastStringFilter2, FFastStringFilter3;
  TEnumFilter FEnumFilter, FEnumFilter2;
  TGUID FNodeRefFilter;
  std::string FNodeRefFilterPropName;
  bool FNodeRefFiltered = false;
  bool FBooleanFilter = false;
  std::string FBooleanFilterFieldName;
  int FBooleanFilterFieldIndex = -1;
  bool FBooleanFiltered = false;
  bool FMasterDetailFiltered = false;
  bool FMasterDetailByParent = true;
  TNodeSet* FMasterDetailMasterNodeSet = nullptr;
  std::string FMasterDetailNodeRefPropName;
  std::string FDistinctFilterFieldName;
  bool FDistinctFiltered = false;
  // The distinct filter's values of the visible nodes: a key of the value to the IDs that showed it. An
  // entry may be stale (the node since hidden or changed); each hit is checked against the node itself.
  std::unordered_map<std::string, std::vector<TGUID>> FDistinctValues;
  int FCountFilter = -1;
  bool FCountFiltered = false;
  const OXNClassInfo* FClassInfo = nullptr;
  bool FFieldsBinded = false;
};

}  // namespace kv

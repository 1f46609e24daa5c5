// Three small record kinds that hang in many places of the tree: notes (TNote, in the "Notes" sections),
// paid social-insurance contributions (TSkladkaZUS, in an owner's "SkladkiZUS") and tasks (TTask and its
// context classes, in the "Tasks" sections of the root, companies, owners and employees). GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "core/DateUtils.h"
#include "domain/DomainEnums.h"
#include "engine/Node.h"

namespace kv {

class TNote : public TNode {
  OXN_CLASS(TNote, TNode)

 public:
  std::string FTitle, FContent;

  static void DeclareProperties(OXNProperties<TNote>& p);
  std::string GetNodeName() const override { return FTitle; }
  std::string GetNodeDescription() const override { return FTitle; }
};

class TSkladkaZUS : public TNode {
  OXN_CLASS(TSkladkaZUS, TNode)

 public:
  int32_t FRok = 0;
  uint16_t FMiesiac = 0;
  double FSpoleczne = 0, FZdrowotne = 0;

  static void DeclareProperties(OXNProperties<TSkladkaZUS>& p);
  // The month of the current date and time.
  void InitNewNode() override;
  std::string GetNodeName() const override { return GetRokMiesiac(); }
  std::string GetNodeDescription() const override { return "Składki za " + GetRokMiesiac(); }
  // "2010/03".
  std::string GetRokMiesiac() const;
};

class TTask : public TNode {
  OXN_CLASS(TTask, TNode)

 public:
  std::string FTopic;
  TTaskState FState = TTaskState::tsNotStarted;
  uint16_t FCompleted = 0;
  TDateTime FStartDate = 0, FEndDate = 0, FCompletedDate = 0;
  TTaskPriority FPriority = TTaskPriority::tpNormal;
  std::string FDescription;
  bool FReminder = false;
  TDateTime FReminderDate = 0;

  static void DeclareProperties(OXNProperties<TTask>& p);
  // Normal priority, not started, reminded at 09:00 (the time alone).
  void InitNewNode() override;
  std::string GetNodeName() const override { return FTopic; }
  std::string GetNodeDescription() const override { return FTopic; }
  // 106 when delayed, else by state: not started 105, in progress 102, completed 103, cancelled 104,
  // postponed 100.
  int ImageIndex() const override;

  // The node the task belongs to (nullptr for a task of no context) and its text.
  virtual TNode* GetContextNode() const { return nullptr; }
  virtual std::string GetContextString() const { return {}; }

  bool GetIsNotStarted() const { return FState == TTaskState::tsNotStarted; }
  bool GetIsStarted() const { return FState == TTaskState::tsInProgress; }
  bool GetIsCanceled() const { return FState == TTaskState::tsCanceled; }
  bool GetIsPostponed() const { return FState == TTaskState::tsPostponed; }
  // Completed in state and 100 percent done.
  bool GetIsCompleted() const { return FState == TTaskState::tsCompleted && FCompleted == 100; }
  // Neither completed nor cancelled, with a deadline that today's date (at midnight) has passed.
  bool GetIsDelayed() const;
};

// A company's task: the nearest company above, its Nazwa.
class TTaskClient : public TTask {
  OXN_CLASS(TTaskClient, TTask)

 public:
  TNode* GetContextNode() const override;
  std::string GetContextString() const override;
};

// An owner's task: the nearest owner above, his NazwiskoImie.
class TTaskPerson : public TTask {
  OXN_CLASS(TTaskPerson, TTask)

 public:
  TNode* GetContextNode() const override;
  std::string GetContextString() const override;
};

// An employee's task: the nearest employee above, his NazwiskoImie.
class TTaskEmployee : public TTask {
  OXN_CLASS(TTaskEmployee, TTask)

 public:
  TNode* GetContextNode() const override;
  std::string GetContextString() const override;
};

// A task of the root: "Pozostałe zadania".
class TTaskRoot : public TTask {
  OXN_CLASS(TTaskRoot, TTask)

 public:
  std::string GetContextString() const override { return "Pozostałe zadania"; }
};

// The cyclic tasks behave as plain tasks.
class TTaskCyclic : public TTask {
  OXN_CLASS(TTaskCyclic, TTask)
};
class TTaskCyclicClient : public TTaskCyclic {
  OXN_CLASS(TTaskCyclicClient, TTaskCyclic)
};
class TTaskCyclicPerson : public TTaskCyclic {
  OXN_CLASS(TTaskCyclicPerson, TTaskCyclic)
};
class TTaskCyclicEmployee : public TTaskCyclic {
  OXN_CLASS(TTaskCyclicEmployee, TTaskCyclic)
};
class TTaskCyclicRoot : public TTaskCyclic {
  OXN_CLASS(TTaskCyclicRoot, TTaskCyclic)
};

}  // namespace kv

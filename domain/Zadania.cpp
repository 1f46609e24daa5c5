// Notes, paid contributions and tasks (Zadania.h).
#include "domain/Zadania.h"

#include "core/Clock.h"
#include "domain/Klient.h"
#include "domain/Place.h"
#include "domain/Udzialy.h"

namespace kv {

// Both fields are plain stored members. The node's name and description come from FTitle alone, so
// a note with an empty title shows an empty name in the tree.
void TNote::DeclareProperties(OXNProperties<TNote>& p) {
  p.Member("Title", &TNote::FTitle);
  p.Member("Content", &TNote::FContent);
}

void TSkladkaZUS::DeclareProperties(OXNProperties<TSkladkaZUS>& p) {
  p.Member("Rok", &TSkladkaZUS::FRok);
  p.Member("Miesiac", &TSkladkaZUS::FMiesiac);
  p.Member("Spoleczne", &TSkladkaZUS::FSpoleczne);
  p.Member("Zdrowotne", &TSkladkaZUS::FZdrowotne);
  // RokMiesiac has no member behind it. Each read calls GetRokMiesiac, so it always follows the
  // current FRok and FMiesiac.
  p.Property("RokMiesiac", &TSkladkaZUS::GetRokMiesiac);
}

void TSkladkaZUS::InitNewNode() {
  TNode::InitNewNode();
  // Now() is read once, so the year and the month come from the same instant. Two separate reads
  // could straddle midnight on the last day of December and pair the old year with January.
  const TDateTime now = Now();
  FRok = YearOf(now);
  FMiesiac = static_cast<uint16_t>(MonthOf(now));
  // A new record starts with both contributions at zero, whatever values were there before the
  // base initialisation ran.
  FSpoleczne = FZdrowotne = 0;
}

std::string TSkladkaZUS::GetRokMiesiac() const {
  const std::string month = std::to_string(FMiesiac);
  // The month is padded to two digits and the year is not. For example, FRok 2010 with FMiesiac 3
  // gives "2010/03", and FMiesiac 11 gives "2010/11".
  return std::to_string(FRok) + "/" + (month.size() == 1 ? "0" + month : month);
}

void TTask::DeclareProperties(OXNProperties<TTask>& p) {
  using C = TTask;
  p.Member("Topic", &C::FTopic);
  // The enum and date members name their type through As(...). The integer and string members are
  // declared by the member pointer alone.
  p.Member("State", &C::FState).As("TTaskState");
  p.Member("Completed", &C::FCompleted);
  p.Member("StartDate", &C::FStartDate).As("TDateTime");
  p.Member("EndDate", &C::FEndDate).As("TDateTime");
  p.Member("CompletedDate", &C::FCompletedDate).As("TDateTime");
  p.Member("Priority", &C::FPriority).As("TTaskPriority");
  p.Member("Description", &C::FDescription);
  p.Member("Reminder", &C::FReminder);
  p.Member("ReminderDate", &C::FReminderDate).As("TDateTime");
  // ContextString is read through the virtual GetContextString. A TTaskClient therefore reports
  // its company's name, and a plain TTask reports an empty string.
  p.Property("ContextString", &C::GetContextString);
  p.Property("IsCompleted", &C::GetIsCompleted);
  p.Property("IsStarted", &C::GetIsStarted);
  p.Property("IsNotStarted", &C::GetIsNotStarted);
  p.Property("IsPostponed", &C::GetIsPostponed);
  p.Property("IsCanceled", &C::GetIsCanceled);
  p.Property("IsDelayed", &C::GetIsDelayed);
}

void TTask::InitNewNode() {
  TNode::InitNewNode();
  FPriority = TTaskPriority::tpNormal;
  FState = TTaskState::tsNotStarted;
  // 9.0 / 24.0 is 0.375 of a day. As a TDateTime that is 09:00 with a date part of zero.
  FReminderDate = 9.0 / 24.0;
}

bool TTask::GetIsDelayed() const {
  // An FEndDate of 0 means no deadline, so such a task is never delayed. Today() carries no time
  // part, so a deadline of 15 June at 14:00 (date plus about 0.583) is not passed on 15 June
  // itself. It counts as delayed from 16 June on.
  if (FState == TTaskState::tsCompleted || FState == TTaskState::tsCanceled || FEndDate == 0) return false;
  return Today() > FEndDate;
}

int TTask::ImageIndex() const {
  // The delay test comes before the state switch. A delayed task therefore shows 106 whether it is
  // not started, in progress or postponed.
  if (GetIsDelayed()) return 106;
  switch (FState) {
    case TTaskState::tsNotStarted: return 105;
    case TTaskState::tsInProgress: return 102;
    case TTaskState::tsCompleted: return 103;
    case TTaskState::tsCanceled: return 104;
    case TTaskState::tsPostponed: return 100;
  }
  // Reached only for a state value outside the five listed cases.
  return 0;
}

TNode* TTaskClient::GetContextNode() const { return GetParent(TKlient::StaticClass(), true); }
std::string TTaskClient::GetContextString() const {
  // Relies on the task sitting below a company, because the returned node is dereferenced as it
  // stands. The same holds for the owner and employee variants below.
  return static_cast<const TKlient&>(*GetContextNode()).FNazwa;
}

TNode* TTaskPerson::GetContextNode() const { return GetParent(TUdzialowiec::StaticClass(), true); }
std::string TTaskPerson::GetContextString() const {
  return static_cast<const TUdzialowiec&>(*GetContextNode()).GetNazwiskoImie();
}

TNode* TTaskEmployee::GetContextNode() const { return GetParent(TPracownik::StaticClass(), true); }
std::string TTaskEmployee::GetContextString() const {
  return static_cast<const TPracownik&>(*GetContextNode()).GetNazwiskoImie();
}

}  // namespace kv

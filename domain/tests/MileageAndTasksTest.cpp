// Cars, mileage rates and logs; notes, paid contributions and tasks.
#include <gtest/gtest.h>

#include <string>

#include "core/Clock.h"
#include "core/DateUtils.h"
#include "domain/Klient.h"
#include "domain/Place.h"
#include "domain/Pojazdy.h"
#include "domain/Udzialy.h"
#include "domain/Zadania.h"
#include "domain/tests/DomainTestFixture.h"

namespace kv {
namespace {

using test::DomainTest;

// Builds a calendar date, keeping the date cases below short.
TDate D(int y, int m, int d) { return EncodeDate(y, m, d); }

class MileageTest : public DomainTest {};

TEST_F(MileageTest, RatePeriodCoversAMonthByItsFirstDay) {
  TStawkaPrzebiegu open;
  // A rate with neither date set covers every month, from 1900-01 to 2999-12.
  EXPECT_TRUE(open.TestMonth(1900, 1));
  EXPECT_TRUE(open.TestMonth(2999, 12));
  EXPECT_EQ(open.GetStartDateStr(), "");
  // The description joins the start and the end with " - ", so an open rate gives the bare
  // separator.
  EXPECT_EQ(open.GetNodeDescription(), " - ");

  TStawkaPrzebiegu from;
  from.FStartDate = D(2008, 1, 15);
  // January fails although the period starts inside it: a month counts only if its first day,
  // 2008-01-01, lies in the period. The start day itself is covered.
  EXPECT_FALSE(from.TestMonth(2008, 1));
  EXPECT_TRUE(from.TestMonth(2008, 2));
  EXPECT_TRUE(from.TestDate(D(2008, 1, 15)));

  TStawkaPrzebiegu until;
  until.FEndDate = D(2008, 12, 31);
  // 2008-12-01 lies before the end date and 2009-01-01 after it.
  EXPECT_TRUE(until.TestMonth(2008, 12));
  EXPECT_FALSE(until.TestMonth(2009, 1));
  EXPECT_EQ(until.GetNodeDescription(), " - 2008-12-31");
  EXPECT_EQ(until.GetEndDateVal(), D(2008, 12, 31));
  // An unset start reads as 1900-01-01, which is why the open rate above accepts 1900-01.
  EXPECT_EQ(until.GetStartDateVal(), D(1900, 1, 1));

  TStawkaPrzebiegu rates;
  rates.FStawkaDo900 = 0.5214;
  rates.FStawkaPonad900 = 0.8358;
  rates.FStawkaMotocykl = 0.2302;
  rates.FStawkaMotorower = 0.1382;
  // StawkaDla picks the rate field that matches the vehicle type.
  EXPECT_EQ(rates.StawkaDla(TTypPojazduOsobowego::tpoPonad900), 0.8358);
  EXPECT_EQ(rates.StawkaDla(TTypPojazduOsobowego::tpoMotorower), 0.1382);
}

// A log whose car was deleted must not make the month's mileage list (and its delete prompt) unusable.
TEST_F(MileageTest, LogOfADeletedCarDescribesItselfEmpty) {
  auto& car = Stored<TSamochodOsobowy>(nullptr, "car", [](TSamochodOsobowy& c) {
    c.FNazwa = "Skoda";
    c.FTypPojazdu = TTypPojazduOsobowego::tpoPonad900;
  });
  const TGUID carID = car.ID();
  // LoadID points the log at the stored car. The log's name then comes from the car, through the
  // getter, the description and the published "PojazdStr" field.
  auto& log = Stored<TPojazdPrzebiegi>(nullptr, "log", [&](TPojazdPrzebiegi& l) { l.FPojazdID.LoadID(carID); });
  EXPECT_EQ(log.GetPojazdStr(), "Skoda");
  EXPECT_EQ(log.GetNodeDescription(), "Skoda");
  EXPECT_EQ(log.GetFieldValue("PojazdStr").AsString(), "Skoda");

  // A log that names no car gives the empty text.
  auto& empty = Stored<TPojazdPrzebiegi>(nullptr, "empty");
  EXPECT_EQ(empty.GetPojazdStr(), "");

  // The database refuses to delete a referenced car; a log read from an older file, or edited before the
  // car's deletion reaches it, names a missing one.
  auto set = TNodeSet::CreateRoots(FTree.get());
  // The node is made in a node set but never applied, so the cache never holds it.
  auto* gone = TNode::New<TPojazdPrzebiegi>(*set, nullptr, "gone", nullptr);
  // No fixture node has this ID, so the reference leads nowhere.
  gone->FPojazdID.SetID(DomainFixtureID(999999));
  EXPECT_EQ(gone->GetPojazdStr(), "");
  EXPECT_EQ(gone->GetNodeDescription(), "");
  // Pojazd() yields nullptr, and the text getters above turn that into "" instead of failing.
  EXPECT_EQ(gone->Pojazd(), nullptr);
}

TEST_F(MileageTest, TripAndCarStoreTheirFields) {
  auto& trip = Stored<TPrzebiegPojazdu>(nullptr, "trip", [](TPrzebiegPojazdu& t) {
    t.FData = D(2008, 3, 4);
    t.FOpis = "Kraków - Tarnów";
    t.FPrzebieg = 84.5;
    t.FWartosc = 70.62;
  });
  // The description is "Przebieg z " followed by the date in yyyy-mm-dd form.
  EXPECT_EQ(trip.GetNodeDescription(), "Przebieg z 2008-03-04");
  const TGUID id = trip.ID();
  ReopenTree();
  auto& back = dynamic_cast<TPrzebiegPojazdu&>(*FTree->GetNode(id, false, false));
  EXPECT_EQ(back.FOpis, "Kraków - Tarnów");
  EXPECT_EQ(back.FPrzebieg, 84.5);
  // The doubles are compared exactly, so the stored values come back unchanged after the reopen.
  EXPECT_EQ(back.FWartosc, 70.62);
  EXPECT_EQ(back.FData, D(2008, 3, 4));
}

class TasksTest : public DomainTest {
 protected:
  // The clock stands at 2010-03-10 14:00; 14/24 is the time as a fraction of a day.
  TManualClock FClock{D(2010, 3, 10) + 14.0 / 24.0};
  // Members are built in declaration order, so FClock exists before its address is installed, and
  // FOverride is destroyed before FClock.
  TScopedInstall<IClock*> FOverride = InstallClock(&FClock);
};

TEST_F(TasksTest, ContributionRecordStartsInTheCurrentMonth) {
  auto& zus = Stored<TSkladkaZUS>(nullptr, "z");
  // A new record takes its year and month from the installed clock.
  EXPECT_EQ(zus.FRok, 2010);
  EXPECT_EQ(zus.FMiesiac, 3);
  // The month is written with two digits, as in "2010/03", and the same text names the node.
  EXPECT_EQ(zus.GetRokMiesiac(), "2010/03");
  EXPECT_EQ(zus.GetNodeName(), "2010/03");
  EXPECT_EQ(zus.GetNodeDescription(), "Składki za 2010/03");
  // The text is computed on each call, so it follows a later change of FMiesiac.
  zus.FMiesiac = 11;
  EXPECT_EQ(zus.GetRokMiesiac(), "2010/11");
}

TEST_F(TasksTest, NewTaskDefaults) {
  auto& task = Stored<TTask>(nullptr, "t", [](TTask& t) { t.FTopic = "VAT-7"; });
  EXPECT_EQ(task.FState, TTaskState::tsNotStarted);
  EXPECT_EQ(task.FPriority, TTaskPriority::tpNormal);
  // The default reminder is 9/24 of a day, that is, 09:00.
  EXPECT_DOUBLE_EQ(task.FReminderDate, 9.0 / 24.0);
  EXPECT_EQ(task.GetNodeName(), "VAT-7");
  // Image 105 belongs to a task not yet started, the same image as the last row of the table
  // below.
  EXPECT_EQ(task.ImageIndex(), 105);
  EXPECT_EQ(task.GetContextNode(), nullptr);
  EXPECT_EQ(task.GetContextString(), "");
}

TEST_F(TasksTest, DelayAndImageByState) {
  struct Case {
    TTaskState state;
    uint16_t completed;
    TDateTime end;
    bool delayed, isCompleted;
    int image;
  } cases[] = {
      {TTaskState::tsInProgress, 0, D(2010, 3, 9), true, false, 106},
      {TTaskState::tsPostponed, 0, D(2010, 3, 9), true, false, 106},
      {TTaskState::tsCompleted, 100, D(2010, 3, 9), false, true, 103},
      {TTaskState::tsCanceled, 0, D(2010, 3, 9), false, false, 104},
      {TTaskState::tsCompleted, 90, D(2010, 3, 9), false, false, 103},
      {TTaskState::tsInProgress, 0, D(2010, 3, 10) + 17.0 / 24.0, false, false, 102},  // due today at 17:00
      {TTaskState::tsPostponed, 0, 0, false, false, 100},                               // no deadline
      {TTaskState::tsNotStarted, 0, D(2010, 4, 1), false, false, 105},
  };
  // The same task is reused for every case, and each case sets all three fields, so nothing
  // carries over between rows.
  TTask task;
  for (const Case& c : cases) {
    task.FState = c.state;
    task.FCompleted = c.completed;
    task.FEndDate = c.end;
    SCOPED_TRACE(static_cast<int>(c.state));
    // Against the clock at 2010-03-10 14:00, only in-progress and postponed tasks whose end fell
    // on an earlier day count as delayed. An end of 0 means there is no deadline.
    EXPECT_EQ(task.GetIsDelayed(), c.delayed);
    // A completed task with FCompleted 90 is not reported as completed, yet its image, 103,
    // follows its state.
    EXPECT_EQ(task.GetIsCompleted(), c.isCompleted);
    EXPECT_EQ(task.ImageIndex(), c.image);
  }
  // Due today at 17:00: delayed from the next day on.
  task.FState = TTaskState::tsInProgress;
  task.FEndDate = D(2010, 3, 10) + 17.0 / 24.0;
  // The clock moves to 2010-03-11 01:00, past the day the task was due.
  FClock.SetNow(D(2010, 3, 11) + 1.0 / 24.0);
  EXPECT_TRUE(task.GetIsDelayed());
}

TEST_F(TasksTest, ContextOfTheTaskClasses) {
  // Fixture node 1 is the firm, whose name becomes the client task's context text.
  TNode& firm = *Node(1);
  auto& client = Stored<TTaskClient>(&firm, "tc");
  EXPECT_EQ(client.GetContextNode(), &firm);
  EXPECT_EQ(client.GetContextString(), "Firma Testowa");

  // As throws if fixture node 40 is of another class.
  auto& owner = As<TUdzialowiec>(40);
  auto& person = Stored<TTaskPerson>(&owner, "tp");
  EXPECT_EQ(person.GetContextString(), owner.GetNazwiskoImie());

  auto& employee = Stored<TPracownik>(nullptr, "E", [](TPracownik& p) {
    p.FNazwisko = "Nowak";
    p.FImie = "Anna";
  });
  auto& employeeTask = Stored<TTaskEmployee>(&employee, "te");
  // An employee task's context is the employee's surname, then first name, and the published
  // "ContextString" field gives the same text.
  EXPECT_EQ(employeeTask.GetContextString(), "Nowak Anna");
  EXPECT_EQ(employeeTask.GetFieldValue("ContextString").AsString(), "Nowak Anna");

  // A root task has a fixed context text and needs no parent.
  EXPECT_EQ(Stored<TTaskRoot>(nullptr, "tr").GetContextString(), "Pozostałe zadania");
  auto& stray = Stored<TTaskClient>(nullptr, "stray");
  // A client task with no parent raises OXNException instead of returning a text.
  EXPECT_THROW(stray.GetContextString(), OXNException);
  // A cyclic client task under the firm gives an empty context, unlike TTaskClient.
  EXPECT_EQ(Stored<TTaskCyclicClient>(&firm, "cyc").GetContextString(), "");
}

TEST_F(TasksTest, NoteIsNamedByItsTitle) {
  auto& note = Stored<TNote>(nullptr, "n", [](TNote& n) {
    n.FTitle = "Umowa najmu";
    n.FContent = "do 15-go";
  });
  // The title names and describes the note; FContent plays no part in either.
  EXPECT_EQ(note.GetNodeName(), "Umowa najmu");
  EXPECT_EQ(note.GetNodeDescription(), "Umowa najmu");
}

}  // namespace
}  // namespace kv

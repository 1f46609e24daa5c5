// The bounded record of what peers did (TPeerWarnings): one line per address and kind an interval, the
// count of those left out on the next line or at the flush, and a table that stays within its keys. The
// time is a manual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Clock.h"
#include "server/PeerWarnings.h"
#include "server/tests/ServerFixture.h"

namespace kv {
namespace {

using namespace std::chrono_literals;

class PeerWarningsTest : public ::testing::Test {
 protected:
  TManualClock FClock{0, 5000};
  TScopedInstall<IClock*> FInstall = InstallClock(&FClock);
  test::TWarningLog FLog;
};

TEST_F(PeerWarningsTest, OneLinePerAddressAndKindAnIntervalWithTheCountLeftOut) {
  TPeerWarnings warnings(TPeerWarningsOptions{10000ms, 64});
  for (int i = 0; i < 50; ++i) {
    warnings.Report("10.0.0.1", "stall", "Src", "zatrzymane " + std::to_string(i));
    FClock.Advance(100);  // 5 s in all: within the interval
  }
  EXPECT_TRUE(warnings.Report("10.0.0.2", "stall", "Src", "inny adres"));
  EXPECT_TRUE(warnings.Report("10.0.0.1", "refused", "Src", "inny rodzaj"));
  EXPECT_EQ(FLog.Texts(), (std::vector<std::string>{"Src: zatrzymane 0", "Src: inny adres", "Src: inny rodzaj"}));

  FClock.Advance(5000);
  EXPECT_TRUE(warnings.Report("10.0.0.1", "stall", "Src", "zatrzymane 50"));
  EXPECT_EQ(FLog.Texts().back(), "Src: zatrzymane 50 (pominięto 49 podobnych zapisów w ciągu 10 s)");
  EXPECT_FALSE(warnings.Report("10.0.0.1", "stall", "Src", "zatrzymane 51"));
}

TEST_F(PeerWarningsTest, TheFlushWritesWhatWasLeftOutAndForgetsQuietKeys) {
  TPeerWarnings warnings(TPeerWarningsOptions{10000ms, 64});
  warnings.Report("10.0.0.1", "stall", "Src", "pierwszy");
  warnings.Report("10.0.0.1", "stall", "Src", "drugi");
  warnings.Report("10.0.0.1", "stall", "Src", "trzeci");
  warnings.Report("10.0.0.2", "stall", "Src", "jedyny");
  // Counted only (the caller's own rule left it out): written at the flush as well.
  warnings.Count("10.0.0.3", "refused", "Accept", "odrzucone");
  warnings.Flush();
  EXPECT_EQ(FLog.Texts().size(), 2u);  // nothing before the interval ends
  FClock.Advance(10000);
  warnings.Flush();
  const std::vector<std::string> texts = FLog.Texts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[2], "Src: z adresu 10.0.0.1 pominięto 2 podobnych zapisów w ciągu 10 s, ostatni: trzeci");
  EXPECT_EQ(texts[3], "Accept: z adresu 10.0.0.3 pominięto 1 podobnych zapisów w ciągu 10 s, ostatni: odrzucone");
  EXPECT_EQ(warnings.Keys(), 2u);  // 10.0.0.2 had nothing left out
  FClock.Advance(10000);
  warnings.Flush();
  EXPECT_EQ(FLog.Texts().size(), 4u);
  EXPECT_EQ(warnings.Keys(), 0u);
}

// A peer with many addresses cannot grow the table or the log past its bound.
TEST_F(PeerWarningsTest, AddressesPastTheTableShareOneKey) {
  TPeerWarnings warnings(TPeerWarningsOptions{10000ms, 8});
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 1000; ++i) warnings.Report("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250), "stall", "Src", "x");
    FClock.Advance(1000);
  }
  EXPECT_LE(warnings.Keys(), 9u);
  EXPECT_EQ(FLog.Texts().size(), 9u);  // eight addresses and the shared key
  FClock.Advance(10000);
  warnings.Flush();
  // 991 of the first round and 992 of each later one under the shared key; the first eight addresses two each.
  EXPECT_EQ(FLog.With("z adresu inne adresy pominięto 2975 podobnych").size(), 1u) << ::testing::PrintToString(FLog.Texts());
  EXPECT_EQ(FLog.With("pominięto 2 podobnych").size(), 8u);
  EXPECT_EQ(FLog.Texts().size(), 18u);
}

TEST_F(PeerWarningsTest, AKindIsTheTextBeforeItsFirstFigure) {
  EXPECT_EQ(TPeerWarnings::KindOf("treść wiadomości (1000 bajtów) nie nadeszła"), "treść wiadomości (");
  EXPECT_EQ(TPeerWarnings::KindOf("brak logowania w ciągu 300 ms"), "brak logowania w ciągu ");
  EXPECT_EQ(TPeerWarnings::KindOf("czas odczytu minął."), "czas odczytu minął.");
  EXPECT_EQ(TPeerWarnings::KindOf(std::string(200, 'a')).size(), 80u);
}

}  // namespace
}  // namespace kv

// The distributor's identity (VXCustomization.h).
#include "app/core/VXCustomization.h"

namespace kv {

TVXCustomization::TVXCustomization() { LoadCustomizationOptions(); }

// The values are fixed in code; the second site's anchor and URL are cleared, so both stay empty.
void TVXCustomization::LoadCustomizationOptions() {
  FNazwaDostawcy = "Kalvor Sp. z o.o.";
  FAnchorDostawcy = "www.kalvor.pl";
  FUrlDostawcy = "https://www.kalvor.pl/";
  FAnchorDostawcy2.clear();
  FUrlDostawcy2.clear();
  FAnchorSklepuDostawcy = "Sklep Kalvor";
  FUrlSklepuDostawcy = "https://sklep.kalvor.pl/";
  FEmailDostawcy = "pomoc@kalvor.pl";
  FTelefonDostawcy1 = "+48 22 100 20 30";
  FTelefonDostawcy2 = "+48 22 100 20 31";
  FAnchorKontaktuDostawcy = "Kontakt";
  FUrlKontaktuDostawcy = "https://www.kalvor.pl/kontakt/";
}

const TVXCustomization& VXCustomization() {
  // A function-local static, built thread-safely on the first call; every caller gets this same
  // object.
  static const TVXCustomization instance;
  return instance;
}

}  // namespace kv

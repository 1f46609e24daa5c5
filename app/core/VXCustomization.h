// TVXCustomization: the distributor's identity the program shows (name, web sites, shop, e-mail, phone
// numbers, contact page), one read-only object for the whole process. The main window's web-page action
// and the explorer window's status-bar links read it through VXCustomization().
#pragma once

#include <string>

namespace kv {

class TVXCustomization {
 public:
  // Runs LoadCustomizationOptions.
  TVXCustomization();

  const std::string& NazwaDostawcy() const { return FNazwaDostawcy; }
  const std::string& AnchorDostawcy() const { return FAnchorDostawcy; }
  const std::string& UrlDostawcy() const { return FUrlDostawcy; }
  const std::string& AnchorDostawcy2() const { return FAnchorDostawcy2; }
  const std::string& UrlDostawcy2() const { return FUrlDostawcy2; }
  const std::string& AnchorSklepuDostawcy() const { return FAnchorSklepuDostawcy; }
  const std::string& UrlSklepuDostawcy() const { return FUrlSklepuDostawcy; }
  const std::string& EmailDostawcy() const { return FEmailDostawcy; }
  const std::string& TelefonDostawcy1() const { return FTelefonDostawcy1; }
  const std::string& TelefonDostawcy2() const { return FTelefonDostawcy2; }
  const std::string& AnchorKontaktuDostawcy() const { return FAnchorKontaktuDostawcy; }
  const std::string& UrlKontaktuDostawcy() const { return FUrlKontaktuDostawcy; }

 private:
  // Sets every value to the distributor's own.
  void LoadCustomizationOptions();

  std::string FNazwaDostawcy, FAnchorDostawcy, FUrlDostawcy, FAnchorDostawcy2, FUrlDostawcy2;
  std::string FAnchorSklepuDostawcy, FUrlSklepuDostawcy, FEmailDostawcy, FTelefonDostawcy1, FTelefonDostawcy2;
  std::string FAnchorKontaktuDostawcy, FUrlKontaktuDostawcy;
};

// The one object of the process, made on first use and kept until the process ends.
const TVXCustomization& VXCustomization();

}  // namespace kv

// VXLib, printer settings: the settings block of the current printer of the printing framework, which the
// print dialog shows, saves, restores and resets. The block is ours: a fixed header (device name, driver
// version, sizes) followed by the printing layer's own payload. The printing layer installs the provider
// that knows the current printer; without one there is no printer. Part of VXLib; include vx/VXLib.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ScopedInstall.h"

namespace kv::VXLib {

// Layout of a settings block (little-endian):
//   0   64  device name, UTF-8, zero-padded
//   64  4   driver version
//   68  2   header size (72)
//   70  2   payload size (the driver's extra bytes)
//   72  n   payload
struct TPrinterDevModeHeader {
  static constexpr size_t kSize = 72;
  std::string DeviceName;
  uint32_t DriverVersion = 0;
  uint16_t PayloadSize = 0;
};
std::vector<uint8_t> MakePrinterDevMode(const TPrinterDevModeHeader& header, const std::vector<uint8_t>& payload);
// Reads the header; false when the block is too short or its sizes disagree with its length.
bool ReadPrinterDevModeHeader(const uint8_t* block, size_t size, TPrinterDevModeHeader& header);

// The current printer as the printing framework knows it.
class IPrinterSettingsProvider {
 public:
  virtual ~IPrinterSettingsProvider() = default;
  virtual bool HasPrinter() = 0;
  virtual std::vector<uint8_t> CurrentBlock() = 0;  // the current settings as a block
  virtual void ApplyBlock(const std::vector<uint8_t>& block) = 0;
  virtual std::vector<uint8_t> DefaultBlock() = 0;  // the driver's defaults; empty when it fails
  // Shows the printer's properties dialog on Block (changing it); 1 OK, 2 Cancel, negative on failure.
  virtual int PropertiesDialog(void* ownerWindow, std::vector<uint8_t>& block) = 0;
  virtual std::string LastErrorText() = 0;
};
// Installs the provider (nullptr: no printer) for the scope's life. The caller keeps ownership.
[[nodiscard]] TScopedInstall<IPrinterSettingsProvider*> InstallPrinterSettingsProvider(
    IPrinterSettingsProvider* provider);

// Shows the dialog on a copy of the current settings; OK or Cancel both make the result current, as the
// driver leaves the block unchanged on Cancel. A failure raises EPrinter with the system's text; without
// a printer nothing happens and 0 is returned.
int PrinterPropertiesDialog(void* ownerWindow);
// A copy of the current settings block (EPrinter when there is no printer).
std::vector<uint8_t> GetPrinterDevMode();
// Applies a saved block only when its size, driver version and device name equal the current printer's.
bool SetPrinterDevMode(const std::vector<uint8_t>& block);
// The driver's defaults become current; when the driver fails the current settings stay.
void ResetPrinterDevMode();

}  // namespace kv::VXLib

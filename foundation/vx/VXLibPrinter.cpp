// VXLib, printer settings blocks.
#include "vx/VXLibPrinter.h"

#include <atomic>
#include <cstring>

#include "core/Exceptions.h"

namespace kv::VXLib {
namespace {
// The pointer is atomic, so installing a provider and reading it on different threads always sees
// a whole pointer; null means no printer.
std::atomic<IPrinterSettingsProvider*> gProvider{nullptr};

// This returns the provider it replaces, so the scope can put it back when it ends.
IPrinterSettingsProvider* ExchangeProvider(IPrinterSettingsProvider* provider) noexcept {
  return gProvider.exchange(provider);
}

// A provider that reports no printer is treated like no provider, so every caller tests only for
// null.
IPrinterSettingsProvider* Printer() {
  IPrinterSettingsProvider* p = gProvider.load();
  return p && p->HasPrinter() ? p : nullptr;
}
}  // namespace

std::vector<uint8_t> MakePrinterDevMode(const TPrinterDevModeHeader& header, const std::vector<uint8_t>& payload) {
  // The block starts zero-filled, and at most 63 name bytes are copied, so byte 63 always stays a
  // terminating zero.
  std::vector<uint8_t> block(TPrinterDevModeHeader::kSize + payload.size(), 0);
  std::memcpy(block.data(), header.DeviceName.data(), std::min<size_t>(header.DeviceName.size(), 63));
  std::memcpy(block.data() + 64, &header.DriverVersion, 4);
  const uint16_t headerSize = TPrinterDevModeHeader::kSize;
  const auto payloadSize = static_cast<uint16_t>(payload.size());
  std::memcpy(block.data() + 68, &headerSize, 2);
  std::memcpy(block.data() + 70, &payloadSize, 2);
  if (!payload.empty()) std::memcpy(block.data() + TPrinterDevModeHeader::kSize, payload.data(), payload.size());
  return block;
}

bool ReadPrinterDevModeHeader(const uint8_t* block, size_t size, TPrinterDevModeHeader& header) {
  if (size < TPrinterDevModeHeader::kSize) return false;
  uint16_t headerSize, payloadSize;
  std::memcpy(&headerSize, block + 68, 2);
  std::memcpy(&payloadSize, block + 70, 2);
  // The header-size field must be 72 and the two sizes must add up to the block's length: a
  // 100-byte block needs a payload size of 28.
  if (headerSize != TPrinterDevModeHeader::kSize || size != size_t{headerSize} + payloadSize) return false;
  // The strnlen cap of 64 keeps the read inside the name field even when those bytes hold no zero.
  header.DeviceName.assign(reinterpret_cast<const char*>(block), strnlen(reinterpret_cast<const char*>(block), 64));
  std::memcpy(&header.DriverVersion, block + 64, 4);
  header.PayloadSize = payloadSize;
  return true;
}

TScopedInstall<IPrinterSettingsProvider*> InstallPrinterSettingsProvider(IPrinterSettingsProvider* provider) {
  return TScopedInstall<IPrinterSettingsProvider*>(&ExchangeProvider, provider);
}

int PrinterPropertiesDialog(void* ownerWindow) {
  IPrinterSettingsProvider* p = Printer();
  if (!p) return 0;
  std::vector<uint8_t> block = p->CurrentBlock();
  // The dialog edits only the copy, and the provider applies it after OK or Cancel.
  const int result = p->PropertiesDialog(ownerWindow, block);
  // Throwing before ApplyBlock leaves the current settings unchanged after a failed dialog.
  if (result < 0) throw EPrinter(p->LastErrorText());
  p->ApplyBlock(block);
  return result;
}

std::vector<uint8_t> GetPrinterDevMode() {
  IPrinterSettingsProvider* p = Printer();
  if (!p) throw EPrinter("Printer selected is not valid");
  return p->CurrentBlock();
}

bool SetPrinterDevMode(const std::vector<uint8_t>& block) {
  IPrinterSettingsProvider* p = Printer();
  if (!p) return false;
  const std::vector<uint8_t> current = p->CurrentBlock();
  TPrinterDevModeHeader saved, now;
  // Both headers must parse; otherwise false is returned and nothing is applied.
  if (!ReadPrinterDevModeHeader(block.data(), block.size(), saved) ||
      !ReadPrinterDevModeHeader(current.data(), current.size(), now))
    return false;
  if (block.size() != current.size() || saved.DriverVersion != now.DriverVersion || saved.DeviceName != now.DeviceName)
    return false;
  p->ApplyBlock(block);
  return true;
}

void ResetPrinterDevMode() {
  IPrinterSettingsProvider* p = Printer();
  if (!p) return;
  std::vector<uint8_t> defaults = p->DefaultBlock();
  // An empty default block means the driver failed, so nothing is applied and the current settings
  // stay.
  if (!defaults.empty()) p->ApplyBlock(defaults);
}

}  // namespace kv::VXLib

// The builders of the attachments written from their schema: PIT/D, PIT-2K, PIT/B, PIT/M, PIT/ZG, PIT-28/A,
// PIT-28/B, ORD-ZU, VAT-ZZ and VAT-ZT, every version a row of values (header, schema file, own prefix); the
// schema and prefix of PIT/B, PIT/ZG and ORD-ZU depend on the declaration they are attached to. Built through
// the declaration's AddZalaczniki; registered by RegisterXMLBuilders (HandWrittenBuilders.h).
#pragma once

#include <cstdint>
#include <string>

#include "efiling/core/DeclarationXMLBuilder.h"

namespace kv {

enum class TAttachmentKind : uint8_t { PITD, PIT2K, PITB, PITM, PITZG, PIT28A, PIT28B, ORDZU, VATZZ, VATZT };

struct TAttachmentVersion {
  TAttachmentKind Kind;
  const char* Element;  // the attachment's element, without prefix
  const char* KodFormularza;
  const char* KodSystemowy;
  const char* Wariant;
  const char* KodPodatku;    // "" for none
  const char* WersjaSchemy;  // "" for none
  const char* PlikSchemy;    // "" when chosen by the declaration
  const char* Own;           // own prefix of a version with namespaces; "" for none
  bool Namespaces;
};

class TAttachment_XMLBuilder : public TDeklaracja_XMLBuilder {
 public:
  TAttachment_XMLBuilder(IXMLFieldSource& form, const TAttachmentVersion& version);
  // The base values (an attachment build reads no period, purpose or office), then the version's; PIT/B 11,
  // PIT/ZG and ORD-ZU choose their schema and prefix by the declaration (MainBuilder, MainSchema).
  void InitValues() override;
  void WriteBody() override;
  bool IsAppendix() const override { return true; }

 private:
  std::string MainReportID() const;
  void AddPodmiot1(bool unwrapped, bool rola);
  TAttachmentVersion FVersion;
  bool FPodmiot1 = false;  // PIT/B and PIT/ZG: whether the taxpayer block is written
};

struct TAttachmentClass {
  const char* ClassName;
  TAttachmentVersion Version;
};
// In registration order: PIT/D 20-22, PIT-2K 5-6, PIT/B 10-11, PIT/M 4-5, PIT/ZG 3-4, PIT-28/A 11-13,
// PIT-28/B 10-11 (kAttachmentClasses[0..15]); ORD-ZU, VAT-ZZ, VAT-ZT ([16..18]).
extern const TAttachmentClass kAttachmentClasses[19];

}  // namespace kv

// The builders whose positions are written by hand rather than by the schema walk: the PIT/O attachment
// (versions 16, 17 and 18: fixed positions from the schema, then the donation and child groups gathered over
// all PIT/O attachments of the declaration) and the VAT-UE and VAT-UEK summaries (groups from the form's
// numbered rows and its attachment pages). Registered by RegisterXMLBuilders; built through the
// declaration (PIT/O) or by the sending window (VAT-UE, VAT-UEK).
#pragma once

#include <string>
#include <vector>

#include "efiling/core/DeclarationXMLBuilder.h"

namespace kv {

class TPITO_16_XMLBuilder : public TDeklaracja_XMLBuilder {
 public:
  explicit TPITO_16_XMLBuilder(IXMLFieldSource& form) : TDeklaracja_XMLBuilder(form) {
    TPITO_16_XMLBuilder::InitValues();
  }
  void InitValues() override;
  void WriteBody() override;
  bool IsAppendix() const override { return true; }

 protected:
  explicit TPITO_16_XMLBuilder(IXMLFieldSource& form, int) : TDeklaracja_XMLBuilder(form) {}
  // The schema of the fixed positions for the declaration's schema (MainSchema); empty when none.
  virtual std::string PositionsSchema() const;
  // The donation groups of this attachment and then of every further PIT/O attachment of the declaration.
  void AddDarowizny();
  void AddDarowizna(IXMLFieldSource& page, int n);
  // The child groups, gathered the same way.
  void AddDzieci();
  void AddDziecko(IXMLFieldSource& page, int i);
  // The further PIT/O attachments of the declaration (same ReportID, after this one, in its order).
  std::vector<IXMLFieldSource*> FurtherPages();
};

class TPITO_17_XMLBuilder : public TPITO_16_XMLBuilder {
 public:
  explicit TPITO_17_XMLBuilder(IXMLFieldSource& form) : TPITO_16_XMLBuilder(form, 0) {
    TPITO_17_XMLBuilder::InitValues();
  }
  void InitValues() override;

 protected:
  std::string PositionsSchema() const override;
};

// Version 18 uses the namespaces: own prefix "zo3x", or "zo28" on a PIT-28.
class TPITO_18_XMLBuilder : public TPITO_16_XMLBuilder {
 public:
  explicit TPITO_18_XMLBuilder(IXMLFieldSource& form) : TPITO_16_XMLBuilder(form, 0) {
    TPITO_18_XMLBuilder::InitValues();
  }
  void InitValues() override;

 protected:
  std::string PositionsSchema() const override;
};

// VAT-UE (2): rows of the main page and of the attachments VATUEA_2_2, VATUEB_2_2 and VATUEC_1_2.
class TVATUE_2_2_XMLBuilder : public TDeklaracja_XMLBuilder {
 public:
  explicit TVATUE_2_2_XMLBuilder(IXMLFieldSource& form);
  void InitValues() override;
  void WriteBody() override;

 protected:
  void WritePodmiot();
  void WriteGroups(const std::string& groups);
  std::string FSchemaFile;
};

// VAT-UEK (2): before and after rows in pairs, over the main page and every attachment page.
class TVATUEK_2_2_XMLBuilder : public TVATUE_2_2_XMLBuilder {
 public:
  explicit TVATUEK_2_2_XMLBuilder(IXMLFieldSource& form);
  void InitValues() override;
  void WriteBody() override;
};

// Adds the 53 builder classes of this library to TXMLBuilders (once), in registration order: the eighteen
// annual PIT versions (DeclarationBuilders.h), PIT/O 16-18, PIT/D ... PIT-28/B (AttachmentBuilders.h), the
// first three VAT-7 versions (VAT7Builders.h), ORD-ZU, VAT-ZZ, VAT-ZT, the other three VAT-7 versions, VAT-UE,
// VAT-UEK, PIT-4R (two) and PIT-11 (three).
void RegisterXMLBuilders();

}  // namespace kv

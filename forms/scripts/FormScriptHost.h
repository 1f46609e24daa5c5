// The host unit "OXNReports" of the form scripts: the functions, constants and classes the form engine
// registers with the interpreter's global adapter (FormScriptHost.cpp; what scripts see is listed in
// docs/form-scripts.md), and the rules of the functions that are more than a call into the foundation.
// The filled form's programs (FormScripts.h) compile against this adapter.
#pragma once

#include <string>
#include <string_view>

#include "script/Script.h"

namespace kv {

class OXNClass;
class OXNFormReportData;
class OXNObject;
class TNode;

// Registers the unit with the adapter (once per adapter).
void RegisterFormScriptHost(TScriptAdapter& adapter);
// The global adapter with the unit registered (on first use).
TScriptAdapter& FormScriptAdapter();
const TScriptClass& FormScriptClass();           // "OXNFormReportData"
const TScriptClass& NodeScriptClass();           // "TNode"
const TScriptClass& ObjectScriptClass();         // "TObject": context objects that are no nodes or node sets
const TScriptClass& NodeSetScriptClass();        // "TNodeSet"
const TScriptClass& TransferOrderScriptClass();  // "TPrzelewPodatkowy"
// The class of objects of that persistent class, named after it, derived from "TNode" for nodes and from
// "TObject" for other persistent objects, whose properties are the class's published properties (read by
// name through the object model); registered on first use.
const TScriptClass& ObjectScriptClassOf(const OXNClass& cls);
// A persistent object (a node) as a script object of its class; nil for nullptr.
TScriptVariant ObjectScriptValue(OXNObject* object);
TScriptVariant NodeScriptValue(TNode* node);

// The key of a form symbol: the whole symbol upper-cased when shorter than four characters, else its
// first three characters upper-cased.
std::string FormSymbolKey(std::string_view symbol);
// The kind of tax of a form symbol by its key: "PIT", "PPE", "KP", "PN", "SD" give "PIT"; "CIT" "CIT";
// "VAT", "AKC" "VAT"; anything else "".
std::string TaxFormType(std::string_view symbol);
// "05" for 5; a year of two or more digits as it is ("100", "2011").
std::string FormatYear(int year);
// "07" for 7, "12" for 12.
std::string FormatMonth(int month);
// Not empty, and only decimal digits, "+", "-" and the program's decimal separator.
bool StrIsNumeric(std::string_view text);
// Value rounded to a multiple of 10^digits, ties to the even multiple; digits outside -20..20 raise
// EScriptError of class ERangeError.
double RoundTo(double value, int digits);
// The two-letter code of a Polish country name: the six names the program knows (upper-cased and
// trimmed), else the table "kraje" of the definitions database (the name as given, any case); "" when
// neither has it.
std::string KodKraju(std::string_view country, std::string_view definitionsDatabase);
// Invoice numbers of the symbols whose key is "FV1", from the counters of the company that is the form's
// context object "Firma" (a TKlient), by the month and year of the form's date
// field "DataWystawienia". GetNextFormNumber proposes the number (mode 1: "<prefix><n>/<month>/<year>
// <suffix>", numbered within the month; mode 2: "<prefix><n>/<year><suffix>"), "" otherwise; nothing is
// stored. ApplyNextFormNumber advances the company's counter by the same rule through a node set of the
// form's database and applies it.
std::string GetNextFormNumber(OXNFormReportData& form, std::string_view symbol);
void ApplyNextFormNumber(OXNFormReportData& form, std::string_view symbol);

}  // namespace kv

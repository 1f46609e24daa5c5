// The interpreter seen from the host: calls with Variant arguments, globals between calls, independent
// programs, the unresolved-name handlers, host functions, constants and classes (methods, properties with
// one or two indexes, objects and nil), host exceptions keeping their class, and the compile-time limits.
#include <gtest/gtest.h>

#include <map>

#include "script/Script.h"

namespace kv {
namespace {

TScriptVariant Eval(TScriptProgram& p, const std::string& body) {
  p.Compile("function Test: Variant;\nbegin\n" + body + "\nend;");
  return p.Call("Test");
}

// Call converts each host Variant to the declared parameter type. Kind hands its argument straight
// back, so each expectation shows the Variant kind a script value returns as.
TEST(ScriptHost, CallPassesVariantArgumentsAndReturnsKinds) {
  TScriptProgram p;
  p.Compile(R"(
    function Describe(Name: String; Value: Variant; Index: Integer): String;
    begin
      Result := Name + '|' + VarToStr(Value) + '|' + IntToStr(Index);
    end;
    function Kind(V: Variant): Variant;
    begin
      Result := V;
    end;
  )");
  // The real 2.5 converted to String comes out as "2,5", so the text conversion uses a comma as
  // the decimal separator here.
  EXPECT_EQ(p.Call("Describe", {"K", 2.5, 3}).AsVariant().AsString(), "K|2,5|3");
  // The lower-case name still finds Describe, so routine lookup ignores case. An Empty argument
  // turns into an empty text.
  EXPECT_EQ(p.Call("describe", {Variant("P"), Variant(), int32_t(-1)}).AsVariant().AsString(), "P||-1");

  // An integer that fits 32 bits returns as varInteger; the next line's value of 1 shl 40 needs
  // varInt64.
  EXPECT_EQ(p.Call("Kind", {int32_t(7)}).AsVariant().VType(), varInteger);
  EXPECT_EQ(p.Call("Kind", {int64_t(1) << 40}).AsVariant().VType(), varInt64);
  EXPECT_EQ(p.Call("Kind", {1.5}).AsVariant().VType(), varDouble);
  EXPECT_EQ(p.Call("Kind", {true}).AsVariant().VType(), varBoolean);
  EXPECT_EQ(p.Call("Kind", {"x"}).AsVariant().VType(), varUString);
  EXPECT_TRUE(p.Call("Kind", {Variant::Null()}).AsVariant().IsNull());
  EXPECT_TRUE(p.Call("Kind", {Variant()}).AsVariant().IsEmpty());
  // dates and currency amounts arrive as reals (day numbers, amounts)
  EXPECT_DOUBLE_EQ(p.Call("Kind", {Variant::Date(40933.5)}).AsVariant().AsDouble(), 40933.5);
  // A currency amount returns as a double, compared with EXPECT_DOUBLE_EQ because 12.34 has no
  // exact binary form.
  EXPECT_DOUBLE_EQ(p.Call("Kind", {Currency::FromDouble(12.34)}).AsVariant().AsDouble(), 12.34);
  // An array passes in and out as an array, and its items keep their kinds.
  const Variant arr = p.Call("Kind", {Variant::Array({Variant(int32_t(1)), Variant("a")})}).AsVariant();
  ASSERT_TRUE(arr.IsArray());
  EXPECT_EQ(arr.Items()[1].AsString(), "a");
}

TEST(ScriptHost, FunctionExistsAndCallErrors) {
  TScriptProgram p;
  // Before any Compile no function exists, and Call on a missing name raises EScriptError rather
  // than returning Empty.
  EXPECT_FALSE(p.FunctionExists("Calc"));
  EXPECT_THROW(p.Call("Calc"), EScriptError);
  p.Compile("var Calc2: Integer; procedure Calc; begin end; function GetDescription: String; begin end;");
  EXPECT_TRUE(p.FunctionExists("Calc"));
  EXPECT_TRUE(p.FunctionExists("CALC"));
  EXPECT_TRUE(p.FunctionExists("GetDescription"));
  // Calc2 is a global variable: FunctionExists matches only routines, and Calc does not match it
  // as a prefix.
  EXPECT_FALSE(p.FunctionExists("Calc2"));  // a variable is no function
  EXPECT_FALSE(p.FunctionExists("Validate"));
  EXPECT_TRUE(p.Call("Calc").AsVariant().IsEmpty());  // a procedure gives nothing
  try {
    p.Call("Validate");
    FAIL();
  } catch (const EScriptError& e) {
    EXPECT_EQ(e.Message(), "Unknown function 'Validate'");
  }
  try {
    // The argument count is checked against the declared parameters, and the message gives both
    // counts.
    p.Call("Calc", {1});
    FAIL();
  } catch (const EScriptError& e) {
    EXPECT_EQ(e.Message(), "Wrong number of arguments for 'Calc': 1 given, 0 declared");
  }
}

TEST(ScriptHost, GlobalsKeepValuesAndProgramsAreIndependent) {
  const char* source = R"(
    var Count: Integer;
    Names: array of String;
    function Next: Integer;
    begin
      Count := Count + 1;
      SetLength(Names, Count);
      Names[Count - 1] := 'n' + IntToStr(Count);
      Result := Count;
    end;
  )";
  // Two programs compiled from the same source keep separate globals, so the counts below run
  // independently.
  TScriptProgram a, b;
  a.Compile(source);
  b.Compile(source);
  // Count starts at the Integer default 0, so the first call returns 1.
  EXPECT_EQ(a.Call("Next").AsVariant().AsInteger(), 1);
  EXPECT_EQ(a.Call("Next").AsVariant().AsInteger(), 2);
  EXPECT_EQ(a.Call("Next").AsVariant().AsInteger(), 3);
  EXPECT_EQ(b.Call("Next").AsVariant().AsInteger(), 1);
  // GetGlobal looks names up without regard to case, as Call does.
  EXPECT_EQ(a.GetGlobal("count").AsVariant().AsInteger(), 3);
  // SetLength grows Names once per call: three items after three calls on a, one after a single
  // call on b.
  EXPECT_EQ(a.GetGlobal("Names").AsVariant().Items().size(), 3u);
  EXPECT_EQ(b.GetGlobal("Names").AsVariant().Items().size(), 1u);
  // The text "10" is converted to Count's Integer type, so the next Next returns 10 + 1 = 11.
  b.SetGlobal("Count", "10");  // converted to the variable's type
  EXPECT_EQ(b.Call("Next").AsVariant().AsInteger(), 11);
  EXPECT_THROW(a.GetGlobal("Nothing"), EScriptError);
  // compiling again starts afresh
  a.Compile(source);
  // Compiling again resets the globals, so the count restarts at 1.
  EXPECT_EQ(a.Call("Next").AsVariant().AsInteger(), 1);
}

TEST(ScriptHost, MainBlockRunsOnRequest) {
  TScriptProgram p;
  // Compile does not run the main block. X stays 0 until Run executes it.
  p.Compile("var X: Integer; function Get: Integer; begin Result := X; end; begin X := 5; end.");
  EXPECT_EQ(p.Call("Get").AsVariant().AsInteger(), 0);
  p.Run();
  EXPECT_EQ(p.Call("Get").AsVariant().AsInteger(), 5);
}

// A form's fields as the handlers see them: names with their index ("K3"), a context object.
struct TFieldHost {
  // Keyed by the full name the handler receives, such as "K3" for K[3].
  std::map<std::string, Variant> Fields;
  // Every handler call is logged in order. A trailing asterisk marks a name that carried an index,
  // and writes add "=value".
  std::vector<std::string> Reads, Writes;

  void Wire(TScriptProgram& p) {
    // Logs the read and claims the index. For names absent from Fields it returns false, which
    // leaves the name unresolved.
    p.OnGetValue = [this](TScriptProgram&, TScriptName& n, TScriptVariant& v) {
      const std::string name = n.FullName();
      Reads.push_back(name + (n.Indexed ? "*" : ""));
      // Setting IndexUsed tells the program the handler has consumed the index, because FullName
      // already contains it. Otherwise the program indexes the returned value itself, as
      // IndexNotUsedByTheHandlerIndexesTheValue shows.
      n.IndexUsed = true;
      auto it = Fields.find(name);
      if (it == Fields.end()) return false;
      v = it->second;
      return true;
    };
    p.OnSetValue = [this](TScriptProgram&, TScriptName& n, const TScriptVariant& v) {
      const std::string name = n.FullName();
      Writes.push_back(name + (n.Indexed ? "*" : "") + "=" + VarToStr(v.AsVariant()));
      n.IndexUsed = true;
      // Only existing fields accept a write; any other name is declined.
      if (!Fields.count(name)) return false;
      Fields[name] = v.AsVariant();
      return true;
    };
  }
};

TEST(ScriptHost, UnresolvedNamesGoToTheHandlers) {
  TScriptAdapter adapter;
  TScriptProgram p(&adapter);
  TFieldHost host;
  // K3 and K4 are the fields that K[3] and K[4] resolve to through FullName.
  host.Fields = {{"Kwota", 100.5}, {"K3", int32_t(7)}, {"K4", 0}, {"Opis", ""}};
  host.Wire(p);
  p.Compile(R"(
    var Own: array[1..5] of Integer;
    procedure Calc;
    var i: Integer;
    begin
      Own[3] := 1;                 // the script's own array: never the host's
      K[4] := K[3] * 2 + Own[3];   // "K3" read, "K4" written, each with the index flag
      i := 3;
      Opis := 'kwota ' + FloatToStr(Kwota) + ' ' + IntToStr(K[i]);
    end;
  )");
  p.Call("Calc");
  // K[i] is read as "K3*" because the index is evaluated at run time from i = 3. Own never reaches
  // the handler because it is a declared array.
  EXPECT_EQ(host.Reads, (std::vector<std::string>{"K3*", "Kwota", "K3*"}));
  // K4 gets K3 * 2 + Own[3] = 7 * 2 + 1 = 15. Opis joins Kwota, shown as "100,5", with K[3] = 7.
  EXPECT_EQ(host.Writes, (std::vector<std::string>{"K4*=15", "Opis=kwota 100,5 7"}));
  EXPECT_EQ(host.Fields["K4"].AsInteger(), 15);
  EXPECT_EQ(host.Fields["Opis"].AsString(), "kwota 100,5 7");
}

// The handler receives the calling program as its first argument, and Identifier keeps the
// spelling used in the source.
TEST(ScriptHost, HandlerSeesTheSpellingAndTheSender) {
  TScriptProgram p;
  TScriptProgram* sender = nullptr;
  std::string identifier;
  p.OnGetValue = [&](TScriptProgram& s, TScriptName& n, TScriptVariant& v) {
    sender = &s;
    identifier = n.Identifier;
    v = 1;
    return true;
  };
  Eval(p, "Result := E_PoleTekstowe;");
  EXPECT_EQ(sender, &p);
  EXPECT_EQ(identifier, "E_PoleTekstowe");
}

// Each place of the source that reads or writes an unresolved name has a slot of its own, the same on every
// run, where the handler keeps what it resolved the name to.
TEST(ScriptHost, EachPlaceOfANameKeepsItsOwnSlotAcrossRuns) {
  TScriptProgram p;
  // sites holds the slot pointer of every handler call, reads and writes alike; kept holds what a
  // read found in its slot on entry.
  std::vector<void**> sites;
  std::vector<void*> kept;
  int resolved = 0;
  // A slot that is still null is filled with a pointer and counted. Each place is therefore
  // resolved once, and later runs find the stored value.
  p.OnGetValue = [&](TScriptProgram&, TScriptName& n, TScriptVariant& v) {
    sites.push_back(n.Site);
    kept.push_back(n.Site ? *n.Site : nullptr);
    if (n.Site && !*n.Site) {
      *n.Site = &resolved;  // what this place resolved to
      ++resolved;
    }
    // The index is claimed exactly when one was given, so K[i] is not indexed again by the
    // program.
    n.IndexUsed = n.Indexed;
    v = 1;
    return true;
  };
  p.OnSetValue = [&](TScriptProgram&, TScriptName& n, const TScriptVariant&) {
    sites.push_back(n.Site);
    return true;
  };
  // One run of P makes calls 0 to 6: A, A, X, K[i], X, K[i], X. The second run makes calls 7 to 13
  // in the same order.
  p.Compile("procedure P; var i: Integer; begin X := A + A; for i := 1 to 2 do X := K[i]; end;");
  p.Call("P");
  p.Call("P");
  // Per run: A, A, X, then twice K[i] and X.
  ASSERT_EQ(sites.size(), 14u);
  // Every place has a slot, writes included.
  for (void** s : sites) ASSERT_NE(s, nullptr);
  EXPECT_NE(sites[0], sites[1]);   // the two reads of A are two places
  // Calls 3 and 5 are the K[i] read on i = 1 and on i = 2.
  EXPECT_EQ(sites[3], sites[5]);   // one place in the loop, run twice
  EXPECT_EQ(sites[0], sites[7]);   // the same place on the next run
  ASSERT_EQ(kept.size(), 8u);      // the reads: A, A, K[i], K[i] on each run
  EXPECT_EQ(kept[0], nullptr);     // the first run found the slots empty,
  EXPECT_EQ(kept[4], &resolved);   // the second what the first left there
  EXPECT_EQ(resolved, 3);          // A, A and K[i]: three places resolved once each
}

// The handler returns a 2 by 2 array for T and never sets IndexUsed, so any index is applied by
// the program.
TEST(ScriptHost, IndexNotUsedByTheHandlerIndexesTheValue) {
  TScriptProgram p;
  std::vector<std::string> seen;
  p.OnGetValue = [&](TScriptProgram&, TScriptName& n, TScriptVariant& v) {
    seen.push_back(std::string(n.Identifier) + (n.Indexed ? "*" : ""));
    // a whole table, left for the program to index
    v = Variant::Array({Variant::Array({Variant(int32_t(1)), Variant(int32_t(2))}),
                        Variant::Array({Variant(int32_t(3)), Variant(int32_t(4))})});
    return true;
  };
  // T[1][0] is 3 and T[0, 1] is 2, giving 3 * 10 + 2 = 32.
  EXPECT_EQ(Eval(p, "Result := T[1][0] * 10 + T[0, 1];").AsVariant().AsInteger(), 32);
  EXPECT_EQ(seen, (std::vector<std::string>{"T*", "T"}));  // two indexes: sent without one
}

TEST(ScriptHost, UnresolvedAssignmentWithTwoIndexesIsACompileError) {
  TScriptProgram p;
  try {
    // Column 21 is the opening bracket after K, where the second index makes the assignment
    // invalid.
    p.Compile("procedure P; begin K[1, 2] := 3; end;");
    FAIL();
  } catch (const EScriptError& e) {
    EXPECT_EQ(e.Message(), "1:21: Only one index allowed for 'K'");
  }
}

TEST(ScriptHost, HandlerThatDeclinesLeavesTheNameUnknown) {
  TScriptProgram p;
  // Both handlers decline every name, so the program treats it as an unknown identifier.
  p.OnGetValue = [](TScriptProgram&, TScriptName&, TScriptVariant&) { return false; };
  p.OnSetValue = [](TScriptProgram&, TScriptName&, const TScriptVariant&) { return false; };
  try {
    Eval(p, "Result := Pole12;");
    FAIL();
  } catch (const EScriptError& e) {
    EXPECT_EQ(e.Message(), "3:11: Unknown identifier 'Pole12'");
    EXPECT_EQ(e.Line(), 3);
    EXPECT_EQ(e.Column(), 11);
  }
  // An indexed write that the handler declines also raises.
  EXPECT_THROW(Eval(p, "X[2] := 1;"), EScriptError);
}

// A filled form and its appendix, as the host library exposes them.
struct TForm {
  explicit TForm(std::string id) : ID(std::move(id)) {}
  std::string ID;
  std::map<std::string, Variant> Values;
  // Backs the two-index property, keyed by name and number.
  std::map<std::pair<std::string, int>, Variant> Indexed;
  std::vector<std::string> Errors;
  // A non-null Owner marks the form as an appendix of that form.
  TForm* Owner = nullptr;
};

// An adapter with a unit, two constants, three functions and three classes. Form derives from Base
// and so inherits ID; Node is unrelated, which is what the `is` test needs.
struct THostLibrary {
  TScriptAdapter Adapter;
  TScriptClass* Base;
  TScriptClass* Form;
  TScriptClass* Node;

  THostLibrary() {
    Adapter.AddUnit("OXNReports");
    Adapter.AddConstant("felWarning", int32_t(0));
    Adapter.AddConstant("felError", int32_t(1));
    // Pads the month to two digits: 7 gives "07" and 12 gives "12".
    Adapter.AddFunction("FormatMonth", 1, [](const TScriptArgs& a) -> TScriptVariant {
      const int m = a.Int(0);
      return (m < 10 ? "0" : "") + std::to_string(m);
    });
    // An arity of -1 accepts any argument count. a.Double converts each argument, the text '3'
    // included.
    Adapter.AddFunction("Sum", -1, [](const TScriptArgs& a) -> TScriptVariant {
      double s = 0;
      for (size_t i = 0; i < a.Count(); ++i) s += a.Double(i);
      return s;
    });
    // Throws a host conversion error so the tests can see its class reach the caller.
    Adapter.AddFunction("Fail", 1, [](const TScriptArgs& a) -> TScriptVariant {
      throw EConvertError("host says: " + a.Str(0));
    });
    Base = &Adapter.AddClass("TBase");
    Base->AddProperty("ID", [](void* self, const TScriptArgs&) -> TScriptVariant {
      return static_cast<TForm*>(self)->ID;
    });
    Form = &Adapter.AddClass("OXNFormReportData", Base);
    Node = &Adapter.AddClass("TNode");
    TScriptClass* form = Form;
    Form->AddMethod("AddError", 2, [](void* self, const TScriptArgs& a) -> TScriptVariant {
      static_cast<TForm*>(self)->Errors.push_back(a.Str(1) + ": " + a.Str(0));
      return {};
    });
    // Builds an object of the Form class from the captured pointer. A null Owner yields a nil
    // reference, as the Owner check on the main form shows.
    Form->AddProperty("OwnerForm", [form](void* self, const TScriptArgs&) -> TScriptVariant {
      return TScriptVariant::Object(static_cast<TForm*>(self)->Owner, form);
    });
    Form->AddProperty("IsAppendix",
                      [](void* self, const TScriptArgs&) -> TScriptVariant { return static_cast<TForm*>(self)->Owner != nullptr; });
    // The getter uses map operator[], so reading a missing key inserts it and returns an Empty
    // Variant.
    Form->AddIndexedProperty(
        "Values", 1,
        [](void* self, const TScriptArgs& a) -> TScriptVariant { return static_cast<TForm*>(self)->Values[a.Str(0)]; },
        [](void* self, const TScriptArgs& a, const TScriptVariant& v) {
          static_cast<TForm*>(self)->Values[a.Str(0)] = v.AsVariant();
        });
    Form->AddIndexedProperty(
        "ValueIndex", 2,
        [](void* self, const TScriptArgs& a) -> TScriptVariant {
          return static_cast<TForm*>(self)->Indexed[{a.Str(0), a.Int(1)}];
        },
        [](void* self, const TScriptArgs& a, const TScriptVariant& v) {
          static_cast<TForm*>(self)->Indexed[{a.Str(0), a.Int(1)}] = v.AsVariant();
        });
  }
};

TEST(ScriptHost, HostFunctionsAndConstants) {
  THostLibrary lib;
  TScriptProgram p(&lib.Adapter);
  // "07" + "12" + IntToStr(1) = "07121".
  EXPECT_EQ(Eval(p, "Result := FormatMonth(7) + FormatMonth(12) + IntToStr(felError);").AsVariant().AsString(),
            "07121");
  // 1 + 2.5 + 3 = 6.5, with the text '3' converted by the function.
  EXPECT_DOUBLE_EQ(Eval(p, "Result := Sum(1, 2.5, '3');").AsVariant().AsDouble(), 6.5);
  try {
    p.Compile("uses OXNReports; function T: String; begin Result := FormatMonth(1, 2); end;");
    FAIL();
  } catch (const EScriptError& e) {
    // Column 54 is where FormatMonth begins: the extra argument is rejected at compile time for a
    // fixed-arity host function.
    EXPECT_EQ(e.Message(), "1:54: Too many actual parameters");
  }
  // an argument the host cannot convert is the script's conversion error, at the call's position
  try {
    Eval(p, "Result := FormatMonth('maj');");
    FAIL();
  } catch (const EScriptError& e) {
    EXPECT_EQ(e.ScriptClass(), "EConvertError");
    EXPECT_EQ(e.Line(), 3);
  }
}

TEST(ScriptHost, HostClassesWithMethodsAndIndexedProperties) {
  THostLibrary lib;
  TScriptProgram p(&lib.Adapter);
  // main has no Owner, so it is the main form; appendix points to it.
  TForm main{"PIT-37"}, appendix{"PIT-O"};
  appendix.Owner = &main;
  main.Values["P_29"] = 1000;
  p.Compile(R"(
    function Validate(Form: OXNFormReportData): Boolean;
    begin
      if Form.Values['P_29'] > 500 then
        Form.AddError('Kwota za duża', 'P_29');
      Form.Values['P_30'] := Form.Values['P_29'] * 2;
      Form.ValueIndex['Wiersz', 3] := 'trzeci';
      Result := Form.ValueIndex['Wiersz', 3] = 'trzeci';
    end;
    function Describe(Form: OXNFormReportData): String;
    begin
      Result := Form.ID;
      if Form.IsAppendix then Result := Result + ' of ' + Form.OwnerForm.ID;
      if not Assigned(Form.OwnerForm) then Result := Result + ' (main)';
      if Form is TNode then Result := 'node?';
    end;
  )");
  // The host pointer is wrapped as a script object of the Form class; the script reaches it only
  // through that class's members.
  const TScriptVariant form = TScriptVariant::Object(&main, lib.Form);
  // P_29 is 1000 > 500, so AddError stores "field: message", and P_30 becomes 1000 * 2 = 2000.
  EXPECT_TRUE(p.Call("Validate", {form}).AsVariant().AsBoolean());
  EXPECT_EQ(main.Errors, (std::vector<std::string>{"P_29: Kwota za duża"}));
  EXPECT_EQ(main.Values["P_30"].AsInteger(), 2000);
  EXPECT_EQ(VarToStr(main.Indexed[{"Wiersz", 3}]), "trzeci");
  // IsAppendix is false and OwnerForm is nil, so Assigned fails and " (main)" is appended; `is
  // TNode` is false.
  EXPECT_EQ(p.Call("Describe", {form}).AsVariant().AsString(), "PIT-37 (main)");
  EXPECT_EQ(p.Call("Describe", {TScriptVariant::Object(&appendix, lib.Form)}).AsVariant().AsString(),
            "PIT-O of PIT-37");
  // an object handed back to the host keeps its identity
  p.Compile("function Owner(F: OXNFormReportData): TObject; begin Result := F.OwnerForm; end;");
  // This Compile replaces Validate and Describe. The object returned keeps its host pointer and
  // its class.
  const TScriptVariant owner = p.Call("Owner", {TScriptVariant::Object(&appendix, lib.Form)});
  EXPECT_EQ(owner.As<TForm>(), &main);
  EXPECT_EQ(owner.ObjectClass(), lib.Form);
  EXPECT_TRUE(p.Call("Owner", {form}).IsNil());
}

TEST(ScriptHost, MemberErrors) {
  THostLibrary lib;
  TScriptProgram p(&lib.Adapter);
  TForm f{"X"};
  p.Compile(R"(
    procedure Unknown(F: TObject); begin F.Nothing := 1; end;
    procedure ReadOnly(F: TObject); begin F.IsAppendix := True; end;
    procedure WrongIndexes(F: TObject); begin F.ValueIndex['A'] := 1; end;
    procedure WrongArity(F: TObject); begin F.AddError('x'); end;
    procedure NilForm(F: TObject); begin F.AddError('x', 'y'); end;
  )");
  const TScriptVariant obj = TScriptVariant::Object(&f, lib.Form);
  // Returns the message of the EScriptError that Call raises, or "no error" if the call succeeds.
  auto message = [&](const char* fn, const TScriptVariant& arg) {
    try {
      p.Call(fn, {arg});
    } catch (const EScriptError& e) {
      return e.Message();
    }
    return std::string("no error");
  };
  EXPECT_EQ(message("Unknown", obj), "2:44: Unknown member 'Nothing' of class 'OXNFormReportData'");
  EXPECT_EQ(message("ReadOnly", obj), "3:45: Property 'IsAppendix' is read-only");
  EXPECT_EQ(message("WrongIndexes", obj), "4:49: Property 'ValueIndex' takes 2 index(es), not 1");
  EXPECT_EQ(message("WrongArity", obj), "5:47: 'AddError' takes 2 argument(s), not 1");
  // Calling a member on a nil reference reports which member was being read.
  EXPECT_EQ(message("NilForm", TScriptVariant::Nil()), "6:44: Object reference is nil (reading 'AddError')");
}

// A host error of its own class, as the engine raises them.
class ETestHostError : public Exception {
 public:
  using Exception::Exception;
};

TEST(ScriptHost, HostExceptionsKeepTheirClass) {
  THostLibrary lib;
  lib.Adapter.AddFunction("Engine", 0, [](const TScriptArgs&) -> TScriptVariant {
    throw ETestHostError("OXNFormReportData.GetContextProp: object \"Firma\" not found.");
  });
  TScriptProgram p(&lib.Adapter);
  p.Compile(R"(
    function Direct: Variant; begin Result := Fail('x'); end;
    function Engine2: Variant; begin Result := Engine; end;
    function Caught: Variant;
    begin
      try
        Engine;
      except
        on E: ETestHostError do Result := E.ClassName + ': ' + E.Message;
      end;
    end;
    function Reraised: Variant;
    begin
      try
        Engine;
      except
        raise;
      end;
    end;
    function Cleanup: Variant;
    begin
      try
        Engine;
      finally
        Result := 1;
      end;
    end;
  )");
  // Fail's EConvertError reaches the host caller unchanged, message included, instead of being
  // wrapped in EScriptError.
  EXPECT_THROW(
      try { p.Call("Direct"); } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "host says: x");
        throw;
      },
      EConvertError);
  // An exception raised one script call deeper and never caught still reaches the host with its
  // own class.
  EXPECT_THROW(p.Call("Engine2"), ETestHostError);
  // `on E: ETestHostError` matches the host class name. ClassName and Message give the class and
  // the text of the C++ exception.
  EXPECT_EQ(p.Call("Caught").AsVariant().AsString(),
            "ETestHostError: OXNFormReportData.GetContextProp: object \"Firma\" not found.");
  // `raise;` re-raises the held C++ exception itself, so the host sees ETestHostError rather than
  // EScriptError.
  EXPECT_THROW(p.Call("Reraised"), ETestHostError);
  // The finally part runs, and the exception then continues to the host.
  EXPECT_THROW(p.Call("Cleanup"), ETestHostError);
  // handlers' exceptions pass through as well
  p.OnGetValue = [](TScriptProgram&, TScriptName&, TScriptVariant&) -> bool { throw ETestHostError("field"); };
  // A handler that throws behaves like a host function that throws: the exception passes through
  // with its class.
  EXPECT_THROW(Eval(p, "Result := Pole;"), ETestHostError);
  // and the program is usable afterwards
  EXPECT_EQ(Eval(p, "Result := 1;").AsVariant().AsInteger(), 1);
}

TEST(ScriptHost, HostFunctionMayCallBackIntoTheProgram) {
  TScriptAdapter adapter;
  // Calls back into the same program from inside a host function, so each Twice nests a second run
  // within the running one.
  adapter.AddFunction("Twice", 1, [](const TScriptArgs& a) -> TScriptVariant {
    return a.Program().Call("Inner", {a[0]}).AsVariant().AsInteger() * 2;
  });
  TScriptProgram p(&adapter);
  // Outer checks afterwards that its local s is intact and returns -1 if not, which would show a
  // nested run disturbing its registers.
  p.Compile(R"(
    var Calls: Integer;
    function Inner(n: Integer): Integer; begin Calls := Calls + 1; Result := n + 1; end;
    function Outer: Integer; var s: String; begin s := 'keep'; Result := Twice(Twice(1)); if s <> 'keep' then Result := -1; end;
  )");
  EXPECT_EQ(p.Call("Outer").AsVariant().AsInteger(), 10);  // ((1+1)*2+1)*2
  // Each Twice calls Inner once, so Calls is 2. The nested runs share the program's globals.
  EXPECT_EQ(p.GetGlobal("Calls").AsVariant().AsInteger(), 2);
}

TEST(ScriptHost, ARunningProgramCannotBeCompiledAgain) {
  TScriptAdapter adapter;
  // Tries to compile while the program is running, which must raise instead of replacing the code
  // under the active run.
  adapter.AddFunction("Recompile", 0, [](const TScriptArgs& a) -> TScriptVariant {
    a.Program().Compile("procedure Other; begin end;");
    return {};
  });
  TScriptProgram p(&adapter);
  p.Compile("function F: Integer; begin Recompile; Result := 1; end;");
  try {
    p.Call("F");
    FAIL();
  } catch (const EScriptError& e) {
    EXPECT_EQ(e.Message(), "1:28: A running program cannot be compiled again");  // at the host call
  }
  EXPECT_TRUE(p.FunctionExists("F"));  // the program is intact
}

// The budget restarts on every Call: the same loop passes twice under 1000, so steps do not add up
// between calls. Under 500 it fails, and 0 disables the limit.
TEST(ScriptHost, StepBudgetIsPerCallFromTheHost) {
  TScriptProgram p;
  p.MaxSteps = 1000;
  p.Compile("function Work: Integer; var i: Integer; begin for i := 1 to 600 do Result := Result + 1; end;");
  EXPECT_EQ(p.Call("Work").AsVariant().AsInteger(), 600);
  EXPECT_EQ(p.Call("Work").AsVariant().AsInteger(), 600);
  p.MaxSteps = 500;
  EXPECT_THROW(p.Call("Work"), EScriptError);
  p.MaxSteps = 0;  // unlimited
  EXPECT_EQ(p.Call("Work").AsVariant().AsInteger(), 600);
}

TEST(ScriptHost, FailedCompileLeavesNoProgram) {
  TScriptProgram p;
  p.Compile("procedure Calc; begin end;");
  try {
    // Column 28 is the semicolon where the expression should start.
    p.Compile("procedure Calc; begin x := ; end;");
    FAIL();
  } catch (const EScriptError& e) {
    EXPECT_EQ(e.Message(), "1:28: Expression expected near ';'");
    EXPECT_EQ(e.Line(), 1);
    EXPECT_EQ(e.Column(), 28);
  }
  // A failed Compile discards the earlier program as well: Compiled is false and Calc is gone.
  EXPECT_FALSE(p.Compiled());
  EXPECT_FALSE(p.FunctionExists("Calc"));
}

// Deep nesting in the source is a compile error, never a crash of the parser or compiler.
TEST(ScriptHost, DeepNestingIsACompileError) {
  TScriptProgram p;
  auto expectTooDeep = [&](const std::string& src, const std::string& message) {
    try {
      p.Compile(src);
      ADD_FAILURE() << "compiled";
    } catch (const EScriptError& e) {
      EXPECT_NE(e.Message().find(message), std::string::npos) << e.Message();
    }
  };
  // Each form below nests 5000 levels. Only the message is checked, so any cap below 5000 passes.
  const int n = 5000;  // well past the cap
  expectTooDeep("function F: Integer; begin Result := " + std::string(n, '(') + "1" + std::string(n, ')') + "; end;",
                "Expression nested too deeply");
  expectTooDeep("function F: Integer; begin Result := " + std::string(n, '-') + "1; end;",
                "Expression nested too deeply");
  std::string sum = "0";
  for (int i = 0; i < n; ++i) sum += "+1";
  // A left-to-right chain of 5000 additions counts as nesting too. The 300-term sum at the end
  // compiles, so the cap lies between those two lengths.
  expectTooDeep("function F: Integer; begin Result := " + sum + "; end;", "Expression nested too deeply");
  std::string blocks;
  for (int i = 0; i < n; ++i) blocks += "begin ";
  // The blocks are never closed; the depth error is reported before the missing end.
  expectTooDeep("procedure P; " + blocks, "Statements nested too deeply");
  std::string ifs;
  for (int i = 0; i < n; ++i) ifs += "if True then ";
  expectTooDeep("procedure P; begin " + ifs + "; end;", "Statements nested too deeply");
  std::string types = "array of ";
  for (int i = 0; i < n; ++i) types += "array of ";
  expectTooDeep("var A: " + types + "Integer;", "Type nested too deeply");

  // finally parts that leave their loop themselves: compiled once per way out, so the size is capped
  std::string tries, finals;
  // Forty nested try levels, each finally holding a Break of its own, give the routine enough ways
  // out to pass the size cap.
  for (int i = 0; i < 40; ++i) {
    tries += "try ";
    finals += " finally if K = 1 then Break; end";
  }
  expectTooDeep("procedure P; begin while True do begin " + tries + "Break;" + finals + "; end; end;",
                "Routine too complex");

  // a long sum of fields within the limit compiles and runs
  std::string fields = "K1";
  for (int i = 2; i <= 300; ++i) fields += " + K" + std::to_string(i);
  // Every field resolves to 1, so K1 + ... + K300 gives 300.
  p.OnGetValue = [](TScriptProgram&, TScriptName&, TScriptVariant& v) {
    v = 1;
    return true;
  };
  p.Compile("function F: Integer; begin Result := " + fields + "; end;");
  EXPECT_EQ(p.Call("F").AsVariant().AsInteger(), 300);
}

// Texts from the host may hold malformed UTF-8: a stray byte counts as one character, as the foundation reads it.
TEST(ScriptHost, MalformedTextFromTheHostIsReadByCharacters) {
  TScriptAdapter adapter;
  // Returns the malformed byte text that both Walk and Joined read; raw below holds the same
  // bytes.
  adapter.AddFunction("Raw", 0, [](const TScriptArgs&) -> TScriptVariant { return std::string("\xC5" "a\x82\x82\xC5\x82z"); });
  TScriptProgram p(&adapter);
  p.Compile(R"(
    function Walk: String;
    var s, t: String; i: Integer;
    begin
      s := Raw;
      for i := Length(s) downto 1 do t := s[i] + t;   // backwards, then forwards
      for i := 1 to Length(s) do t := t + s[i];
      Result := IntToStr(Length(s)) + ':' + t;
    end;
    function Joined: Integer;
    var s: String;
    begin
      s := 'x' + Copy(Raw, 1, 1);   // ends with a lone lead byte
      s := s + Copy(Raw, 3, 1);     // a continuation byte completes it
      Result := Length(s);
    end;
  )");
  const std::string raw = "\xC5" "a\x82\x82\xC5\x82z";
  // Length reports 6 characters, and joining s[i] in either direction rebuilds the same bytes.
  // Walk's text is therefore raw twice.
  EXPECT_EQ(p.Call("Walk").AsVariant().AsString(), "6:" + raw + raw);
  EXPECT_EQ(p.Call("Joined").AsVariant().AsInteger(), 2);  // "x" and the completed character
}

TEST(ScriptHost, GlobalAdapterIsTheDefault) {
  TScriptAdapter& global = ScriptGlobalAdapter();
  // Registers on the process-wide global adapter, so every program later built without an adapter
  // sees this function.
  global.AddFunction("ScriptHostTestAnswer", 0, [](const TScriptArgs&) -> TScriptVariant { return 42; });
  TScriptProgram p;
  // A program made without an adapter uses the global one.
  EXPECT_EQ(&p.Adapter(), &global);
  EXPECT_EQ(Eval(p, "Result := ScriptHostTestAnswer;").AsVariant().AsInteger(), 42);
}

}  // namespace
}  // namespace kv

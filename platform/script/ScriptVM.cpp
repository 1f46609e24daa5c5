// Virtual machine of the form-script language: the dispatch loop (computed goto), calls and returns on a
// frame stack of its own, exception handlers, the step budget and recursion limit, and the host boundary
// (unresolved names, host functions, members of host objects). Integer and real arithmetic and comparisons
// run inline; everything else goes to ScriptOps.cpp.
#include "script/ScriptVM.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "core/ExceptionClass.h"
#include "core/Text.h"
#include "script/ScriptLib.h"

namespace kv::script {
namespace {

// The stack never grows past this many values (a script cannot exhaust memory through deep frames).
constexpr size_t MaxStackValues = size_t{4} << 20;
// Host functions calling back into the program: runs nested at most this deep.
constexpr int MaxNestedRuns = 64;

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

int64_t ArrayIndex(const TArrObj* a, const TValue& idx) {
  const int64_t i = idx.Tag == tInt ? idx.I : ToInt(idx);
  const int64_t at = i - a->Low;
  if (at < 0 || at >= static_cast<int64_t>(a->Items.size()))
    Fault("Index out of bounds: " + std::to_string(i) + " (" + std::to_string(a->Low) + ".." +
              std::to_string(a->Low + static_cast<int64_t>(a->Items.size()) - 1) + ")",
          "ERangeError");
  return at;
}

TArrObj* Unique(TValue& v) {
  if (v.H->RefCount > 1) {
    ChargeItems(v.A()->Items.size());
    auto* copy = new TArrObj(*v.A());
    copy->RefCount = 1;
    TValue c;
    c.Tag = tArr;
    c.H = copy;
    v = std::move(c);
  }
  return v.A();
}

// s := s + t on a text nobody else holds. The character count stays known when both counts are.
void AppendInPlace(TStrObj* s, TStrObj* t) {
  if (s->Text.size() + t->Text.size() > MaxTextBytes) Fault("Text too long", "EOutOfMemory");
  ChargeBytes(t->Text.size());
  const bool clean = t->Text.empty() || (static_cast<unsigned char>(t->Text[0]) & 0xC0) != 0x80;
  if (s->Chars >= 0) s->Chars = clean ? s->Chars + t->CharCount() : -1;  // see JoinsCleanly
  s->Text.append(t->Text);
}

[[gnu::noinline]] void SetIntSlow(TValue& r, int64_t v) { r.SetInt(v); }

// R := V in the dispatch loop: a register holding no text, array or object takes the integer without a
// call, and the call for the rest is the last thing done, so that the handler keeps no value across it.
[[gnu::always_inline]] inline void PutInt(TValue& r, int64_t v) {
  if (r.Tag >= tStr) {
    SetIntSlow(r, v);
  } else {
    r.Tag = tInt;
    r.I = v;
  }
}

// R := B op C for +, - and * (OP_ADD, OP_SUB, OP_MUL), then converted to the declared type K (0: none).
// The dispatch loop finishes the plain integer and real cases itself; these are all of the rules, kept out
// of the loop so that its handlers hold no value across a call.
[[gnu::noinline]] void ArithAll(TOp op, TValue& r, const TValue& b, const TValue& c, uint8_t k) {
  int64_t v = 0;
  if (b.Tag == tInt && c.Tag == tInt) {
    const bool overflow = op == OP_ADD   ? __builtin_add_overflow(b.I, c.I, &v)
                          : op == OP_SUB ? __builtin_sub_overflow(b.I, c.I, &v)
                                         : __builtin_mul_overflow(b.I, c.I, &v);
    if (overflow) Arith(op, r, b, c);
    else r.SetInt(v);
  } else if (b.IsNumber() && c.IsNumber()) {
    const double x = b.Num(), y = c.Num();
    r.SetReal(op == OP_ADD ? x + y : op == OP_SUB ? x - y : x * y);
  } else if (op == OP_ADD && &r == &b && b.Tag == tStr && c.Tag == tStr && b.H->RefCount == 1) {
    // s := s + t on a text nobody else holds: append in place
    AppendInPlace(b.S(), c.S());
  } else {
    Arith(op, r, b, c);
  }
  if (k && !HasType(r, static_cast<TVarType>(k))) ConvertTo(r, static_cast<TVarType>(k));
}

// The same, storing an integer result without overflow into a register that held a text or the like (a
// reused temporary) without ArithAll's frame.
[[gnu::noinline]] void ArithRest(TOp op, TValue& r, const TValue& b, const TValue& c, uint8_t k) {
  if (b.Tag == tInt && c.Tag == tInt && k <= vtInt) {
    int64_t v;
    const bool overflow = op == OP_ADD   ? __builtin_add_overflow(b.I, c.I, &v)
                          : op == OP_SUB ? __builtin_sub_overflow(b.I, c.I, &v)
                                         : __builtin_mul_overflow(b.I, c.I, &v);
    if (!overflow) return SetIntSlow(r, v);
  }
  ArithAll(op, r, b, c, k);
}

// What a standard routine produced, charged to the step budget (the routines charge what they scan).
inline void ChargeResult(const TValue& r) {
  if (r.Tag == tStr) ChargeBytes(r.Text().size());
  else if (r.Tag == tArr) ChargeItems(r.A()->Items.size());
}

// Registers that held a call's arguments let go of them once the call is done, so that a text or an array
// passed to a routine is not left shared (an in-place `s := s + t` and array writes then need no copy).
// Bit i of Keep: register First+i is a var argument the caller still reads back.
inline void ReleaseArgs(TValue* first, int n, uint64_t keep = 0) {
  for (int i = 0; i < n; ++i)
    if (first[i].Tag >= tStr && !(i < 64 && ((keep >> i) & 1))) first[i].Release();
}

// Dst := Src in the dispatch loop: plain values are copied without a call (the loop is too large for the
// compiler to inline TValue's assignment everywhere); texts, arrays and objects go through it.
[[gnu::always_inline]] inline void Assign(TValue& dst, const TValue& src) {
  if (dst.Tag < tStr && src.Tag < tStr) {
    dst.Tag = src.Tag;
    dst.I = src.I;
  } else {
    dst = src;
  }
}

// The running instruction as one machine word, each handler taking out the fields it reads: held in a
// single register where the fields of a TInstr would take four.
struct TWord {
  uint64_t W;
  static TWord At(const TInstr* pc) {
    TWord w;
    std::memcpy(&w.W, pc, sizeof w.W);
    return w;
  }
  uint8_t Op() const { return static_cast<uint8_t>(W); }
  uint8_t K() const { return static_cast<uint8_t>(W >> 8); }
  uint16_t A() const { return static_cast<uint16_t>(W >> 16); }
  uint16_t B() const { return static_cast<uint16_t>(W >> 32); }
  uint16_t C() const { return static_cast<uint16_t>(W >> 48); }
  int32_t J() const { return static_cast<int32_t>(W >> 32); }
  operator TInstr() const {
    TInstr i;
    std::memcpy(&i, &W, sizeof W);
    return i;
  }
};
static_assert(sizeof(TInstr) == sizeof(uint64_t) && std::endian::native == std::endian::little);

std::vector<TScriptVariant> ScriptArgs(const TValue* first, int n) {
  std::vector<TScriptVariant> args;
  args.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) args.push_back(ToScript(first[i]));
  return args;
}

}  // namespace

void IndexValue(TValue& out, const TValue& base, const TValue* idx, int n) {
  const TValue* cur = &base;
  for (int i = 0; i < n; ++i) {
    if (cur->Tag == tArr) {
      cur = &cur->A()->Items[static_cast<size_t>(ArrayIndex(cur->A(), idx[i]))];
    } else if (cur->Tag == tStr && i == n - 1) {
      std::string ch = CharAt(cur->S(), idx[i].Tag == tInt ? idx[i].I : ToInt(idx[i]));
      out.SetStr(std::move(ch));
      return;
    } else {
      Fault("Value of type '" + TypeName(*cur) + "' cannot be indexed", "EVariantInvalidOpError");
    }
  }
  TValue copy(*cur);  // Out may hold Base itself
  out = std::move(copy);
}

void SetIndexValue(TValue& target, const TValue* idx, int n, const TValue& v) {
  TValue value(v);  // V may live inside Target
  TValue* cur = &target;
  for (int i = 0; i < n; ++i) {
    if (cur->Tag == tArr) {
      TArrObj* a = Unique(*cur);
      TValue& item = a->Items[static_cast<size_t>(ArrayIndex(a, idx[i]))];
      if (i == n - 1) {
        if (a->ElemType != vtAny && !HasType(value, a->ElemType)) ConvertTo(value, a->ElemType);
        if (value.Tag == tArr) {
          const int d = 1 + value.A()->Depth;
          if (d > MaxArrayDepth) Fault("Arrays nested too deeply");
          if (d > a->Depth) a->Depth = d;
        }
        item = std::move(value);
        return;
      }
      cur = &item;
    } else if (cur->Tag == tStr && i == n - 1) {
      const int64_t at = idx[i].Tag == tInt ? idx[i].I : ToInt(idx[i]);
      const std::string ch = ToText(value);
      TStrObj* s = cur->S();
      CharAt(s, at);  // range check
      if (Utf8Length(ch) != 1) Fault("Character expected, not '" + ch + "'", "EVariantTypeCastError");
      if (s->Ascii() && ch.size() == 1) {
        if (s->RefCount > 1) {
          ChargeBytes(s->Text.size());
          cur->SetStr(s->Text);
          s = cur->S();
        }
        s->Text[static_cast<size_t>(at - 1)] = ch[0];  // one ASCII character for another: counts hold
      } else {
        const std::string& t = s->Text;
        ChargeBytes(t.size());
        const std::string head = Utf8Copy(t, 0, static_cast<size_t>(at - 1));
        const std::string tail = Utf8Copy(t, static_cast<size_t>(at));
        cur->SetStr(head + ch + tail);
      }
      return;
    } else {
      Fault("Value of type '" + TypeName(*cur) + "' cannot be indexed", "EVariantInvalidOpError");
    }
  }
}

TVM::TVM(TCode& code, TScriptProgram& program) : FCode(code), FProgram(program) {
  Globals.reserve(code.Globals.size());
  for (const TGlobal& g : code.Globals) Globals.push_back(g.Init);
  FStack.resize(256);
}

void TVM::Grow(size_t need) {
  if (need > MaxStackValues) {
    const TFrame& f = FFrames.back();
    const TPos p = PosOf(f);
    throw EScriptError("Script stopped: stack overflow", p.Line, p.Col, "EStackOverflow", true);
  }
  FStack.resize(std::max(need, std::min(MaxStackValues, FStack.size() * 2)));
}

TPos TVM::PosOf(const TFrame& f) const {
  if (!f.P || !f.PC || f.P->Code.empty()) return TPos{0, 0};
  ptrdiff_t i = f.PC - f.P->Code.data() - 1;
  if (i < 0) i = 0;
  if (i >= static_cast<ptrdiff_t>(f.P->Pos.size())) i = static_cast<ptrdiff_t>(f.P->Pos.size()) - 1;
  return f.P->Pos[static_cast<size_t>(i)];
}

void TVM::StepFault(const TInstr* pc) {
  FFrames.back().PC = pc;
  const TPos p = PosOf(FFrames.back());
  throw EScriptError("Script stopped: step budget of " + std::to_string(FProgram.MaxSteps) + " steps exhausted",
                     p.Line, p.Col, "EScriptError", true);
}

void TVM::RecursionFault(const TInstr* pc) {
  FFrames.back().PC = pc;
  const TPos p = PosOf(FFrames.back());
  throw EScriptError("Script stopped: recursion limit of " + std::to_string(FProgram.MaxRecursion) + " exceeded",
                     p.Line, p.Col, "EStackOverflow", true);
}

TValue TVM::Invoke(int protoIndex, std::vector<TValue> args) {
  TProto* p = FCode.Protos[static_cast<size_t>(protoIndex)].get();
  if (FNesting == 0) {
    FSteps = FProgram.MaxSteps > 0 ? FProgram.MaxSteps : std::numeric_limits<int64_t>::max();
    FMaxFrames = static_cast<size_t>(std::max(1, FProgram.MaxRecursion));
  } else if (FNesting >= MaxNestedRuns) {
    throw EScriptError("Script stopped: calls nested too deeply", 0, 0, "EStackOverflow", true, false);
  }
  if (FFrames.size() >= FMaxFrames) {
    const TPos pos = FFrames.empty() ? TPos{0, 0} : PosOf(FFrames.back());
    throw EScriptError("Script stopped: recursion limit of " + std::to_string(FProgram.MaxRecursion) + " exceeded",
                       pos.Line, pos.Col, "EStackOverflow", true, !FFrames.empty());
  }
  const size_t base = FFrames.empty() ? 0 : FFrames.back().Base + static_cast<size_t>(FFrames.back().P->MaxRegs);
  if (base + static_cast<size_t>(p->MaxRegs) > FStack.size()) Grow(base + static_cast<size_t>(p->MaxRegs));
  FHighWater = std::max(FHighWater, base + static_cast<size_t>(p->MaxRegs));
  TValue* R = FStack.data() + base;
  R[0] = p->Init[0];
  for (int i = 0; i < p->NumParams; ++i) {
    R[i + 1] = i < static_cast<int>(args.size()) ? std::move(args[static_cast<size_t>(i)]) : TValue();
    if (!HasType(R[i + 1], p->ParamTypes[static_cast<size_t>(i)])) {
      try {
        ConvertTo(R[i + 1], p->ParamTypes[static_cast<size_t>(i)]);
      } catch (const TFault& f) {
        throw EScriptError(p->Name + ": " + f.Message, 0, 0, f.ScriptClass, false, false);
      }
    }
  }
  for (size_t i = static_cast<size_t>(p->NumParams) + 1; i < p->Init.size(); ++i) R[i] = p->Init[i];

  struct TGuard {
    TVM& vm;
    size_t frames;
    int64_t* steps;  // the budget in force before this run (another program's, when a host nests them)
    ~TGuard() {
      t_Steps = steps;
      vm.FFrames.resize(frames);
      while (!vm.FHandlers.empty() && vm.FHandlers.back().Frame >= frames) vm.FHandlers.pop_back();
      if (--vm.FNesting == 0) {
        // release what the registers still hold (texts, arrays, objects) once the outermost call is done
        for (size_t i = 0; i < vm.FHighWater && i < vm.FStack.size(); ++i) vm.FStack[i].Release();
        vm.FHighWater = 0;
        vm.FHandlers.clear();
      }
    }
  } guard{*this, FFrames.size(), t_Steps};
  t_Steps = &FSteps;
  ++FNesting;
  FFrames.push_back(TFrame{p, p->Code.data(), base, true});
  Run(FFrames.size() - 1);
  return std::move(FStack[base]);
}

// Turns the exception in flight into a script exception value and hands it to the nearest handler of this
// run. Returns false (and leaves the frames of the run unwound) when there is none or the error is fatal;
// Ep is then the exception to raise.
bool TVM::Catch(size_t entry, std::exception_ptr& ep) {
  std::string cls, msg;
  bool fatal = false;
  const TPos pos = PosOf(FFrames.back());
  try {
    std::rethrow_exception(ep);
  } catch (const TFault& f) {
    cls = f.ScriptClass;
    msg = f.Message;
    ep = std::make_exception_ptr(EScriptError(f.Message, pos.Line, pos.Col, f.ScriptClass));
  } catch (const EScriptError& e) {
    fatal = e.Fatal();
    cls = e.ScriptClass();
    msg = e.Text();
    if (e.Line() == 0 && !fatal && pos.Line > 0)  // raised by the host's argument readers: give it the position
      ep = std::make_exception_ptr(EScriptError(e.Text(), pos.Line, pos.Col, e.ScriptClass()));
  } catch (const std::bad_alloc&) {
    fatal = true;
    ep = std::make_exception_ptr(EScriptError("Script stopped: out of memory", pos.Line, pos.Col, "EOutOfMemory", true));
  } catch (const std::exception& e) {
    // A host error: the script sees its class and message; it stays in ep, so `raise;` or a missing
    // handler sends it on unchanged.
    cls = ExceptionClassName(e);
    msg = e.what();
  } catch (...) {
    // An error of no standard class: `on E: Exception do` catches it by that name; kept in ep like the rest.
    cls = "Exception";
    msg = "Unknown exception";
  }
  if (!fatal && !FHandlers.empty() && FHandlers.back().Frame >= entry) {
    const THandler h = FHandlers.back();
    FHandlers.pop_back();
    FFrames.resize(h.Frame + 1);
    TFrame& f = FFrames.back();
    f.PC = h.Target;
    auto* x = new TExcObj();
    x->ClassName = cls;
    x->Message = msg;
    x->Error = ep;
    TValue v;
    v.Tag = tExc;
    v.H = x;
    FStack[f.Base + h.ExcReg] = std::move(v);
    return true;
  }
  while (!FHandlers.empty() && FHandlers.back().Frame >= entry) FHandlers.pop_back();
  FFrames.resize(entry);
  return false;
}

void TVM::Run(size_t entry) {
  static const void* const kLabels[OP__COUNT] = {
      &&L_MOVE, &&L_LOADK, &&L_LOADI, &&L_LOADBOOL, &&L_LOADEMPTY, &&L_LOADNIL, &&L_GETG, &&L_SETG, &&L_GETGI,
      &&L_SETGI, &&L_INDEX, &&L_SETINDEX,
      &&L_ADD, &&L_SUB, &&L_MUL, &&L_DIV, &&L_IDIV, &&L_MOD,
      &&L_ADDK, &&L_SUBK, &&L_MULK, &&L_DIVK, &&L_IDIVK, &&L_MODK,
      &&L_LOGIC, &&L_LOGIC, &&L_LOGIC, &&L_LOGIC, &&L_LOGIC,
      &&L_NEG, &&L_NOT,
      &&L_EQ, &&L_NE, &&L_LT, &&L_LE, &&L_GT, &&L_GE, &&L_IN, &&L_IS,
      &&L_JMP, &&L_JT, &&L_JF, &&L_JAND, &&L_JOR,
      &&L_JEQ, &&L_JLT, &&L_JLE, &&L_JEQK, &&L_JLTK, &&L_JLEK, &&L_JGTK, &&L_JGEK,
      &&L_FORPREP, &&L_FORLOOP, &&L_CONV, &&L_REBASE, &&L_CALL, &&L_CALLB, &&L_CALLH, &&L_GETX, &&L_SETX, &&L_GETM,
      &&L_SETM, &&L_MKARR, &&L_TRY, &&L_ENDTRY, &&L_ENDFIN, &&L_RAISE, &&L_EXCIS, &&L_RETURN,
  };

  for (;;) {
    // The running routine and its frame's base are read from FFrames.back() where needed, not held, so that
    // the dispatch loop has machine registers for the program counter, the instruction and the registers.
    const TInstr* pc = FFrames.back().PC;
    TValue* R = FStack.data() + FFrames.back().Base;
    const TValue* K = FFrames.back().P->Consts.data();
    TWord I;
    try {
#define DISPATCH() goto *kLabels[(I = TWord::At(pc++)).Op()]
#define RELOAD() (R = FStack.data() + FFrames.back().Base)
// the instruction after a compare is the JMP it takes or skips
#define CJUMP(cond)                                                 \
  do {                                                              \
    if ((cond) == (I.K() != 0)) {                                   \
      const int32_t j = pc->J();                                    \
      if (j < 0 && --FSteps < 0) StepFault(pc);                     \
      pc += 1 + j;                                                  \
    } else {                                                        \
      ++pc;                                                         \
    }                                                               \
    DISPATCH();                                                     \
  } while (0)
#define JUMP_IF(cond)                                               \
  do {                                                              \
    if (cond) {                                                     \
      const int32_t j = I.J();                                      \
      if (j < 0 && --FSteps < 0) StepFault(pc);                     \
      pc += j;                                                      \
    }                                                               \
    DISPATCH();                                                     \
  } while (0)

      DISPATCH();

    L_MOVE:
      Assign(R[I.A()], R[I.B()]);
      DISPATCH();
    L_LOADK:
      Assign(R[I.A()], K[I.J()]);
      DISPATCH();
    L_LOADI:
      PutInt(R[I.A()], I.J());
      DISPATCH();
    L_LOADBOOL:
      R[I.A()].SetBool(I.B() != 0);
      DISPATCH();
    L_LOADEMPTY:
      R[I.A()].Release();
      DISPATCH();
    L_LOADNIL:
      R[I.A()].Release();
      R[I.A()].Tag = tNil;
      DISPATCH();
    L_GETG:
      Assign(R[I.A()], Globals[static_cast<size_t>(I.J())]);
      DISPATCH();
    L_SETG: {
      const TGlobal& g = FCode.Globals[static_cast<size_t>(I.J())];
      if (HasType(R[I.A()], g.Type)) {
        Globals[static_cast<size_t>(I.J())] = R[I.A()];
      } else {
        TValue v(R[I.A()]);
        ConvertTo(v, g.Type);
        Globals[static_cast<size_t>(I.J())] = std::move(v);
      }
      DISPATCH();
    }
    L_GETGI: {
      const TValue& g = Globals[I.B()];
      const TValue& x = R[I.C()];
      if (I.K() == 1 && g.Tag == tArr && x.Tag == tInt) {
        const TArrObj* a = g.A();
        const uint64_t at = static_cast<uint64_t>(x.I - a->Low);
        if (at < a->Items.size()) {
          Assign(R[I.A()], a->Items[at]);
          DISPATCH();
        }
      }
      IndexValue(R[I.A()], g, &R[I.C()], I.K());
      DISPATCH();
    }
    L_SETGI:
      SetIndexValue(Globals[I.A()], &R[I.B()], I.K(), R[I.C()]);
      DISPATCH();
    L_INDEX: {
      const TValue& b = R[I.B()];
      const TValue& x = R[I.C()];
      if (I.K() == 1 && b.Tag == tArr && x.Tag == tInt) {
        const TArrObj* a = b.A();
        const uint64_t at = static_cast<uint64_t>(x.I - a->Low);
        if (at < a->Items.size()) {
          const TValue& item = a->Items[at];
          TValue& out = R[I.A()];
          if (out.Tag < tStr && item.Tag < tStr) {  // then Out is not the array B itself
            out.Tag = item.Tag;
            out.I = item.I;
            DISPATCH();
          }
          if (&out != &b) {
            out = item;
            DISPATCH();
          }
        }
      }
      IndexValue(R[I.A()], b, &R[I.C()], I.K());
      DISPATCH();
    }
    L_SETINDEX: {
      TValue& t = R[I.A()];
      const TValue& x = R[I.B()];
      TValue& v = R[I.C()];
      if (I.K() == 1 && t.Tag == tArr && x.Tag == tInt && t.H->RefCount == 1 && v.Tag < tStr) {
        TArrObj* a = t.A();
        const uint64_t at = static_cast<uint64_t>(x.I - a->Low);
        if (at < a->Items.size() && HasType(v, a->ElemType)) {
          Assign(a->Items[at], v);
          DISPATCH();
        }
      }
      SetIndexValue(t, &R[I.B()], I.K(), v);
      DISPATCH();
    }

// an arithmetic result stored into a typed variable converts to the variable's type (K)
#define INT_DONE()                                                                 \
  do {                                                                             \
    if (__builtin_expect(I.K() > vtInt, 0)) ConvertTo(R[I.A()], static_cast<TVarType>(I.K())); \
    DISPATCH();                                                                    \
  } while (0)
#define ARITH_DONE()                                                               \
  do {                                                                             \
    if (I.K() && !HasType(R[I.A()], static_cast<TVarType>(I.K())))                 \
      ConvertTo(R[I.A()], static_cast<TVarType>(I.K()));                           \
    DISPATCH();                                                                    \
  } while (0)
// +, - and *: integers without overflow and reals, into a register holding no text, array or object and of
// a type they need no conversion to, finish inline without a call. When B is no number (a text, most often)
// and A is a register of no declared type other than B, ArithAll's rules come down to the operator's own
// (Arith), called straight; everything else goes to ArithRest. Every call is the last thing the handler
// does, so that it keeps nothing across one.
#define ARITH(NAME, OPC, INTOP, REALOP, RHS)                                       \
  L_##NAME: {                                                                      \
    TValue& a = R[I.A()];                                                          \
    const TValue& b = R[I.B()];                                                    \
    const TValue& c = RHS;                                                         \
    if (a.Tag < tStr) {                                                            \
      if (b.Tag == tInt && c.Tag == tInt) {                                        \
        int64_t v;                                                                 \
        if (!INTOP(b.I, c.I, &v) && I.K() <= vtInt) {                              \
          a.Tag = tInt;                                                            \
          a.I = v;                                                                 \
          DISPATCH();                                                              \
        }                                                                          \
      } else if (b.IsNumber() && c.IsNumber() &&                                   \
                 (I.K() == vtAny || I.K() == vtReal)) {                            \
        a.Tag = tReal;                                                             \
        a.D = b.Num() REALOP c.Num();                                              \
        DISPATCH();                                                                \
      }                                                                            \
    }                                                                              \
    if (I.K() == 0 && !b.IsNumber() && &a != &b) {                                 \
      Arith(OPC, a, b, c);                                                         \
      DISPATCH();                                                                  \
    }                                                                              \
    ArithRest(OPC, a, b, c, I.K());                                                \
    DISPATCH();                                                                    \
  }
    ARITH(ADD, OP_ADD, __builtin_add_overflow, +, R[I.C()])
    ARITH(SUB, OP_SUB, __builtin_sub_overflow, -, R[I.C()])
    ARITH(MUL, OP_MUL, __builtin_mul_overflow, *, R[I.C()])
    ARITH(ADDK, OP_ADD, __builtin_add_overflow, +, K[I.C()])
    ARITH(SUBK, OP_SUB, __builtin_sub_overflow, -, K[I.C()])
    ARITH(MULK, OP_MUL, __builtin_mul_overflow, *, K[I.C()])
    L_DIV: {
      const TValue& b = R[I.B()];
      const TValue& c = R[I.C()];
      if (b.IsNumber() && c.IsNumber() && c.Num() != 0) {
        R[I.A()].SetReal(b.Num() / c.Num());
        ARITH_DONE();
      }
      Arith(OP_DIV, R[I.A()], b, c);
      ARITH_DONE();
    }
    L_DIVK: {
      const TValue& b = R[I.B()];
      const TValue& c = K[I.C()];
      if (b.IsNumber() && c.IsNumber() && c.Num() != 0) {
        R[I.A()].SetReal(b.Num() / c.Num());
        ARITH_DONE();
      }
      Arith(OP_DIV, R[I.A()], b, c);
      ARITH_DONE();
    }
    L_IDIV: {
      const TValue& b = R[I.B()];
      const TValue& c = R[I.C()];
      if (b.Tag == tInt && c.Tag == tInt && c.I > 0) {
        PutInt(R[I.A()], b.I / c.I);
        INT_DONE();
      }
      Arith(OP_IDIV, R[I.A()], b, c);
      ARITH_DONE();
    }
    L_IDIVK: {
      const TValue& b = R[I.B()];
      const TValue& c = K[I.C()];
      if (b.Tag == tInt && c.Tag == tInt && c.I > 0) {
        PutInt(R[I.A()], b.I / c.I);
        INT_DONE();
      }
      Arith(OP_IDIV, R[I.A()], b, c);
      ARITH_DONE();
    }
    L_MOD: {
      const TValue& b = R[I.B()];
      const TValue& c = R[I.C()];
      if (b.Tag == tInt && c.Tag == tInt && c.I > 0) {
        PutInt(R[I.A()], b.I % c.I);
        INT_DONE();
      }
      Arith(OP_MOD, R[I.A()], b, c);
      ARITH_DONE();
    }
    L_MODK: {
      const TValue& b = R[I.B()];
      const TValue& c = K[I.C()];
      if (b.Tag == tInt && c.Tag == tInt && c.I > 0) {
        PutInt(R[I.A()], b.I % c.I);
        INT_DONE();
      }
      Arith(OP_MOD, R[I.A()], b, c);
      ARITH_DONE();
    }
    L_LOGIC:  // the operation is read back from the instruction, so that dispatch keeps no copy of it
      Arith(static_cast<TOp>(pc[-1].Op), R[I.A()], R[I.B()], R[I.C()]);
      DISPATCH();
    L_NEG: {
      const TValue& b = R[I.B()];
      if (b.Tag == tReal) R[I.A()].SetReal(-b.D);
      else Negate(R[I.A()], b);
      DISPATCH();
    }
    L_NOT: {
      const TValue& b = R[I.B()];
      if (b.Tag == tBool) R[I.A()].SetBool(!b.B);
      else LogicalNot(R[I.A()], b);
      DISPATCH();
    }

#define COMPARE(NAME, OPC, CMP)                                                    \
  L_##NAME: {                                                                      \
    const TValue& b = R[I.B()];                                                    \
    const TValue& c = R[I.C()];                                                    \
    bool r;                                                                        \
    if (b.Tag == tInt && c.Tag == tInt) r = b.I CMP c.I;                           \
    else if (b.IsNumber() && c.IsNumber()) r = b.Num() CMP c.Num();                \
    else r = Compare(OPC, b, c);                                                   \
    R[I.A()].SetBool(r);                                                           \
    DISPATCH();                                                                    \
  }
    COMPARE(EQ, OP_EQ, ==)
    COMPARE(NE, OP_NE, !=)
    COMPARE(LT, OP_LT, <)
    COMPARE(LE, OP_LE, <=)
    COMPARE(GT, OP_GT, >)
    COMPARE(GE, OP_GE, >=)
    L_IN:
      R[I.A()].SetBool(InArray(R[I.B()], R[I.C()]));
      DISPATCH();
    L_IS: {
      const TValue& b = R[I.B()];
      const TScriptClass* cls = FCode.Classes[I.C()];
      R[I.A()].SetBool(b.Tag == tObj && b.O()->Class && b.O()->Class->InheritsFrom(cls));
      DISPATCH();
    }

    L_JMP:
      JUMP_IF(true);
    L_JT: {
      const TValue& a = R[I.A()];
      JUMP_IF(a.Tag == tBool ? a.B : ToBool(a));
    }
    L_JF: {
      const TValue& a = R[I.A()];
      JUMP_IF(!(a.Tag == tBool ? a.B : ToBool(a)));
    }
    L_JAND:
      JUMP_IF(R[I.A()].Tag == tBool && !R[I.A()].B);
    L_JOR:
      JUMP_IF(R[I.A()].Tag == tBool && R[I.A()].B);

#define CMP_JUMP(NAME, OPC, CMP, RHS)                                              \
  L_##NAME: {                                                                      \
    const TValue& a = R[I.A()];                                                    \
    const TValue& b = RHS;                                                         \
    if (a.Tag == tInt && b.Tag == tInt) CJUMP(a.I CMP b.I);                        \
    if (a.IsNumber() && b.IsNumber()) CJUMP(a.Num() CMP b.Num());                  \
    CJUMP(Compare(OPC, a, b));                                                     \
  }
    CMP_JUMP(JEQ, OP_EQ, ==, R[I.B()])
    CMP_JUMP(JLT, OP_LT, <, R[I.B()])
    CMP_JUMP(JLE, OP_LE, <=, R[I.B()])
    CMP_JUMP(JEQK, OP_EQ, ==, K[I.B()])
    CMP_JUMP(JLTK, OP_LT, <, K[I.B()])
    CMP_JUMP(JLEK, OP_LE, <=, K[I.B()])
    CMP_JUMP(JGTK, OP_GT, >, K[I.B()])
    CMP_JUMP(JGEK, OP_GE, >=, K[I.B()])

    L_FORPREP: {
      TValue& from = R[I.A()];
      TValue& limit = R[I.A() + 1];
      if (from.Tag != tInt) from.SetInt(ToInt(from));
      if (limit.Tag != tInt) limit.SetInt(ToInt(limit));
      const bool runs = I.K() ? from.I >= limit.I : from.I <= limit.I;
      if (!runs) {
        pc += 1 + pc->J();
      } else {
        // R[A+1] turns into the count of steps left, which FORLOOP counts down; from and limit may lie
        // anywhere in the 64-bit range, so the count is their unsigned difference
        const uint64_t f = static_cast<uint64_t>(from.I), l = static_cast<uint64_t>(limit.I);
        limit.I = static_cast<int64_t>(I.K() ? f - l : l - f);
        if (I.B() != NoReg) R[I.B()].SetInt(from.I);
        ++pc;
      }
      DISPATCH();
    }
    L_FORLOOP: {
      if (--FSteps < 0) StepFault(pc);
      TValue& left = R[I.A() + 1];
      if (left.I != 0) {
        left.I = static_cast<int64_t>(static_cast<uint64_t>(left.I) - 1);
        TValue& c = R[I.A()];
        c.I += 1 - 2 * static_cast<int64_t>(I.K());  // K: downto; stays within from..limit
        if (I.B() != NoReg) PutInt(R[I.B()], c.I);
        pc += 1 + pc->J();
      } else {
        ++pc;
      }
      DISPATCH();
    }
    L_CONV:
      if (!HasType(R[I.A()], static_cast<TVarType>(I.K()))) ConvertTo(R[I.A()], static_cast<TVarType>(I.K()));
      DISPATCH();
    L_REBASE:
      if (R[I.A()].Tag == tArr && R[I.B()].Tag == tArr) RebaseArray(R[I.A()], R[I.B()].A()->Low);
      R[I.B()].Release();
      DISPATCH();

    L_CALL: {
      TProto* q = FCode.Protos[static_cast<size_t>(I.J())].get();
      if (FFrames.size() >= FMaxFrames) RecursionFault(pc);
      if (--FSteps < 0) StepFault(pc);
      const size_t nb = FFrames.back().Base + I.A();
      const size_t need = nb + static_cast<size_t>(q->MaxRegs);
      if (need > FStack.size()) {
        Grow(need);
        RELOAD();
      }
      if (need > FHighWater) FHighWater = need;
      TValue* Q = R + I.A();
      for (int i = 0; i < q->NumParams; ++i) {
        const TVarType t = q->ParamTypes[static_cast<size_t>(i)];
        if (t != vtAny && !HasType(Q[i + 1], t)) ConvertTo(Q[i + 1], t);
      }
      const TValue* init = q->Init.data();
      Q[0] = init[0];
      for (size_t i = static_cast<size_t>(q->NumParams) + 1, n = q->Init.size(); i < n; ++i) Q[i] = init[i];
      FFrames.back().PC = pc;
      FFrames.push_back(TFrame{q, nullptr, nb, false});
      pc = q->Code.data();
      R = Q;
      K = q->Consts.data();
      DISPATCH();
    }
    L_CALLB:
      {
        const TBuiltin& b = Builtin(I.B());
        b.Fn(&R[I.A()], I.C());
        ChargeResult(R[I.A()]);
        ReleaseArgs(&R[I.A() + 1], I.C(), b.ByRefMask);
      }
      DISPATCH();
    L_CALLH:
      FFrames.back().PC = pc;
      CallHost(R, I);
      RELOAD();
      DISPATCH();
    L_GETX:
      FFrames.back().PC = pc;
      GetX(R, I, K, FFrames.back().P);
      RELOAD();
      DISPATCH();
    L_SETX:
      FFrames.back().PC = pc;
      SetX(R, I, K, FFrames.back().P);
      RELOAD();
      DISPATCH();
    L_GETM:
      FFrames.back().PC = pc;
      GetMember(R, I, FFrames.back().P);
      RELOAD();
      DISPATCH();
    L_SETM:
      FFrames.back().PC = pc;
      SetMember(R, I, FFrames.back().P);
      RELOAD();
      DISPATCH();
    L_MKARR:
      {  // no object with a destructor may be alive at a computed goto
        TValue v = DefaultOf(vtArr);
        TArrObj* a = v.A();
        ChargeItems(I.C());
        a->Items.reserve(I.C());
        for (int i = 0; i < I.C(); ++i) {
          const TValue& x = R[I.B() + i];
          if (x.Tag == tArr) {
            const int d = 1 + x.A()->Depth;
            if (d > MaxArrayDepth) Fault("Arrays nested too deeply");
            if (d > a->Depth) a->Depth = d;
          }
          a->Items.push_back(x);
        }
        R[I.A()] = std::move(v);
      }
      DISPATCH();
    L_TRY:
      FHandlers.push_back(THandler{FFrames.size() - 1, pc + I.J(), I.A()});
      R[I.A()].Release();
      DISPATCH();
    L_ENDTRY:
      FHandlers.pop_back();
      DISPATCH();
    L_ENDFIN:
      if (R[I.A()].Tag == tExc) goto L_RAISE;
      DISPATCH();
    L_RAISE: {
      const TValue& x = R[I.A()];
      if (x.Tag == tExc) {
        if (x.E()->Error) std::rethrow_exception(x.E()->Error);
        FFrames.back().PC = pc;
        const TPos p = PosOf(FFrames.back());
        throw EScriptError(x.E()->Message, p.Line, p.Col, x.E()->ClassName, false, false);
      }
      if (x.Tag == tStr) {
        FFrames.back().PC = pc;
        const TPos p = PosOf(FFrames.back());
        throw EScriptError(x.Text(), p.Line, p.Col, "Exception", false, false);
      }
      Fault("Exception object expected, not '" + TypeName(x) + "'");
    }
    L_EXCIS: {
      const TValue& x = R[I.B()];
      const std::string& cls = K[I.C()].Text();
      R[I.A()].SetBool(x.Tag == tExc && (cls == "exception" || Lower(x.E()->ClassName) == cls));
      DISPATCH();
    }
    L_RETURN: {
      const size_t fi = FFrames.size() - 1;
      while (!FHandlers.empty() && FHandlers.back().Frame >= fi) FHandlers.pop_back();
      const TProto* P = FFrames.back().P;
      ReleaseArgs(R + 1, P->MaxRegs - 1, P->ByRefMask);  // R[0] is the caller's result
      if (FFrames.back().Entry) {
        FFrames.pop_back();
        return;
      }
      FFrames.pop_back();
      const TFrame& f = FFrames.back();
      pc = f.PC;
      R = FStack.data() + f.Base;
      K = f.P->Consts.data();
      DISPATCH();
    }
#undef DISPATCH
#undef RELOAD
#undef CJUMP
#undef JUMP_IF
#undef ARITH
#undef ARITH_DONE
#undef INT_DONE
#undef COMPARE
#undef CMP_JUMP
    } catch (...) {
      // Every error of the run goes to the script's handler (Catch) or is raised again.
      FFrames.back().PC = pc;
      std::exception_ptr ep = std::current_exception();
      if (!Catch(entry, ep)) std::rethrow_exception(ep);
    }
  }
}

// ---- the host boundary ----

void TVM::GetX(TValue* R, TInstr I, const TValue* K, TProto* P) {
  const int n = I.K;
  TScriptName name;
  name.Identifier = K[I.B()].Text();
  if (I.C() != NoReg) name.Site = &P->HostSlots[I.C()];
  if (n == 1) {
    name.Indexed = true;
    name.Index = ToScript(R[I.A + 1]);
  }
  TScriptVariant value;
  const bool done = FProgram.OnGetValue && FProgram.OnGetValue(FProgram, name, value);
  if (!done) Fault("Unknown identifier '" + (n == 1 ? name.FullName() : std::string(name.Identifier)) + "'", "EScriptError");
  R = FStack.data() + FFrames.back().Base;
  TValue v = FromScript(value);
  if (n >= 2 || (n == 1 && !name.IndexUsed)) IndexValue(v, TValue(v), &R[I.A + 1], n);
  R[I.A] = std::move(v);
}

void TVM::SetX(TValue* R, TInstr I, const TValue* K, TProto* P) {
  const int n = I.K;
  TScriptName name;
  name.Identifier = K[I.B()].Text();
  if (I.C() != NoReg) name.Site = &P->HostSlots[I.C()];
  if (n == 1) {
    name.Indexed = true;
    name.Index = ToScript(R[I.A + 1]);
  }
  const TScriptVariant value = ToScript(R[I.A]);
  const bool done = FProgram.OnSetValue && FProgram.OnSetValue(FProgram, name, value);
  if (!done) Fault("Unknown identifier '" + (n == 1 ? name.FullName() : std::string(name.Identifier)) + "'", "EScriptError");
  if (n == 1 && !name.IndexUsed) Fault("'" + std::string(name.Identifier) + "' cannot be indexed", "EScriptError");
}

void TVM::CallHost(TValue* R, TInstr I) {
  const TScriptAdapter::TFunction* f = FCode.HostFuncs[I.B()];
  const std::vector<TScriptVariant> args = ScriptArgs(&R[I.A + 1], I.C());
  const TScriptVariant result = f->Fn(TScriptArgs(args, &FProgram));
  R = FStack.data() + FFrames.back().Base;
  R[I.A] = FromScript(result);
  ReleaseArgs(&R[I.A + 1], I.C());
}

void TVM::GetMember(TValue* R, TInstr I, TProto* P) {
  const TValue obj(R[I.A]);
  const int n = I.K & KCountMask;
  const bool parens = (I.K & KParens) != 0, brackets = (I.K & KBrackets) != 0;
  const std::string& name = P->Consts[I.B()].Text();
  if (obj.Tag == tExc) {
    const std::string key = Lower(name);
    if (n != 0) Fault("'" + name + "' takes no arguments");
    if (key == "message") R[I.A].SetStr(obj.E()->Message);
    else if (key == "classname") R[I.A].SetStr(obj.E()->ClassName);
    else Fault("Unknown member '" + name + "' of class '" + obj.E()->ClassName + "'");
    return;
  }
  if (obj.Tag == tNil || (obj.Tag == tObj && obj.O()->Ptr == nullptr))
    Fault("Object reference is nil (reading '" + name + "')", "EAccessViolation");
  if (obj.Tag != tObj) Fault("'" + name + "': value of type '" + TypeName(obj) + "' is not an object", "EInvalidCast");
  const TScriptClass* cls = obj.O()->Class;
  TMemberCache& cache = P->Caches[I.C()];
  if (cache.Class != cls || !cls) {
    const TScriptMember* m = cls ? cls->FindMember(Lower(name)) : nullptr;
    if (!m) Fault("Unknown member '" + name + "' of class '" + TypeName(obj) + "'");
    cache.Class = cls;
    cache.Member = m;
  }
  const TScriptMember& m = *cache.Member;
  TScriptVariant result;
  if (m.Kind == TScriptMemberKind::Method) {
    if (brackets) Fault("'" + m.Name + "' is a method");
    if (m.Arity >= 0 && n != m.Arity)
      Fault("'" + m.Name + "' takes " + std::to_string(m.Arity) + " argument(s), not " + std::to_string(n));
    const std::vector<TScriptVariant> args = ScriptArgs(&R[I.A + 1], n);
    result = m.Method(obj.O()->Ptr, TScriptArgs(args, &FProgram));
  } else {
    if (parens) Fault("'" + m.Name + "' is a property");
    if (!m.Getter) Fault("Property '" + m.Name + "' is write-only");
    if (m.Arity > 0 && n != m.Arity)
      Fault("Property '" + m.Name + "' takes " + std::to_string(m.Arity) + " index(es), not " + std::to_string(n));
    const int own = m.Arity;  // a property without indexes may be indexed as the value it gives
    const std::vector<TScriptVariant> args = ScriptArgs(&R[I.A + 1], own);
    result = m.Getter(obj.O()->Ptr, TScriptArgs(args, &FProgram));
    if (own == 0 && n > 0) {
      R = FStack.data() + FFrames.back().Base;
      TValue v = FromScript(result);
      IndexValue(R[I.A], v, &R[I.A + 1], n);
      ReleaseArgs(&R[I.A + 1], n);
      return;
    }
  }
  R = FStack.data() + FFrames.back().Base;
  R[I.A] = FromScript(result);
  ReleaseArgs(&R[I.A + 1], n);
}

void TVM::SetMember(TValue* R, TInstr I, TProto* P) {
  const TValue obj(R[I.A]);
  const int n = I.K & KCountMask;
  const std::string& name = P->Consts[I.B()].Text();
  if (obj.Tag == tNil || (obj.Tag == tObj && obj.O()->Ptr == nullptr))
    Fault("Object reference is nil (writing '" + name + "')", "EAccessViolation");
  if (obj.Tag != tObj) Fault("'" + name + "': value of type '" + TypeName(obj) + "' is not an object", "EInvalidCast");
  const TScriptClass* cls = obj.O()->Class;
  TMemberCache& cache = P->Caches[I.C()];
  if (cache.Class != cls || !cls) {
    const TScriptMember* m = cls ? cls->FindMember(Lower(name)) : nullptr;
    if (!m) Fault("Unknown member '" + name + "' of class '" + TypeName(obj) + "'");
    cache.Class = cls;
    cache.Member = m;
  }
  const TScriptMember& m = *cache.Member;
  if (m.Kind != TScriptMemberKind::Property) Fault("Cannot assign to method '" + m.Name + "'");
  if (!m.Setter) Fault("Property '" + m.Name + "' is read-only");
  if (n != m.Arity)
    Fault("Property '" + m.Name + "' takes " + std::to_string(m.Arity) + " index(es), not " + std::to_string(n));
  const std::vector<TScriptVariant> args = ScriptArgs(&R[I.A + 1], n);
  const TScriptVariant value = ToScript(R[I.A + 1 + n]);
  m.Setter(obj.O()->Ptr, TScriptArgs(args, &FProgram), value);
  R = FStack.data() + FFrames.back().Base;
  ReleaseArgs(&R[I.A], n + 2);
}

}  // namespace kv::script

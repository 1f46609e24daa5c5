// The form-script interpreter against Lua 5.4 on the same five programs, in one run: a numeric loop of 10M
// steps, string building, 1M function calls, array sums and a recursive fib(27). Each program is compiled
// once; a turn is one call from the host, the two sides taking turns in pairs (bench/Paired.h) and giving
// the same result on each. Aim: within 2x of Lua on each.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "bench/Paired.h"
#include "script/Script.h"

namespace {

const char* const kScript = R"(
function NumLoop: Integer;
var i, s: Integer; x: Double;
begin
  s := 0;
  x := 0;
  for i := 1 to 10000000 do begin
    s := s + i mod 7;
    x := x + 0.5;
  end;
  Result := s + Trunc(x);
end;

function StrBuild: Integer;
var i, total: Integer; line, buf: String;
begin
  total := 0;
  buf := '';
  for i := 1 to 200000 do begin
    line := 'Pozycja ' + IntToStr(i) + ': ' + IntToStr(i * 3);
    buf := buf + line + ';';
    if Length(buf) > 1000 then begin
      total := total + Length(buf);
      buf := '';
    end;
  end;
  Result := total + Length(buf);
end;

function Add(a, b: Integer): Integer;
begin
  Result := a + b;
end;

function Calls: Integer;
var i, s: Integer;
begin
  s := 0;
  for i := 1 to 1000000 do s := Add(s, i) mod 1000;
  Result := s;
end;

function ArraySum: Integer;
var a: array[1..1000] of Integer; i, j, s: Integer;
begin
  for i := 1 to 1000 do a[i] := i;
  s := 0;
  for j := 1 to 1000 do
    for i := 1 to 1000 do s := s + a[i];
  Result := s;
end;

function Fib(n: Integer): Integer;
begin
  if n < 2 then Result := n else Result := Fib(n - 1) + Fib(n - 2);
end;

function Fib27: Integer;
begin
  Result := Fib(27);
end;
)";

const char* const kLua = R"(
function NumLoop()
  local s, x = 0, 0.0
  for i = 1, 10000000 do
    s = s + i % 7
    x = x + 0.5
  end
  return s + math.floor(x)
end

function StrBuild()
  local total, buf = 0, ""
  for i = 1, 200000 do
    local line = "Pozycja " .. tostring(i) .. ": " .. tostring(i * 3)
    buf = buf .. line .. ";"
    if #buf > 1000 then
      total = total + #buf
      buf = ""
    end
  end
  return total + #buf
end

local function add(a, b)
  return a + b
end

function Calls()
  local s = 0
  for i = 1, 1000000 do s = add(s, i) % 1000 end
  return s
end

function ArraySum()
  local a = {}
  for i = 1, 1000 do a[i] = i end
  local s = 0
  for j = 1, 1000 do
    for i = 1, 1000 do s = s + a[i] end
  end
  return s
end

local function fib(n)
  if n < 2 then return n else return fib(n - 1) + fib(n - 2) end
end

function Fib27()
  return fib(27)
end
)";

// The expected results: both sides must give them on every turn, so both run the same program.
int64_t Expected(const char* fn) {
  const std::string f = fn;
  if (f == "NumLoop") return 29999997 + 5000000;
  if (f == "StrBuild") return 4451860;
  if (f == "Calls") return 0;
  if (f == "ArraySum") return 500500000;
  return 196418;  // fib(27)
}

// The function of our program and of Lua's in pairs; each turn's result compared with the other's and with
// the expected value.
void RunVsLua(benchmark::State& state, const char* fn) {
  kv::TScriptAdapter adapter;
  kv::TScriptProgram program(&adapter);
  program.MaxSteps = 0;
  program.Compile(kScript);
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_dostring(L, kLua) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    for (auto _ : state) {
    }
    return;
  }
  int64_t ours = 0, lua = 0;
  kv::bench::RunPaired(state, {"Lua 5.4", "in memory"},
                       kv::bench::Side(
                           [&] {
                             ours = program.Call(fn).AsVariant().AsInt64();
                             benchmark::DoNotOptimize(ours);
                           },
                           [&] { return ours; }),
                       kv::bench::Side(
                           [&] {
                             lua_getglobal(L, fn);
                             lua = lua_pcall(L, 0, 1, 0) == LUA_OK ? lua_tointeger(L, -1) : -1;
                             lua_pop(L, 1);
                             benchmark::DoNotOptimize(lua);
                           },
                           [&] { return lua; }));
  lua_close(L);
  if (ours != Expected(fn)) state.SkipWithError(("unexpected result " + std::to_string(ours)).c_str());
}

#define SCRIPT_VS_LUA(FN)                                                      \
  void BM_Script_##FN##_VsLua(benchmark::State& state) { RunVsLua(state, #FN); } \
  BENCHMARK(BM_Script_##FN##_VsLua)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

SCRIPT_VS_LUA(NumLoop)
SCRIPT_VS_LUA(StrBuild)
SCRIPT_VS_LUA(Calls)
SCRIPT_VS_LUA(ArraySum)
SCRIPT_VS_LUA(Fib27)

}  // namespace
